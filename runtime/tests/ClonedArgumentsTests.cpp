#include "ArgumentsTestSupport.h"
#include "RecordingSlotVisitor.h"

#include "interpreter/CallFrame.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/ClonedArguments.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"

namespace ZVN {
namespace {

class ClonedArgumentsTest : public ArgumentsTest {
protected:
    enum class Kind { Sloppy,
        Strict,
        NonSimpleParameters };

    static JSFunction* scriptFunction(Kind kind)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String("f"_s), 1);
        if (kind == Kind::NonSimpleParameters)
            unlinked->m_features = 0x10;
        return JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, kind == Kind::Strict), plainObject(jsNull()), globalObject());
    }

    static ClonedArguments* fromValues(JSObject* callee, std::vector<JSValue> values)
    {
        return ClonedArguments::createFromValues(globalObject(), ClonedArguments::structureFor(globalObject()), values.data(), values.size(), callee);
    }

    static std::vector<std::string> keys(JSObject* object, DontEnumPropertiesMode mode)
    {
        return ArgumentsTest::keys(object, PropertyNameMode::StringsAndSymbols, mode);
    }

    static bool getOwn(JSObject* object, PropertyName key, PropertySlot& slot)
    {
        return object->methodTable()->getOwnProperty(object, globalObject(), key, slot);
    }
};

TEST_F(ClonedArgumentsTest, StructureHoldsOnlyLengthAtTheFirstOutOfLineSlot)
{
    Structure* structure = ClonedArguments::structureFor(globalObject());
    EXPECT_EQ(structure->typeInfoType(), ClonedArgumentsType);
    EXPECT_EQ(structure->typeInfoInlineFlags(), 0x08);
    EXPECT_EQ(structure->outOfLineTypeFlags(), 0x0404);
    EXPECT_EQ(structure->indexingModeIncludingHistory(), NonArray | ContiguousShape);
    EXPECT_EQ(structure->inlineCapacity(), 0u);
    EXPECT_EQ(structure->storedPrototype(), JSValue(globalObject()->objectPrototype()));
    EXPECT_EQ(structure, ClonedArguments::structureFor(globalObject()));
    unsigned attributes = 0;
    EXPECT_EQ(structure->get(vm(), vm().propertyNames->length.impl(), attributes), ClonedArguments::lengthOffset);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_STREQ(ClonedArguments::info()->className, "Arguments");

    JSObject* held = plainObject(jsNull());
    ClonedArguments* arguments = fromValues(scriptFunction(Kind::Sloppy), { jsNumber(1), JSValue(held) });
    EXPECT_EQ(arguments->getDirect(ClonedArguments::lengthOffset), jsNumber(2));
    EXPECT_EQ(arguments->getDirectIndex(globalObject(), 0), jsNumber(1));
    EXPECT_EQ(arguments->getDirectIndex(globalObject(), 1), JSValue(held));
}

TEST_F(ClonedArgumentsTest, LengthLimitIsTwoToTheTwentyEighth)
{
    Structure* structure = ClonedArguments::structureFor(globalObject());
    EXPECT_EQ(ClonedArguments::allocate(vm(), globalObject(), structure, nullptr, ClonedArguments::maximumLength + 1), nullptr);
    EXPECT_EQ(vm().exception(), nullptr);
    // The limit itself is accepted; a prepared butterfly spares the test
    // the 2 GiB of element storage.
    ClonedArguments* donor = ClonedArguments::allocate(vm(), globalObject(), structure, nullptr, 0);
    ASSERT_NE(donor, nullptr);
    ClonedArguments* largest = ClonedArguments::allocate(vm(), globalObject(), structure, nullptr, ClonedArguments::maximumLength, donor->butterfly());
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->length(globalObject()), ClonedArguments::maximumLength);
}

TEST_F(ClonedArgumentsTest, CalleeOfStrictOrNonSimpleFunctionsIsTheThrower)
{
    for (Kind kind : { Kind::Strict, Kind::NonSimpleParameters }) {
        ClonedArguments* arguments = fromValues(scriptFunction(kind), { jsNumber(1) });
        PropertySlot slot(JSValue(arguments), PropertySlot::InternalMethodType::GetOwnProperty);
        ASSERT_TRUE(getOwn(arguments, vm().propertyNames->callee, slot));
        EXPECT_TRUE(slot.isAccessor());
        EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum | PropertyAttribute::DontDelete | PropertyAttribute::Accessor);
        EXPECT_EQ(slot.getterSetter(), globalObject()->throwingCalleeAccessor());
        EXPECT_NE(arguments->callee(), nullptr) << "a lookup does not materialise";

        arguments->get(globalObject(), vm().propertyNames->callee);
        EXPECT_NE(vm().exception(), nullptr);
        vm().clearPendingException();

        // Once materialised the own property is the same accessor.
        arguments->materializeSpecialProperties(globalObject());
        EXPECT_EQ(arguments->callee(), nullptr);
        unsigned attributes = 0;
        EXPECT_EQ(arguments->getDirect(vm(), vm().propertyNames->callee, attributes), JSValue(globalObject()->throwingCalleeAccessor()));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum | PropertyAttribute::DontDelete | PropertyAttribute::Accessor);
    }
}

TEST_F(ClonedArgumentsTest, CalleeOfSloppySimpleFunctionIsAPlainDataProperty)
{
    JSFunction* callee = scriptFunction(Kind::Sloppy);
    ClonedArguments* arguments = fromValues(callee, {});
    PropertySlot slot(JSValue(arguments), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(getOwn(arguments, vm().propertyNames->callee, slot));
    EXPECT_FALSE(slot.isAccessor());
    EXPECT_EQ(slot.attributes(), 0u);
    EXPECT_EQ(arguments->get(globalObject(), vm().propertyNames->callee), JSValue(callee));

    PropertySlot iterator(JSValue(arguments), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(getOwn(arguments, vm().propertyNames->symbolIterator, iterator));
    EXPECT_EQ(iterator.attributes(), PropertyAttribute::DontEnum);
    EXPECT_EQ(arguments->get(globalObject(), vm().propertyNames->symbolIterator), JSValue(globalObject()->arrayProtoValuesFunction()));
    EXPECT_EQ(arguments->callee(), callee);

    arguments->materializeSpecialProperties(globalObject());
    unsigned attributes = 1234;
    EXPECT_EQ(arguments->getDirect(vm(), vm().propertyNames->callee, attributes), JSValue(callee));
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(arguments->getDirect(vm(), vm().propertyNames->symbolIterator, attributes), JSValue(globalObject()->arrayProtoValuesFunction()));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
}

TEST_F(ClonedArgumentsTest, OnlyAFullKeyListingMaterialises)
{
    ClonedArguments* arguments = fromValues(scriptFunction(Kind::Sloppy), { jsNumber(1), jsNumber(2) });
    EXPECT_EQ(keys(arguments, DontEnumPropertiesMode::Exclude), (std::vector<std::string> { "0", "1" }));
    EXPECT_NE(arguments->callee(), nullptr);
    EXPECT_EQ(keys(arguments, DontEnumPropertiesMode::Include), (std::vector<std::string> { "0", "1", "length", "callee", "@symbol" }));
    EXPECT_EQ(arguments->callee(), nullptr);
    // The materialised enumerable "callee" now shows in the enumerable listing.
    EXPECT_EQ(keys(arguments, DontEnumPropertiesMode::Exclude), (std::vector<std::string> { "0", "1", "callee" }));
}

TEST_F(ClonedArgumentsTest, WritesToASpecialNameMaterialiseFirst)
{
    struct Case {
        const char* label;
        void (*write)(ClonedArguments*);
        bool calleeRemains;
    };
    const Case cases[] = {
        { "put", [](ClonedArguments* arguments) {
             PutPropertySlot slot(JSValue(arguments), false);
             arguments->methodTable()->put(arguments, globalObject(), vm().propertyNames->callee, jsNumber(5), slot);
         },
            true },
        { "delete", [](ClonedArguments* arguments) {
             DeletePropertySlot slot;
             EXPECT_TRUE(arguments->methodTable()->deleteProperty(arguments, globalObject(), vm().propertyNames->symbolIterator, slot));
         },
            true },
        { "define", [](ClonedArguments* arguments) {
             PropertyDescriptor descriptor;
             descriptor.setValue(jsNumber(9));
             EXPECT_TRUE(arguments->methodTable()->defineOwnProperty(arguments, globalObject(), vm().propertyNames->callee, descriptor, true));
         },
            true },
    };
    for (const Case& c : cases) {
        ClonedArguments* arguments = fromValues(scriptFunction(Kind::Sloppy), { jsNumber(1) });
        c.write(arguments);
        EXPECT_EQ(vm().exception(), nullptr) << c.label;
        EXPECT_EQ(arguments->callee(), nullptr) << c.label;
        EXPECT_EQ(arguments->getDirect(vm(), vm().propertyNames->callee).isEmpty(), !c.calleeRemains) << c.label;
    }
    // A put of an ordinary name leaves the specials pending.
    ClonedArguments* arguments = fromValues(scriptFunction(Kind::Sloppy), { jsNumber(1) });
    PutPropertySlot slot(JSValue(arguments), false);
    arguments->methodTable()->put(arguments, globalObject(), name("other"), jsNumber(5), slot);
    EXPECT_NE(arguments->callee(), nullptr);
    // After a deletion the value is gone for good: no pending special answers.
    ClonedArguments* deleted = fromValues(scriptFunction(Kind::Sloppy), {});
    DeletePropertySlot deleteSlot;
    EXPECT_TRUE(deleted->methodTable()->deleteProperty(deleted, globalObject(), vm().propertyNames->callee, deleteSlot));
    PropertySlot lookup(JSValue(deleted), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(getOwn(deleted, vm().propertyNames->callee, lookup));
}

TEST_F(ClonedArgumentsTest, LengthReadsTheSlotUntilTheStructureTransitions)
{
    struct Case {
        const char* label;
        JSValue stored;
        uint64_t expected;
    };
    const Case cases[] = {
        { "int32", jsNumber(3), 3 },
        { "negative int32", jsNumber(-5), 0 },
        { "fraction", jsNumber(2.75), 2 },
        { "string", JSValue(string("4")), 4 },
        { "undefined", jsUndefined(), 0 },
    };
    for (const Case& c : cases) {
        ClonedArguments* arguments = fromValues(nullptr, { jsNumber(1) });
        arguments->putDirectOffset(vm(), ClonedArguments::lengthOffset, c.stored);
        EXPECT_EQ(arguments->length(globalObject()), c.expected) << c.label;
        EXPECT_EQ(arguments->canIterateWithoutSideEffects(), c.stored.isInt32() && c.stored.asInt32() >= 0) << c.label;
    }

    // A getter installed for "length" changes the structure; it is called.
    ClonedArguments* arguments = fromValues(nullptr, { jsNumber(1) });
    JSFunction* getter = JSFunction::create(vm(), globalObject(), 0, String("get"_s), returnsSeven);
    PropertyDescriptor descriptor;
    descriptor.setGetter(JSValue(getter));
    ASSERT_TRUE(arguments->methodTable()->defineOwnProperty(arguments, globalObject(), vm().propertyNames->length, descriptor, true));
    EXPECT_EQ(arguments->length(globalObject()), 7u);
    EXPECT_FALSE(arguments->canIterateWithoutSideEffects());
}

TEST_F(ClonedArgumentsTest, CreationFromAFrameCopiesItsArguments)
{
    JSFunction* callee = scriptFunction(Kind::Strict);
    std::vector<JSValue> values { jsNumber(10), jsNumber(20), jsNumber(30) };
    std::vector<uint64_t> registers(CallFrame::firstArgumentSlot + values.size());
    registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(callee));
    registers[CallFrame::argumentCountIncludingThisSlot] = values.size() + 1;
    registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
    for (size_t i = 0; i < values.size(); ++i)
        registers[CallFrame::firstArgumentSlot + i] = JSValue::encode(values[i]);
    CallFrame* frame = CallFrame::fromRegisters(registers.data());

    ClonedArguments* copied = ClonedArguments::createFromFrame(globalObject(), frame, nullptr, 0);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->callee(), callee);
    EXPECT_EQ(copied->length(globalObject()), 3u);
    JSValue out[4];
    copied->copyElements(globalObject(), out, 0, 4);
    EXPECT_EQ(out[0], jsNumber(10));
    EXPECT_EQ(out[2], jsNumber(30));
    EXPECT_TRUE(out[3].isUndefined()) << "past the end reads along the prototype chain";

    ClonedArguments* empty = ClonedArguments::createFromFrame(globalObject(), frame, nullptr, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->callee(), callee);
    EXPECT_EQ(empty->length(globalObject()), 0u);
    EXPECT_EQ(ClonedArguments::createFromFrame(globalObject(), frame, nullptr, 2), nullptr);
}

TEST_F(ClonedArgumentsTest, CopyElementsReadsHolesThroughThePrototype)
{
    JSObject* prototype = plainObject(jsNull());
    prototype->putDirectIndex(globalObject(), 1, jsNumber(99));
    Structure* structure = ClonedArguments::makeStructure(vm(), globalObject(), JSValue(prototype), NonArray | ContiguousShape);
    // Elements left as holes by the caller.
    ClonedArguments* arguments = ClonedArguments::allocate(vm(), globalObject(), structure, nullptr, 3);
    arguments->butterfly()->contiguous()[0] = jsNumber(1);
    arguments->butterfly()->contiguous()[2] = jsNumber(3);
    JSValue out[3];
    arguments->copyElements(globalObject(), out, 0, 3);
    EXPECT_EQ(out[0], jsNumber(1));
    EXPECT_EQ(out[1], jsNumber(99));
    EXPECT_EQ(out[2], jsNumber(3));
}

TEST_F(ClonedArgumentsTest, ABadTimeSwitchesTheRealmToArrayStorage)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    vm().heap.protect(reinterpret_cast<JSCell*>(realm));
    Structure* before = ClonedArguments::structureFor(realm);
    realm->haveABadTime(vm());
    Structure* after = ClonedArguments::structureFor(realm);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->indexingModeIncludingHistory(), NonArrayWithSlowPutArrayStorage);
    EXPECT_EQ(realm->clonedArgumentsStructureID().decode(), after) << "the switch itself rebuilds it";
    unsigned attributes = 0;
    EXPECT_EQ(after->get(vm(), vm().propertyNames->length.impl(), attributes), ClonedArguments::lengthOffset);

    std::vector<JSValue> values { jsNumber(1), jsNumber(2) };
    ClonedArguments* arguments = ClonedArguments::createFromValues(realm, after, values.data(), values.size(), nullptr);
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(arguments->butterfly()->arrayStorage()->numValuesInVector(), 2u);
    EXPECT_EQ(arguments->getDirectIndex(realm, 1), jsNumber(2));
    EXPECT_EQ(arguments->length(realm), 2u);
    EXPECT_FALSE(arguments->canIterateWithoutSideEffects());
    vm().heap.unprotect(reinterpret_cast<JSCell*>(realm));
}

TEST_F(ClonedArgumentsTest, SpreadingCopiesTheElementsBelowTheLength)
{
    auto elements = [](JSCellButterfly* cell) {
        std::vector<JSValue> values;
        for (uint32_t i = 0; i < cell->publicLength(); ++i)
            values.push_back(cell->get(i));
        return values;
    };

    // Contiguous: a hole reads as undefined (not through the prototype), and
    // a length beyond the storage is filled with undefined.
    JSObject* prototype = plainObject(jsNull());
    prototype->putDirectIndex(globalObject(), 1, jsNumber(99));
    Structure* structure = ClonedArguments::makeStructure(vm(), globalObject(), JSValue(prototype), NonArray | ContiguousShape);
    ClonedArguments* holey = ClonedArguments::allocate(vm(), globalObject(), structure, nullptr, 3);
    holey->butterfly()->contiguous()[0] = jsNumber(1);
    holey->butterfly()->contiguous()[2] = jsNumber(3);
    holey->putDirectOffset(vm(), ClonedArguments::lengthOffset, jsNumber(5));
    JSCellButterfly* cell = JSCellButterfly::createFromClonedArguments(globalObject(), holey);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(elements(cell), (std::vector<JSValue> { jsNumber(1), jsUndefined(), jsNumber(3), jsUndefined(), jsUndefined() }));

    // Array storage is read element by element.
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    vm().heap.protect(reinterpret_cast<JSCell*>(realm));
    realm->haveABadTime(vm());
    std::vector<JSValue> values { jsNumber(1), JSValue(string("two")) };
    ClonedArguments* slow = ClonedArguments::createFromValues(realm, ClonedArguments::structureFor(realm), values.data(), values.size(), nullptr);
    slow->putDirectOffset(vm(), ClonedArguments::lengthOffset, jsNumber(3));
    cell = JSCellButterfly::createFromClonedArguments(realm, slow);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(elements(cell), (std::vector<JSValue> { jsNumber(1), values[1], jsUndefined() }));
    vm().heap.unprotect(reinterpret_cast<JSCell*>(realm));

    ClonedArguments* empty = fromValues(nullptr, {});
    cell = JSCellButterfly::createFromClonedArguments(globalObject(), empty);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->publicLength(), 0u);

    // A length beyond the limit is the out-of-memory error.
    ClonedArguments* huge = fromValues(nullptr, { jsNumber(1) });
    huge->putDirectOffset(vm(), ClonedArguments::lengthOffset, jsNumber(static_cast<double>(JSCellButterfly::maximumLength) + 1));
    EXPECT_EQ(JSCellButterfly::createFromClonedArguments(globalObject(), huge), nullptr);
    ASSERT_TRUE(vm().hasPendingException());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();
}

TEST_F(ClonedArgumentsTest, MarkingVisitsTheCalleeUntilMaterialised)
{
    JSFunction* callee = scriptFunction(Kind::Sloppy);
    JSObject* element = plainObject(jsNull());
    ClonedArguments* arguments = fromValues(callee, { JSValue(element) });
    EXPECT_EQ(ClonedArguments::info()->methodTable.markChildren, &ClonedArguments::markChildren);
    EXPECT_EQ(ClonedArguments::info()->methodTable.markChildrenAbstract, &ClonedArguments::markChildrenAbstract);
    RecordingSlotVisitor visitor;
    arguments->methodTable()->markChildrenAbstract(arguments, visitor);
    EXPECT_TRUE(visitor.visited(callee));
    EXPECT_TRUE(visitor.visited(element));
    EXPECT_TRUE(visitor.visited(arguments->structure()));
}

} // namespace
} // namespace ZVN
