#include "ObjectModelTestSupport.h"

#include "heap/CompleteSubspace.h"
#include "runtime/function/CallData.h"
#include "runtime/object/Symbol.h"

#include <atomic>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

class Cells : public ObjectModelTest { };

TEST_F(Cells, ANewCellTakesItsHeaderFromItsStructure)
{
    Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ArrayType, ImplementsOrdinaryHasInstance), JSObject::info(), IsArray | ContiguousShape, 3);
    void* memory = vm().heap.cellSpace.allocate(JSObject::allocationSize(3), AllocationFailureMode::Assert);
    struct TestObject : JSObject {
        TestObject(VM& vm, Structure* structure)
            : JSObject(vm, structure)
        {
        }
    };
    auto* cell = new (memory) TestObject(vm(), structure);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(cell);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(structure)));
    EXPECT_EQ(bytes[4], IsArray | ContiguousShape);
    EXPECT_EQ(bytes[5], ArrayType);
    EXPECT_EQ(bytes[6], ImplementsOrdinaryHasInstance);
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(cell->structure(), structure);
    EXPECT_EQ(cell->classInfo(), JSObject::info());
    // The structure itself is a cell described by the structure of structures.
    EXPECT_EQ(structure->structure(), vm().structureStructure);
    EXPECT_EQ(vm().structureStructure->structure(), vm().structureStructure);
    EXPECT_EQ(structure->type(), StructureType);
}

// A class that overrides one operation and inherits the rest.
struct OverridingObject : JSObject {
    DECLARE_INFO;
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&) { return true; }
};
const ClassInfo OverridingObject::s_info = ZVN_CLASS_INFO("Overriding", &JSObject::s_info, nullptr, noCellTypeRange(), OverridingObject);

TEST_F(Cells, ClassRecordsInheritTheOperationsTheyDoNotDefine)
{
    const CellOperations& own = OverridingObject::info()->methodTable;
    const CellOperations& parent = JSObject::info()->methodTable;
    EXPECT_EQ(own.getOwnProperty, &OverridingObject::getOwnProperty);
    EXPECT_NE(own.getOwnProperty, parent.getOwnProperty);
    EXPECT_EQ(own.getOwnIndex, parent.getOwnIndex);
    EXPECT_EQ(own.getPrototypeOf, parent.getPrototypeOf);
    EXPECT_EQ(own.destroy, parent.destroy);
    // Objects replace the cell defaults of the object operations.
    EXPECT_NE(parent.getOwnProperty, JSString::info()->methodTable.getOwnProperty);

    EXPECT_TRUE(OverridingObject::info()->isSubClassOf(JSObject::info()));
    EXPECT_TRUE(OverridingObject::info()->isSubClassOf(OverridingObject::info()));
    EXPECT_FALSE(JSObject::info()->isSubClassOf(OverridingObject::info()));
    EXPECT_EQ(OverridingObject::info()->classNameSize, sizeof("Overriding"));
    EXPECT_EQ(OverridingObject::info()->staticClassSize, sizeof(OverridingObject));

    // Root cell classes have no parent and record their cell-type range.
    const ClassInfo* stringInfo = JSString::info();
    EXPECT_EQ(stringInfo->parentClass, nullptr);
    EXPECT_EQ(stringInfo->typeRange.first, StringType);
    EXPECT_EQ(stringInfo->typeRange.last, StringType);
    EXPECT_EQ(stringInfo->typeRange.recorded, 1);
    EXPECT_EQ(stringInfo->staticClassSize, 16u);
    EXPECT_EQ(JSObject::info()->typeRange.first, 33);
    EXPECT_EQ(JSObject::info()->typeRange.last, 255);
}

TEST_F(Cells, CellDefaultsOfNonObjectCells)
{
    // Symbols keep the cell defaults (strings have their own dump and footprint).
    Symbol* cell = Symbol::create(vm());
    CallData callData;
    callData.type = CallData::Type::JS;
    cell->methodTable()->callTargetFor(cell, callData);
    EXPECT_EQ(callData.type, CallData::Type::None);
    callData.type = CallData::Type::Native;
    cell->methodTable()->constructTargetFor(cell, callData);
    EXPECT_EQ(callData.type, CallData::Type::None);

    StringPrintStream out;
    cell->methodTable()->dumpCell(cell, out);
    char digits[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(digits, cell);
    EXPECT_EQ(std::string(out.toCString().data()), std::string("<") + digits + ", symbol>");

    // The footprint is the size class that holds the cell.
    EXPECT_EQ(cell->methodTable()->memoryFootprint(cell), 32u);
    JSObject* wide = plainObject(jsNull(), 64);
    EXPECT_EQ(wide->methodTable()->memoryFootprint(wide), 608u);
    JSObject* small = plainObject(jsNull(), 6);
    EXPECT_EQ(small->methodTable()->memoryFootprint(small), 64u);

    // Operations that only objects have end the process on any other cell.
    EXPECT_DEATH({
        PropertySlot slot(cell, PropertySlot::InternalMethodType::Get);
        cell->methodTable()->getOwnProperty(reinterpret_cast<JSObject*>(cell), globalObject(), name("x"), slot);
    },
        "");
    EXPECT_DEATH(cell->methodTable()->getPrototypeOf(reinterpret_cast<JSObject*>(cell), globalObject()), "");
}

TEST_F(Cells, ADowncastChecksTheClass)
{
    JSCell* cell = string("s");
    EXPECT_EQ(jsCast<JSString>(cell), cell);
    EXPECT_EQ(jsDynamicCast<JSObject>(cell), nullptr);
    JSCell* object = plainObject(jsNull());
    EXPECT_EQ(jsDynamicCast<JSObject>(object), object);
    EXPECT_DEATH(jsCast<JSObject>(cell), "");
}

TEST_F(Cells, IndexingChangesKeepTheLockBits)
{
    JSObject* object = plainObject(jsNull());
    JSCellLock& lock = object->cellLock();
    lock.lock();
    object->setIndexingMode(ContiguousShape);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(object->indexingMode(), ContiguousShape);
    EXPECT_FALSE(object->compareAndSwapIndexingMode(Int32Shape, DoubleShape));
    EXPECT_TRUE(object->compareAndSwapIndexingMode(ContiguousShape, ArrayStorageShape));
    EXPECT_EQ(object->indexingMode(), ArrayStorageShape);
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(object->indexingMode(), ArrayStorageShape);
    EXPECT_EQ(object->indexingTypeAndMisc() & JSCell::cellLockBits, 0);
    {
        Locker<JSCellLock> locker { lock };
        EXPECT_TRUE(lock.isLocked());
    }
    EXPECT_FALSE(lock.isLocked());
    Locker<JSCellLock> none { static_cast<JSCellLock*>(nullptr) };
}

TEST_F(Cells, TheCellLockCountsExactlyWhileIndexingBitsFlip)
{
    JSObject* object = plainObject(jsNull());
    JSCellLock& lock = object->cellLock();
    constexpr unsigned lockers = 8;
    constexpr unsigned incrementsPerLocker = 20000;
    uint64_t counter = 0;
    std::atomic<unsigned> finished { 0 };
    std::atomic<bool> sawBadMode { false };

    object->setIndexingMode(Int32Shape);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < lockers; ++i) {
        threads.emplace_back([&] {
            for (unsigned j = 0; j < incrementsPerLocker; ++j) {
                Locker<JSCellLock> locker { lock };
                ++counter;
                IndexingType mode = object->indexingMode();
                if (mode != Int32Shape && mode != DoubleShape)
                    sawBadMode = true;
            }
            ++finished;
        });
    }
    unsigned flips = 0;
    // Flip between two shapes until every locker is done; each flip is a
    // compare-and-swap of the byte that also holds the lock bits.
    std::thread flipper([&] {
        IndexingType current = Int32Shape;
        while (finished.load() < lockers || flips < 1000) {
            IndexingType next = current == Int32Shape ? DoubleShape : Int32Shape;
            ASSERT_TRUE(object->compareAndSwapIndexingMode(current, next));
            current = next;
            ++flips;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    flipper.join();

    EXPECT_EQ(counter, uint64_t { lockers } * incrementsPerLocker);
    EXPECT_FALSE(sawBadMode);
    EXPECT_EQ(object->indexingMode(), flips % 2 ? DoubleShape : Int32Shape);
    EXPECT_EQ(object->indexingTypeAndMisc() & JSCell::cellLockBits, 0);
}

TEST_F(Cells, AnUnlockWakesAThreadParkedOnTheCell)
{
    // Fair: the lock passes to the woken thread; unfair: the woken thread
    // competes for it again. Either way it gets the lock and the bits clear.
    for (bool fair : { true, false }) {
        SCOPED_TRACE(fair ? "fair" : "unfair");
        JSObject* object = plainObject(jsNull());
        object->setIndexingMode(ContiguousShape);
        JSCellLock& lock = object->cellLock();
        lock.lock();
        std::atomic<bool> acquired { false };
        std::thread waiter([&] {
            lock.lock();
            acquired = true;
            lock.unlock();
        });
        // The waiter yields 40 times, then sets the parked bit and parks.
        while (!(object->indexingTypeAndMisc() & JSCell::cellLockParkedBit))
            std::this_thread::yield();
        EXPECT_EQ(object->indexingMode(), ContiguousShape);
        if (fair)
            lock.unlockFairly();
        else
            lock.unlock();
        waiter.join();
        EXPECT_TRUE(acquired);
        EXPECT_EQ(object->indexingTypeAndMisc(), ContiguousShape);
    }
}

TEST_F(Cells, UnlockingALockThatIsNotHeldAborts)
{
    JSObject* object = plainObject(jsNull());
    EXPECT_DEATH(object->cellLock().unlock(), "Invalid value for lock: ");
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

class VMStandIn : public ObjectModelTest { };

TEST_F(VMStandIn, SmallStringsAreSharedAndNamed)
{
    SmallStrings& small = vm().smallStrings;
    EXPECT_EQ(jsString(vm(), String("")), small.emptyString());
    EXPECT_EQ(small.emptyString()->length(), 0u);
    EXPECT_EQ(jsString(vm(), String("q")), small.singleCharacterString('q'));
    EXPECT_EQ(jsSingleCharacterString(vm(), 0xff), small.singleCharacterString(0xff));
    JSString* wide = jsSingleCharacterString(vm(), 0x100);
    EXPECT_EQ(wide->getString(globalObject()), String::fromUTF8("\xc4\x80"));
    EXPECT_NE(jsSingleCharacterString(vm(), 0x100), wide);
    struct Case {
        JSString* cell;
        const char* text;
    } cases[] = {
        { small.nullString(), "null" },
        { small.falseString(), "false" },
        { small.trueString(), "true" },
        { small.undefinedString(), "undefined" },
        { small.hintString(0), "default" },
        { small.hintString(1), "number" },
        { small.hintString(2), "string" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cell->getString(globalObject()), String(c.text));
    LChar nul = 0;
    EXPECT_EQ(small.singleCharacterString(0)->getString(globalObject()), String(std::span<const LChar>(&nul, 1)));
    EXPECT_TRUE(plainObject(jsNull())->getString(globalObject()).isNull());
}

TEST_F(VMStandIn, WellKnownSymbolsAndPrivateNamesAreDistinctSymbols)
{
    const CommonIdentifiers& names = *vm().propertyNames;
    EXPECT_TRUE(names.symbolToStringTag.isSymbol());
    EXPECT_EQ(String(names.symbolToStringTag.impl()), String("Symbol.toStringTag"));
    EXPECT_FALSE(PropertyName(names.symbolToStringTag).isPrivateName());
    EXPECT_TRUE(PropertyName(names.privateStarDefault).isPrivateName());
    EXPECT_NE(names.symbolIterator.impl(), names.symbolAsyncIterator.impl());
    EXPECT_EQ(names.length, Identifier::fromString(vm(), "length"));
    EXPECT_FALSE(names.length.isSymbol());
}

TEST_F(VMStandIn, AThrowSetsTheExceptionTrapAndAClearClearsIt)
{
    ThrowScope scope(vm());
    throwTypeError(globalObject(), scope, "bad"_s);
    EXPECT_TRUE(vm().hasPendingException());
    EXPECT_EQ(vm().traps().trapBits(), VMTraps::ExceptionTrap);
    EXPECT_EQ(exceptionMessage(), "bad");
    // A trap outside the checks' mask stays pending; the exception check
    // still sees the exception.
    vm().traps().setTrapBit(VMTraps::NoticeTrap);
    EXPECT_TRUE(scope.exception());
    vm().traps().clearTrapBit(VMTraps::NoticeTrap);
    vm().clearPendingException();
    EXPECT_EQ(vm().traps().trapBits(), 0u);
    EXPECT_FALSE(scope.exception());
}

TEST_F(VMStandIn, TheObjectDefaultFindsNothingOnAPlainObject)
{
    JSObject* object = plainObject(jsNull());
    for (const char* key : { "x", "0", "4294967295" }) {
        PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
        EXPECT_FALSE(object->methodTable()->getOwnProperty(object, globalObject(), name(key), slot));
    }
    EXPECT_EQ(object->getPrototype(globalObject()), jsNull());
}

} // namespace
} // namespace ZVN
