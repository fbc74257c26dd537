#include "ObjectModelTestSupport.h"

#include "ktl/text/StringHasher.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TypeInfo.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ZVN {
namespace {

EncodedJSValue returnsSeven(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(7)); }
EncodedJSValue returnsEight(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(8)); }
EncodedJSValue sizeGetter(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(3)); }
EncodedJSValue customGetter(JSGlobalObject*, EncodedJSValue, PropertyName) { return JSValue::encode(jsNumber(11)); }
bool customSetter(JSGlobalObject*, EncodedJSValue, EncodedJSValue, PropertyName) { return true; }

unsigned s_callbackCalls = 0;
EncodedJSValue makeLazyValue(VM&, JSObject*)
{
    ++s_callbackCalls;
    return JSValue::encode(jsNumber(99));
}
EncodedJSValue makeNothing(VM&, JSObject*) { return JSValue::encode(JSValue()); }

template<typename T>
uint64_t word(T value)
{
    return reinterpret_cast<uint64_t>(value);
}

constexpr uint64_t lengthOf(const char* text) { return std::char_traits<char>::length(text) + 1; }

const StaticPropertyEntry s_baseEntries[] = {
    { "size", lengthOf("size"), PropertyAttribute::DontEnum | PropertyAttribute::Accessor, 0, word(sizeGetter), 0 },
    { "big", lengthOf("big"), PropertyAttribute::DontEnum | StaticPropertyEntry::ConstantIntegerKind, 0, uint64_t(1) << 40, 0 },
    { "minusOne", lengthOf("minusOne"), PropertyAttribute::DontEnum | StaticPropertyEntry::ConstantIntegerKind, 0, static_cast<uint64_t>(int64_t(-1)), 0 },
    { "method", lengthOf("method"), PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0, word(returnsSeven), 2 },
    { "lazy", lengthOf("lazy"), PropertyAttribute::DontEnum | StaticPropertyEntry::PropertyCallbackKind, 0, word(makeLazyValue), 0 },
    { "nothing", lengthOf("nothing"), PropertyAttribute::DontEnum | StaticPropertyEntry::PropertyCallbackKind, 0, word(makeNothing), 0 },
    { "custom", lengthOf("custom"), PropertyAttribute::ReadOnly | PropertyAttribute::CustomAccessor, 0, word(customGetter), word(customSetter) },
    { "ghost", 0, PropertyAttribute::DontEnum | StaticPropertyEntry::ConstantIntegerKind, 0, 5, 0 },
};
const StaticPropertyTableData s_baseTable(s_baseEntries);

const StaticPropertyEntry s_derivedEntries[] = {
    { "method", lengthOf("method"), PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0, word(returnsEight), 1 },
};
const StaticPropertyTableData s_derivedTable(s_derivedEntries);

struct TableObject {
    static const ClassInfo s_info;
};
struct DerivedTableObject {
    static const ClassInfo s_info;
};
const ClassInfo TableObject::s_info = ZVN_CLASS_INFO("TableObject", JSObject::info(), &s_baseTable.table, noCellTypeRange(), JSObject);
const ClassInfo DerivedTableObject::s_info = ZVN_CLASS_INFO("DerivedTableObject", &TableObject::s_info, &s_derivedTable.table, noCellTypeRange(), JSObject);

class StaticPropertyTables : public ObjectModelTest {
protected:
    static JSObject* objectOf(const ClassInfo* classInfo, uint8_t inlineFlags = UsesStaticPropertyTable)
    {
        Structure* structure = Structure::create(vm(), globalObject(), JSValue(globalObject()->objectPrototype()), TypeInfo(FinalObjectType, inlineFlags), classInfo, NonArray, 6);
        return JSObject::create(vm(), structure);
    }

    static bool lookUp(JSObject* object, PropertyName name, PropertySlot& slot)
    {
        return object->methodTable()->getOwnProperty(object, globalObject(), name, slot);
    }

    static bool hasOwnStored(JSObject* object, const char* text)
    {
        unsigned attributes;
        return isValidOffset(object->structure()->get(vm(), name(text).impl(), attributes));
    }
};

TEST_F(StaticPropertyTables, TheIndexFollowsTheSizeRuleAndFindsEveryName)
{
    EXPECT_EQ(staticPropertyIndexMask(1), 1);
    EXPECT_EQ(staticPropertyIndexMask(3), 7);
    EXPECT_EQ(staticPropertyIndexMask(7), 15);
    EXPECT_EQ(staticPropertyIndexMask(13), 31);
    EXPECT_EQ(staticPropertyIndexMask(24), 63);
    EXPECT_EQ(staticPropertyIndexMask(44), 127);
    EXPECT_EQ(staticPropertyIndexMask(51), 127);

    // 51 names: enough for head collisions and chains.
    static std::vector<std::string> names;
    static StaticPropertyEntry entries[51];
    for (unsigned i = 0; i < 51; ++i)
        names.push_back("property" + std::to_string(i));
    for (unsigned i = 0; i < 51; ++i)
        entries[i] = { names[i].c_str(), names[i].size() + 1, StaticPropertyEntry::ConstantIntegerKind, 0, i, 0 };
    static StaticPropertyTableData<51> table(entries);
    EXPECT_EQ(table.table.indexMask, 127);
    EXPECT_EQ(table.table.numberOfValues, 51);
    EXPECT_EQ(table.table.flags, 0);

    // Chains list entries in table order and overflow slots follow the heads.
    const StaticPropertyIndexSlot* slots = table.table.indexSlots();
    for (unsigned head = 0; head < 128; ++head) {
        int last = -1;
        for (int slot = head; slot >= 0 && slots[slot].value >= 0; slot = slots[slot].next) {
            EXPECT_GT(slots[slot].value, last);
            last = slots[slot].value;
            unsigned hash = KTL::StringHasher::computeHash8Bit(entries[last].name, entries[last].nameLengthPlusOne - 1);
            EXPECT_EQ(hash & 127, head);
            if (slots[slot].next >= 0) {
                EXPECT_GE(slots[slot].next, 128);
            }
        }
    }
    for (unsigned i = 0; i < 51; ++i) {
        const StaticPropertyEntry* found = table.table.entry(name(names[i].c_str()).impl());
        ASSERT_TRUE(found) << names[i];
        EXPECT_EQ(found, &entries[i]);
    }
    EXPECT_FALSE(table.table.entry(name("property51").impl()));
    EXPECT_FALSE(table.table.entry(name("propert").impl()));
    // A 16-bit key with the same characters is found too.
    static constexpr UChar wide[] = { 'p', 'r', 'o', 'p', 'e', 'r', 't', 'y', '7' };
    String wideKey(std::span<const UChar>(wide, 9));
    EXPECT_EQ(table.table.entry(wideKey.impl()), &entries[7]);
}

TEST_F(StaticPropertyTables, TheFlagSaysWhetherAnyEntryIsReadOnlyOrHasASetter)
{
    EXPECT_EQ(s_baseTable.table.flags, StaticPropertyTable::HasSetterOrReadOnlyEntries);
    EXPECT_EQ(s_derivedTable.table.flags, 0);
}

TEST_F(StaticPropertyTables, AGetterEntryBecomesANamedGetterFunction)
{
    JSObject* object = objectOf(&TableObject::s_info);
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("size"), slot));
    ASSERT_TRUE(slot.isAccessor());
    EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum | PropertyAttribute::Accessor);
    EXPECT_TRUE(hasOwnStored(object, "size"));
    GetterSetter* pair = slot.getterSetter();
    EXPECT_EQ(pair->setter(), globalObject()->nullSetterFunction());
    auto* getter = static_cast<JSFunction*>(pair->getter());
    JSValue getterName = getter->get(globalObject(), name("name"));
    ASSERT_TRUE(getterName.isString());
    EXPECT_EQ(asString(getterName)->value(globalObject()), String("get size"));
    EXPECT_EQ(getter->get(globalObject(), name("length")), jsNumber(0));
    CallData construct;
    JSFunction::constructTargetFor(getter, construct);
    EXPECT_EQ(construct.type, CallData::Type::None);
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::HasAccessorProperties));
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::HasReadOnlyOrAccessorProperties));
}

TEST_F(StaticPropertyTables, ConstantsAndCustomAccessorsAnswerFromTheTable)
{
    JSObject* object = objectOf(&TableObject::s_info);
    struct Case {
        const char* key;
        JSValue expected;
        bool int32;
    };
    const Case cases[] = {
        { "big", jsNumber(1099511627776.0), false },
        { "minusOne", jsNumber(-1), true },
    };
    for (const Case& entry : cases) {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        ASSERT_TRUE(lookUp(object, name(entry.key), slot)) << entry.key;
        EXPECT_TRUE(slot.isValue());
        EXPECT_EQ(slot.plainValue(), entry.expected) << entry.key;
        EXPECT_EQ(slot.plainValue().isInt32(), entry.int32) << entry.key;
        EXPECT_EQ(slot.cachedOffset(), invalidOffset);
        EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum);
        EXPECT_FALSE(hasOwnStored(object, entry.key));
    }

    PropertySlot custom(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("custom"), custom));
    EXPECT_TRUE(custom.isCustom());
    EXPECT_EQ(custom.customGetter(), customGetter);
    EXPECT_EQ(custom.customSetter(), customSetter);
    EXPECT_EQ(custom.attributes(), PropertyAttribute::ReadOnly | PropertyAttribute::CustomAccessor);
    EXPECT_EQ(custom.slotBase(), object);
    EXPECT_FALSE(custom.isDOMAttribute());
    EXPECT_FALSE(hasOwnStored(object, "custom"));
}

// A put reaching an unreified entry: read-only entries refuse, function
// entries of the object itself become its plain data, and for an heir an
// entry is as if absent.
TEST_F(StaticPropertyTables, PutsThroughUnreifiedEntries)
{
    JSObject* object = objectOf(&TableObject::s_info);
    PutPropertySlot strictSlot(JSValue(object), true);
    EXPECT_FALSE(JSCell::put(object, globalObject(), name("custom"), jsNumber(1), strictSlot));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();

    PutPropertySlot methodSlot(JSValue(object), true);
    EXPECT_TRUE(JSCell::put(object, globalObject(), name("method"), jsNumber(2), methodSlot));
    unsigned attributes = 0;
    EXPECT_EQ(object->getDirect(vm(), name("method"), attributes), jsNumber(2));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    JSObject* heir = JSObject::create(vm(), JSObject::createStructure(vm(), globalObject(), JSValue(objectOf(&TableObject::s_info))));
    PutPropertySlot heirSlot(JSValue(heir), true);
    EXPECT_TRUE(JSCell::put(heir, globalObject(), name("method"), jsNumber(3), heirSlot));
    EXPECT_EQ(heir->getDirect(vm(), name("method"), attributes), jsNumber(3));
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(exceptionMessage(), "");
}

TEST_F(StaticPropertyTables, FunctionsAndCallbacksAreReifiedOnLookup)
{
    JSObject* object = objectOf(&TableObject::s_info);
    PropertySlot method(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("method"), method));
    EXPECT_TRUE(hasOwnStored(object, "method"));
    EXPECT_NE(method.cachedOffset(), invalidOffset);
    ASSERT_TRUE(method.plainValue().isCell());
    auto* function = static_cast<JSFunction*>(method.plainValue().asCell());
    EXPECT_EQ(function->get(globalObject(), name("length")), jsNumber(2));

    unsigned before = s_callbackCalls;
    PropertySlot lazy(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("lazy"), lazy));
    EXPECT_EQ(lazy.plainValue(), jsNumber(99));
    PropertySlot again(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("lazy"), again));
    EXPECT_EQ(s_callbackCalls, before + 1);
}

TEST_F(StaticPropertyTables, NamesThatNeverMatch)
{
    JSObject* object = objectOf(&TableObject::s_info);
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    // A symbol whose description is a key.
    Symbol* symbol = Symbol::createWithDescription(vm(), String("size"), nullptr);
    EXPECT_FALSE(lookUp(object, symbol->propertyName(), slot));
    // An entry without a stored name.
    EXPECT_FALSE(lookUp(object, name("ghost"), slot));
    EXPECT_FALSE(lookUp(object, name("absent"), slot));
    EXPECT_FALSE(hasOwnStored(object, "size"));
}

TEST_F(StaticPropertyTables, TheNearestClassWinsAndParentsAreSearched)
{
    JSObject* object = objectOf(&DerivedTableObject::s_info);
    PropertySlot method(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("method"), method));
    auto* function = static_cast<JSFunction*>(method.plainValue().asCell());
    EXPECT_EQ(function->get(globalObject(), name("length")), jsNumber(1));
    PropertySlot big(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(lookUp(object, name("big"), big));
    EXPECT_EQ(big.plainValue(), jsNumber(1099511627776.0));
}

TEST_F(StaticPropertyTables, TheStructureAnswersTheEntryWithItsTable)
{
    Structure* structure = objectOf(&DerivedTableObject::s_info)->structure();
    struct Case {
        const char* what;
        const StringImpl* key;
        const StaticPropertyTable* table;
        const StaticPropertyEntry* entry;
    };
    Symbol* symbol = Symbol::createWithDescription(vm(), String("size"), nullptr);
    Identifier method = name("method");
    Identifier big = name("big");
    Identifier ghost = name("ghost");
    Identifier absent = name("absent");
    const Case cases[] = {
        { "own class first", method.impl(), &s_derivedTable.table, &s_derivedEntries[0] },
        { "parent class", big.impl(), &s_baseTable.table, &s_baseEntries[1] },
        { "symbol with a key's description", &symbol->uid(), nullptr, nullptr },
        { "entry without a stored name", ghost.impl(), nullptr, nullptr },
        { "absent", absent.impl(), nullptr, nullptr },
    };
    for (const Case& testCase : cases) {
        StaticPropertyLookup found = structure->findStaticPropertyEntry(testCase.key);
        EXPECT_EQ(found.table, testCase.table) << testCase.what;
        EXPECT_EQ(found.entry, testCase.entry) << testCase.what;
    }
}

TEST_F(StaticPropertyTables, FullReificationDefinesEveryEntryOnce)
{
    JSObject* object = objectOf(&DerivedTableObject::s_info);
    // A property defined before keeps its value and attributes.
    EXPECT_TRUE(object->putDirect(vm(), name("big"), jsNumber(5), 0));
    object->reifyStaticEntries(vm());
    EXPECT_FALSE(vm().exception());
    Structure* structure = object->structure();
    EXPECT_TRUE(structure->hasFlag(StructureFlag::StaticPropertiesReified));
    EXPECT_EQ(structure->dictionaryKind(), DictionaryKind::Dictionary);

    unsigned attributes;
    EXPECT_EQ(object->getDirect(vm(), name("big"), attributes), jsNumber(5));
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(object->getDirect(vm(), name("minusOne")), jsNumber(-1));
    EXPECT_EQ(object->getDirect(vm(), name("lazy")), jsNumber(99));
    EXPECT_FALSE(object->getDirect(vm(), name("nothing")));
    EXPECT_FALSE(object->getDirect(vm(), name("ghost")));
    EXPECT_TRUE(object->getDirect(vm(), name("custom")).isCell());
    // The derived class's entry was reified, the parent's was skipped.
    JSValue method = object->getDirect(vm(), name("method"));
    ASSERT_TRUE(method.isCell());
    EXPECT_EQ(static_cast<JSFunction*>(method.asCell())->get(globalObject(), name("length")), jsNumber(1));

    // Deleted properties stay deleted: the tables are no longer consulted.
    DeletePropertySlot deleteSlot;
    EXPECT_TRUE(object->methodTable()->deleteProperty(object, globalObject(), name("minusOne"), deleteSlot));
    PropertySlot gone(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(lookUp(object, name("minusOne"), gone));
}

TEST_F(StaticPropertyTables, DeletingReifiesFirst)
{
    JSObject* object = objectOf(&TableObject::s_info);
    DeletePropertySlot deleteSlot;
    EXPECT_TRUE(object->methodTable()->deleteProperty(object, globalObject(), name("big"), deleteSlot));
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::StaticPropertiesReified));
    PropertySlot big(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(lookUp(object, name("big"), big));
    EXPECT_TRUE(hasOwnStored(object, "minusOne"));
}

TEST_F(StaticPropertyTables, WithoutTheTypeFlagFullReificationOnlyRecordsIt)
{
    JSObject* object = objectOf(&TableObject::s_info, 0);
    Structure* before = object->structure();
    object->reifyStaticEntries(vm());
    EXPECT_EQ(object->structure(), before);
    EXPECT_TRUE(before->hasFlag(StructureFlag::StaticPropertiesReified));
    EXPECT_EQ(before->dictionaryKind(), DictionaryKind::None);
    EXPECT_FALSE(hasOwnStored(object, "big"));
}

TEST_F(StaticPropertyTables, AReifiedStructureIgnoresTheTable)
{
    JSObject* object = objectOf(&TableObject::s_info);
    object->structure()->setFlag(StructureFlag::StaticPropertiesReified, true);
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(lookUp(object, name("method"), slot));
    EXPECT_FALSE(lookUp(object, name("big"), slot));
}

// Own names reify the tables' entries first, so they are listed whether or
// not a lookup reified them: after the properties the object had, the
// derived table's entries, then the parent's, each name once, never a
// keyless entry or one whose value is nothing. With Exclude only enumerable
// properties count, as they are now.
TEST_F(StaticPropertyTables, OwnNamesListEntriesBeforeAndAfterTheirLookup)
{
    auto ownNames = [](JSObject* object, DontEnumPropertiesMode mode) {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        object->methodTable()->ownKeys(object, globalObject(), names, mode);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            CString text = String(names[i]).utf8();
            result.emplace_back(text.data(), text.length());
        }
        return result;
    };
    using Names = std::vector<std::string>;
    const Names all { "own", "method", "size", "big", "minusOne", "lazy", "custom" };

    JSObject* object = objectOf(&DerivedTableObject::s_info);
    EXPECT_TRUE(object->putDirect(vm(), name("own"), jsNumber(1), 0));
    EXPECT_EQ(ownNames(object, DontEnumPropertiesMode::Exclude), (Names { "own", "custom" }));
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::StaticPropertiesReified));
    EXPECT_EQ(ownNames(object, DontEnumPropertiesMode::Include), all);
    for (const std::string& text : all) {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        EXPECT_TRUE(lookUp(object, name(text.c_str()), slot)) << text;
        ASSERT_FALSE(vm().exception());
    }
    EXPECT_EQ(ownNames(object, DontEnumPropertiesMode::Include), all);

    // The same names whatever was looked up before; a reified entry
    // redefined as not enumerable leaves the Exclude list.
    JSObject* lookedUp = objectOf(&DerivedTableObject::s_info);
    EXPECT_TRUE(lookedUp->putDirect(vm(), name("own"), jsNumber(1), 0));
    for (const char* text : { "custom", "big" }) {
        PropertySlot slot(JSValue(lookedUp), PropertySlot::InternalMethodType::GetOwnProperty);
        ASSERT_TRUE(lookUp(lookedUp, name(text), slot)) << text;
    }
    EXPECT_TRUE(lookedUp->putDirect(vm(), name("big"), jsNumber(1), 0));
    Names sorted = ownNames(lookedUp, DontEnumPropertiesMode::Include);
    Names expected = all;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(ownNames(lookedUp, DontEnumPropertiesMode::Exclude), (Names { "own", "big", "custom" }));
    PropertyDescriptor hidden;
    hidden.setEnumerable(false);
    ASSERT_TRUE(lookedUp->methodTable()->defineOwnProperty(lookedUp, globalObject(), name("custom"), hidden, true));
    EXPECT_EQ(ownNames(lookedUp, DontEnumPropertiesMode::Exclude), (Names { "own", "big" }));

    // Without the type flag the tables are not read.
    EXPECT_EQ(ownNames(objectOf(&TableObject::s_info, 0), DontEnumPropertiesMode::Include), Names {});
}

// for-in takes the enumerable static names too, before the structure's.
TEST_F(StaticPropertyTables, ForInGathersEnumerableStaticNames)
{
    JSObject* object = objectOf(&TableObject::s_info);
    EXPECT_TRUE(object->putDirect(vm(), name("own"), jsNumber(1), 0));
    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    uint32_t indexLength = 0;
    uint32_t endStructurePropertyIndex = 0;
    JSPropertyNameEnumerator::gatherForInNames(globalObject(), object, names, indexLength, endStructurePropertyIndex);
    ASSERT_FALSE(vm().exception());
    std::vector<std::string> listed;
    for (size_t i = 0; i < names.size(); ++i) {
        CString text = String(names[i]).utf8();
        listed.emplace_back(text.data(), text.length());
    }
    // Object.prototype contributes nothing enumerable.
    EXPECT_EQ(listed, (std::vector<std::string> { "custom", "own" }));
    // The list did not come from the structure alone.
    EXPECT_EQ(endStructurePropertyIndex, 0u);
}

using StaticPropertyTablesDeathTest = StaticPropertyTables;

TEST_F(StaticPropertyTablesDeathTest, AReificationThatDefinesNothingEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            JSObject* object = objectOf(&TableObject::s_info);
            PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
            lookUp(object, name("nothing"), slot);
        },
        "Static hashtable initialiation for nothing did not produce a property\\.");
}

} // namespace
} // namespace ZVN
