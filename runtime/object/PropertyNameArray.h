#pragma once

// The collector of own property names: it filters names by kind and drops
// duplicates, with a linear scan below 20 names and a hash set from then on.

#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/StringImpl.h"

#include <cstdint>

namespace ZVN {

class Identifier;
class VM;

enum class PropertyNameMode : uint8_t {
    Symbols = 1,
    Strings = 2,
    StringsAndSymbols = 3,
};

enum class PrivateSymbolMode : uint8_t {
    Include = 0,
    Exclude = 1,
};

// The counted vector of collected names; the count is a plain one, the data
// belongs to one thread.
class PropertyNameArrayData {
public:
    static constexpr unsigned inlineCapacity = 20;
    using PropertyNameVector = Vector<RefPtr<StringImpl>, inlineCapacity>;

    static PropertyNameArrayData* create() { return new PropertyNameArrayData; }
    void ref() { ++m_refCount; }
    // At the last reference the names are released and the data freed.
    void deref();
    unsigned refCount() const { return m_refCount; }

    PropertyNameVector& propertyNameVector() { return m_propertyNameVector; }

private:
    PropertyNameArrayData() = default;
    uint32_t m_refCount { 1 };
    PropertyNameVector m_propertyNameVector;
};

class PropertyNameArray {
public:
    PropertyNameArray(VM&, PropertyNameMode, PrivateSymbolMode);
    ~PropertyNameArray();
    PropertyNameArray(const PropertyNameArray&) = delete;
    PropertyNameArray& operator=(const PropertyNameArray&) = delete;

    // Without the duplicate check, for a caller that knows the name is new
    // (it fills an array that was empty from names that are unique).
    enum class DuplicateCheck : bool { No,
        Yes };
    void add(StringImpl*, DuplicateCheck = DuplicateCheck::Yes);
    void add(const Identifier&);
    // The index's decimal name.
    void addIndex(uint32_t);

    bool includeSymbolProperties() const { return static_cast<uint8_t>(m_propertyNameMode) & 1; }
    bool includeStringProperties() const { return static_cast<uint8_t>(m_propertyNameMode) & 2; }
    PrivateSymbolMode privateSymbolMode() const { return m_privateSymbolMode; }
    VM& vm() const { return m_vm; }

    size_t size() const { return m_data->propertyNameVector().size(); }
    StringImpl* operator[](size_t index) const { return m_data->propertyNameVector()[index].get(); }
    PropertyNameArrayData* data() const { return m_data; }

private:
    bool isUniqueAndRemember(StringImpl*);

    PropertyNameArrayData* m_data;
    HashSet<StringImpl*> m_set;
    VM& m_vm;
    PropertyNameMode m_propertyNameMode;
    PrivateSymbolMode m_privateSymbolMode;
};

} // namespace ZVN
