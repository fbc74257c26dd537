#pragma once

// The realm's getter and setter functions made for custom accessors, so that
// the descriptor of one native routine under one name gives the same function
// objects every time, in every object of the realm. Getters are keyed by
// (name, routine, expected DOM class), setters by (name, routine). The realm
// holds the functions strongly; each function keeps its name alive, so the
// keys need no references of their own.

#include "ktl/containers/HashMap.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace KTL {
class StringImpl;
}

namespace ZVN {

struct ClassInfo;
class JSCell;
class JSObject;

struct CustomAccessorFunctionKey {
    const KTL::StringImpl* name { nullptr };
    const void* routine { nullptr };
    const ClassInfo* domClass { nullptr };

    friend bool operator==(const CustomAccessorFunctionKey&, const CustomAccessorFunctionKey&) = default;
};

struct CustomAccessorFunctionKeyHash {
    static unsigned hash(const CustomAccessorFunctionKey& key)
    {
        unsigned routineAndClass = pairIntHash(KTL::hashUint64(reinterpret_cast<uintptr_t>(key.routine)), KTL::hashUint64(reinterpret_cast<uintptr_t>(key.domClass)));
        return pairIntHash(KTL::hashUint64(reinterpret_cast<uintptr_t>(key.name)), routineAndClass);
    }
    static bool equal(const CustomAccessorFunctionKey& a, const CustomAccessorFunctionKey& b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// No live key has a null routine: all-null is empty, routine all ones deleted.
struct CustomAccessorFunctionKeyTraits : KTL::GenericHashTraits<CustomAccessorFunctionKey> {
    static constexpr bool emptyValueIsZero = true;
    static CustomAccessorFunctionKey emptyValue() { return {}; }
    static bool isEmptyValue(const CustomAccessorFunctionKey& key) { return !key.routine; }
    static void constructDeletedValue(CustomAccessorFunctionKey& slot) { slot = { nullptr, reinterpret_cast<const void*>(~uintptr_t(0)), nullptr }; }
    static bool isDeletedValue(const CustomAccessorFunctionKey& key) { return key.routine == reinterpret_cast<const void*>(~uintptr_t(0)); }
};

class CustomAccessorFunctionCache {
public:
    JSObject* getterFunction(const CustomAccessorFunctionKey& key) const
    {
        Locker locker { m_lock };
        return m_getters.get(key);
    }
    JSObject* setterFunction(const CustomAccessorFunctionKey& key) const
    {
        Locker locker { m_lock };
        return m_setters.get(key);
    }
    void addGetterFunction(const CustomAccessorFunctionKey& key, JSObject* function)
    {
        Locker locker { m_lock };
        m_getters.add(key, function);
    }
    void addSetterFunction(const CustomAccessorFunctionKey& key, JSObject* function)
    {
        Locker locker { m_lock };
        m_setters.add(key, function);
    }

    // Marking threads read the maps under the lock while script adds to them.
    template<typename Visitor>
    void visit(Visitor& visitor) const
    {
        Locker locker { m_lock };
        for (auto& entry : m_getters)
            visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(entry.value));
        for (auto& entry : m_setters)
            visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(entry.value));
    }

private:
    using Map = HashMap<CustomAccessorFunctionKey, JSObject*, CustomAccessorFunctionKeyHash, CustomAccessorFunctionKeyTraits>;
    mutable Lock m_lock;
    Map m_getters;
    Map m_setters;
};

} // namespace ZVN
