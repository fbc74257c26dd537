#pragma once

#include "ObjectModelTestSupport.h"
#include "interpreter/CallFrame.h"
#include "runtime/bytecode/ConditionSet.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/StructureRareData.h"

#include <vector>

namespace ZVN {

// Conditions computed for real over ordinary prototype chains: Absence on
// each prototype before the holder, Presence at the holder, Equivalence of
// the holder's current value; watchable while the structure's transition
// set is valid. Counts the generator calls.
class RealConditions final : public ConditionComputations {
public:
    unsigned generatorCalls { 0 };
    unsigned normalizeCalls { 0 };

    ConditionSet* conditionsForPropertyMiss(VM& vm, JSCell*, JSGlobalObject*, Structure* head, StringImpl* uid) override
    {
        ++generatorCalls;
        return walk(vm, head, nullptr, uid);
    }
    ConditionSet* conditionsForPrototypePropertyHit(VM& vm, JSCell*, JSGlobalObject*, Structure* head, JSObject* holder, StringImpl* uid) override
    {
        ++generatorCalls;
        return walk(vm, head, holder, uid);
    }
    std::optional<ChainCachingStatus> normalizeChainForCaching(JSGlobalObject*, JSCell*, Structure*, StringImpl*, JSObject*) override
    {
        ++normalizeCalls;
        return ChainCachingStatus {};
    }
    bool isStillValidForStructure(const ObjectPropertyCondition& condition, Structure* structure) override
    {
        VM& vm = structure->realm() ? structure->realm()->vm() : *s_vm;
        unsigned attributes = 0;
        PropertyOffset offset = structure->get(vm, condition.uid(), attributes);
        switch (condition.kind()) {
        case ObjectPropertyCondition::Absence:
            return offset == invalidOffset && JSValue::encode(structure->storedPrototype()) == prototypeWord(condition.data);
        case ObjectPropertyCondition::Presence:
            return offset != invalidOffset && condition.data == presenceData(offset, attributes);
        case ObjectPropertyCondition::Equivalence:
            return offset != invalidOffset && !(attributes & PropertyAttribute::Accessor)
                && JSValue::encode(static_cast<JSObject*>(condition.object)->getDirect(offset)) == condition.data;
        default:
            return false;
        }
    }
    bool isWatchable(const ObjectPropertyCondition&, Structure* structure) override
    {
        return structure->transitionWatchpointSet().isStillValid();
    }
    ObjectPropertyCondition attemptToMakeEquivalence(const ObjectPropertyCondition& condition) override
    {
        auto* object = static_cast<JSObject*>(condition.object);
        unsigned attributes = 0;
        PropertyOffset offset = object->structure()->get(*s_vm, condition.uid(), attributes);
        if (offset == invalidOffset)
            return {};
        return ObjectPropertyCondition::make(object, condition.uid(), ObjectPropertyCondition::Equivalence, JSValue::encode(object->getDirect(offset)));
    }

    static VM* s_vm;

private:
    static uint64_t prototypeWord(uint64_t data) { return data ? data : JSValue::encode(jsNull()); }
    static uint64_t presenceData(PropertyOffset offset, unsigned attributes) { return static_cast<uint32_t>(offset) | (static_cast<uint64_t>(attributes) << 32); }

    ConditionSet* walk(VM& vm, Structure* head, JSObject* holder, StringImpl* uid)
    {
        std::vector<ObjectPropertyCondition> conditions;
        JSValue next = head->storedPrototype();
        while (next.isObject()) {
            JSObject* object = asObject(next);
            Structure* structure = object->structure();
            if (object == holder) {
                unsigned attributes = 0;
                PropertyOffset offset = structure->get(vm, uid, attributes);
                conditions.push_back(ObjectPropertyCondition::make(object, uid, ObjectPropertyCondition::Presence, presenceData(offset, attributes)));
                return ConditionSet::create(conditions.data(), conditions.size());
            }
            JSValue prototype = structure->storedPrototype();
            conditions.push_back(ObjectPropertyCondition::make(object, uid, ObjectPropertyCondition::Absence, prototype.isNull() ? 0 : JSValue::encode(prototype)));
            next = prototype;
        }
        if (holder)
            return ConditionSet::invalid();
        return conditions.empty() ? nullptr : ConditionSet::create(conditions.data(), conditions.size());
    }
};
inline VM* RealConditions::s_vm;

// Installs the real conditions for the test's duration.
class ConditionTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        RealConditions::s_vm = &vm();
        setConditionComputationsForTesting(&conditions);
    }
    void TearDown() override { setConditionComputationsForTesting(nullptr); }

    // A plain object ({}-shaped: the final-object type) with its own
    // structure over prototype.
    static JSObject* finalObject(JSValue prototype)
    {
        return JSObject::create(vm(), Structure::create(vm(), prototype.isObject() ? asObject(prototype)->structure()->realm() : globalObject(), prototype, TypeInfo(FinalObjectType), JSObject::info(), NonArray, 6));
    }
    static JSObject* hostFunction(JSGlobalObject* realm, NativeFunction function, const char* name = "f")
    {
        return JSFunction::create(vm(), realm, 0, String(name), function);
    }
    static uint64_t cachedWord(Structure* structure, CachedSpecialPropertyKey key)
    {
        StructureRareData* rareData = structure->rareData();
        if (!rareData || !rareData->specialPropertyCache())
            return specialPropertyNotCached;
        return rareData->specialPropertyCache()->entry(key).cachedValue;
    }
    // What a reader of the cache does: the cached value, else the ordinary
    // lookup offered to the cache.
    static JSValue lookUp(JSObject* object, CachedSpecialPropertyKey key)
    {
        Structure* structure = object->structure();
        if (JSValue cached = cachedSpecialProperty(structure, key))
            return cached;
        const Identifier& name = cachedSpecialPropertyName(vm(), key);
        PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
        JSGlobalObject* realm = structure->realm();
        bool found = object->getPropertySlot(realm, name, slot);
        JSValue value = found ? slot.getValue(realm, name) : jsUndefined();
        structure->cacheSpecialProperty(realm, vm(), value, key, slot);
        return value;
    }

    RealConditions conditions;
};

} // namespace ZVN
