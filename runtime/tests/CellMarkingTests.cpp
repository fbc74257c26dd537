// What a live cell keeps alive through its own fields across a collection.
// Each case makes an owner and a target cell that nothing but one field of
// the owner reaches, hides the target's address from the conservative scan
// and collects amid garbage, so that a target the owner failed to mark is
// swept and its memory handed out again.

#include "ObjectModelTestSupport.h"

#include "heap/Heap.h"
#include "heap/tests/DeadStack.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSSet.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/function/DirectArguments.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSLexicalEnvironment.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/function/ScopedArguments.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSSegmentedVariableObject.h"
#include "runtime/object/JSStringIterator.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/StringObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/promise/JSPromiseReaction.h"
#include "runtime/tests/HostFunctionStubs.h"
#include "runtime/vm/ApiLock.h"

namespace ZVN {
namespace {

constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;
constexpr const char* keptText = "kept only through a field";

using HostFunctionStubs::returnsUndefined;

// The owner and the hidden target; the target's record and, for a string,
// its text are checked after the collection.
struct Reach {
    JSCell* owner;
    uintptr_t hiddenTarget;
    const ClassInfo* targetInfo;
    String targetText;
};

class CellMarking : public ObjectModelTest {
protected:
    static const JSCell* unhide(uintptr_t hidden) { return reinterpret_cast<const JSCell*>(hidden ^ hidingKey); }

    static Reach reach(JSCell* owner, JSCell* target)
    {
        String text = target->classInfo() == JSString::info() ? static_cast<JSString*>(target)->value(globalObject()) : String();
        return { owner, reinterpret_cast<uintptr_t>(target) ^ hidingKey, target->classInfo(), text };
    }

    // Strings and small objects on both sides of a full collection, so that
    // the memory of dead cells is handed out again.
    static void collectAmidGarbage()
    {
        for (unsigned round = 0; round < 2; ++round) {
            for (unsigned i = 0; i < 2000; ++i) {
                plainObject(jsNull());
                string("garbage of the same sizes as the targets");
            }
            clearDeadStack();
            vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        }
        for (unsigned i = 0; i < 2000; ++i) {
            plainObject(jsNull());
            string("garbage of the same sizes as the targets");
        }
    }

    static JSString* keptString() { return string(keptText); }
    static JSObject* keptObject()
    {
        JSObject* object = plainObject(jsNull());
        object->putDirect(vm(), name("kept"), jsNumber(41));
        return object;
    }
    static FunctionExecutable* freshExecutable(const char* functionName)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String::fromUTF8(functionName), 0);
        return FunctionExecutable::create(vm(), unlinked, false);
    }
    static JSFunction* nativeFunction(const char* functionName) { return JSFunction::create(vm(), globalObject(), 0, String::fromUTF8(functionName), returnsUndefined); }

    // The target is still the same kind of cell, with its content.
    static void expectIntact(const JSCell* target, const Reach& reach, const char* label)
    {
        ASSERT_EQ(target->classInfo(), reach.targetInfo) << label;
        if (reach.targetInfo == JSString::info())
            EXPECT_EQ(static_cast<const JSString*>(target)->value(globalObject()), reach.targetText) << label;
        else if (reach.targetInfo == JSObject::info()) {
            JSObject* object = const_cast<JSObject*>(static_cast<const JSObject*>(target));
            Identifier kept = name("kept");
            PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
            ASSERT_TRUE(object->getPropertySlot(globalObject(), kept, slot)) << label;
            EXPECT_EQ(slot.getValue(globalObject(), kept), jsNumber(41)) << label;
        }
    }
};

struct MarkingCase {
    const char* label;
    Reach (*build)();
    // The target as the owner gives it after the collection.
    const JSCell* (*readBack)(JSCell* owner);
};

struct Cases : CellMarking {
    NEVER_INLINE static Reach getterOfAccessorPair()
    {
        JSObject* getter = keptObject();
        return reach(GetterSetter::create(vm(), globalObject(), getter, nullptr), getter);
    }
    NEVER_INLINE static Reach textOfNativeExecutable()
    {
        NativeExecutable* executable = nativeFunction("shown")->nativeExecutable();
        return reach(executable, executable->toString(globalObject()));
    }
    NEVER_INLINE static Reach executableOfScriptFunction()
    {
        FunctionExecutable* executable = freshExecutable("withExecutable");
        return reach(JSFunction::create(vm(), executable, plainObject(jsNull()), globalObject()), executable);
    }
    NEVER_INLINE static Reach scopeOfFunction()
    {
        JSObject* scope = keptObject();
        return reach(JSFunction::create(vm(), freshExecutable("withScope"), scope, globalObject()), scope);
    }
    NEVER_INLINE static Reach rareDataOfFunction()
    {
        JSFunction* function = nativeFunction("withRareData");
        return reach(function, function->ensureRareData(vm()));
    }
    NEVER_INLINE static Reach executableOfRareData()
    {
        FunctionExecutable* executable = freshExecutable("inRareData");
        return reach(FunctionRareData::create(vm(), executable), executable);
    }
    NEVER_INLINE static Reach unlinkedOfExecutable()
    {
        FunctionExecutable* executable = freshExecutable("linked");
        return reach(executable, executable->unlinkedExecutable());
    }
    NEVER_INLINE static Reach singletonOfExecutable()
    {
        FunctionExecutable* executable = freshExecutable("single");
        JSFunction* function = JSFunction::create(vm(), executable, plainObject(jsNull()), globalObject());
        return reach(executable, function);
    }
    NEVER_INLINE static Reach nextOfScope()
    {
        JSWithScope* next = JSWithScope::create(vm(), JSWithScope::createStructure(vm(), globalObject()), nullptr, plainObject(jsNull()));
        return reach(JSWithScope::create(vm(), JSWithScope::createStructure(vm(), globalObject()), next, plainObject(jsNull())), next);
    }
    NEVER_INLINE static Reach objectOfWithScope()
    {
        JSObject* object = keptObject();
        return reach(JSWithScope::create(vm(), JSWithScope::createStructure(vm(), globalObject()), nullptr, object), object);
    }
    NEVER_INLINE static Reach tableOfEnvironment()
    {
        SymbolTable* table = SymbolTable::create(vm());
        return reach(JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), nullptr, table), table);
    }
    NEVER_INLINE static Reach argumentsOfSymbolTable()
    {
        SymbolTable* table = SymbolTable::create(vm());
        ScopedArgumentsTable* arguments = ScopedArgumentsTable::tryCreate(vm(), 2);
        table->setArguments(vm(), arguments);
        return reach(table, arguments);
    }
    NEVER_INLINE static Reach sourceOfSymbolTableClone()
    {
        SymbolTable* source = SymbolTable::create(vm());
        return reach(source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::Yes), source);
    }
    NEVER_INLINE static Reach elementOfCellButterfly()
    {
        JSString* element = keptString();
        JSValue values[] = { jsNumber(1), element };
        return reach(JSCellButterfly::createFromValues(vm(), values), element);
    }
    NEVER_INLINE static Reach valueOfStringObject()
    {
        JSString* value = keptString();
        return reach(StringObject::create(vm(), globalObject()->stringObjectStructure(), value), value);
    }
    NEVER_INLINE static Reach keyOfSet()
    {
        JSSet* set = JSSet::create(vm(), JSSet::createStructure(vm(), globalObject(), jsNull()));
        JSCellButterfly* storage = OrderedHashTable::tryCreate(vm(), 8);
        JSString* key = keptString();
        EXPECT_TRUE(OrderedHashTable::add(globalObject(), storage, key));
        set->setStorage(vm(), storage);
        return reach(set, key);
    }
    NEVER_INLINE static Reach valueOfMap()
    {
        JSMap* map = JSMap::create(vm(), globalObject(), JSMap::createStructure(vm(), globalObject(), jsNull()));
        JSCellButterfly* storage = OrderedHashTable::tryCreate(vm(), 8, OrderedHashTable::mapEntrySize);
        JSObject* value = keptObject();
        EXPECT_TRUE(OrderedHashTable::set(globalObject(), storage, jsNumber(1), value));
        map->setStorage(vm(), storage);
        return reach(map, value);
    }
    NEVER_INLINE static Reach descriptionOfSymbol()
    {
        JSString* description = keptString();
        return reach(Symbol::createWithDescription(vm(), String::fromUTF8(keptText), description), description);
    }
    NEVER_INLINE static Reach stringOfStringIterator()
    {
        JSStringIterator* iterator = JSStringIterator::createWithInitialValues(vm(), JSStringIterator::createStructure(vm(), globalObject(), jsNull()));
        JSString* iterated = keptString();
        iterator->setInternalField(vm(), JSStringIterator::Field::IteratedString, iterated);
        return reach(iterator, iterated);
    }
    NEVER_INLINE static Reach stringOfRegExpStringIterator()
    {
        JSString* text = keptString();
        return reach(regExpStringIteratorCreate(globalObject(), plainObject(jsNull()), text, jsBoolean(true), jsBoolean(false)), text);
    }
    NEVER_INLINE static Reach handlerOfSlimReaction()
    {
        JSObject* handler = keptObject();
        return reach(JSSlimPromiseReaction::createWithHandler(vm(), jsUndefined(), handler, true, nullptr), handler);
    }
    NEVER_INLINE static Reach nextOfReaction()
    {
        JSSlimPromiseReaction* next = JSSlimPromiseReaction::createWithHandler(vm(), jsUndefined(), plainObject(jsNull()), true, nullptr);
        return reach(JSSlimPromiseReaction::createWithHandler(vm(), jsUndefined(), plainObject(jsNull()), false, next), next);
    }
    NEVER_INLINE static Reach contextOfFullReaction()
    {
        JSObject* context = keptObject();
        return reach(JSFullPromiseReaction::createWithContext(vm(), jsUndefined(), plainObject(jsNull()), plainObject(jsNull()), context, nullptr), context);
    }
    NEVER_INLINE static Reach targetOfRemoteFunction()
    {
        JSFunction* target = nativeFunction("remote");
        return reach(JSRemoteFunction::create(globalObject(), vm(), target), target);
    }
    NEVER_INLINE static Reach variableOfEnvironment()
    {
        SymbolTable* table = SymbolTable::create(vm());
        table->add(name("captured").impl(), SymbolTableEntry(VarOffset::scope(1)));
        JSLexicalEnvironment* environment = JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), nullptr, table);
        JSObject* value = keptObject();
        environment->setVariableAt(vm(), 1, value);
        return reach(environment, value);
    }
    static JSSegmentedVariableObject* segmentedObject()
    {
        return JSSegmentedVariableObject::create(vm(), JSSegmentedVariableObject::createStructure(vm(), globalObject(), jsNull()), nullptr);
    }
    NEVER_INLINE static Reach variableOfFirstSegment()
    {
        JSSegmentedVariableObject* object = segmentedObject();
        JSObject* value = keptObject();
        object->addVariables(1, value);
        object->addVariables(20, jsNull());
        return reach(object, value);
    }
    NEVER_INLINE static Reach variableOfSecondSegment()
    {
        JSSegmentedVariableObject* object = segmentedObject();
        object->addVariables(16, jsNull());
        JSString* value = keptString();
        // Slot 16 opens the second segment.
        object->addVariables(1, value);
        return reach(object, value);
    }
    NEVER_INLINE static Reach valueOfSparseEntry()
    {
        SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
        JSObject* value = keptObject();
        map->add(plainObject(jsNull()), 7).entry->forceSet(vm(), map, value, 0);
        return reach(map, value);
    }
    NEVER_INLINE static Reach slotOfDirectArguments()
    {
        Structure* structure = DirectArguments::createStructure(vm(), globalObject(), jsNull());
        DirectArguments* arguments = DirectArguments::allocateUninitialized(vm(), structure, 1, 2);
        JSString* value = keptString();
        arguments->storage()[0] = jsNumber(1);
        arguments->storage()[1] = value;
        arguments->setCallee(vm(), nativeFunction("withArguments"));
        return reach(arguments, value);
    }
    static ScopedArguments* scopedArguments(JSLexicalEnvironment* scope, ScopedArgumentsTable* table, JSValue overflow)
    {
        Structure* structure = ScopedArguments::createStructure(vm(), globalObject(), jsNull());
        ScopedArguments* arguments = ScopedArguments::allocateUninitialized(vm(), structure, nativeFunction("withScopedArguments"), table, scope, table->length() + 1);
        arguments->overflowStorage()[0] = overflow;
        return arguments;
    }
    static JSLexicalEnvironment* emptyEnvironment()
    {
        return JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), nullptr, SymbolTable::create(vm()));
    }
    NEVER_INLINE static Reach overflowOfScopedArguments()
    {
        JSObject* value = keptObject();
        return reach(scopedArguments(emptyEnvironment(), ScopedArgumentsTable::tryCreate(vm(), 1), value), value);
    }
    NEVER_INLINE static Reach scopeOfScopedArguments()
    {
        JSLexicalEnvironment* scope = emptyEnvironment();
        return reach(scopedArguments(scope, ScopedArgumentsTable::tryCreate(vm(), 1), jsNumber(1)), scope);
    }
    NEVER_INLINE static Reach tableOfScopedArguments()
    {
        ScopedArgumentsTable* table = ScopedArgumentsTable::tryCreate(vm(), 1);
        return reach(scopedArguments(emptyEnvironment(), table, jsNumber(1)), table);
    }
};

TEST_F(CellMarking, AnOwnerKeepsTheCellsOfItsFields)
{
    ApiLockHolder holder(vm());
    const MarkingCase cases[] = {
        { "getter of an accessor pair", Cases::getterOfAccessorPair, [](JSCell* owner) -> const JSCell* { return static_cast<GetterSetter*>(owner)->getter(); } },
        { "source text of a native executable", Cases::textOfNativeExecutable, [](JSCell* owner) -> const JSCell* { return static_cast<NativeExecutable*>(owner)->asString(); } },
        { "executable of a script function", Cases::executableOfScriptFunction, [](JSCell* owner) -> const JSCell* { return static_cast<JSFunction*>(owner)->jsExecutable(); } },
        { "scope of a function", Cases::scopeOfFunction, [](JSCell* owner) -> const JSCell* { return static_cast<JSFunction*>(owner)->scope(); } },
        { "rare data of a function", Cases::rareDataOfFunction, [](JSCell* owner) -> const JSCell* { return static_cast<JSFunction*>(owner)->rareData(); } },
        { "executable of function rare data", Cases::executableOfRareData, [](JSCell* owner) -> const JSCell* { return static_cast<FunctionRareData*>(owner)->executable(); } },
        { "unlinked executable of an executable", Cases::unlinkedOfExecutable, [](JSCell* owner) -> const JSCell* { return static_cast<FunctionExecutable*>(owner)->unlinkedExecutable(); } },
        { "singleton function of an executable", Cases::singletonOfExecutable, [](JSCell* owner) -> const JSCell* { return static_cast<FunctionExecutable*>(owner)->singleton(); } },
        { "next scope of a scope", Cases::nextOfScope, [](JSCell* owner) -> const JSCell* { return static_cast<JSScope*>(owner)->next(); } },
        { "object of a with scope", Cases::objectOfWithScope, [](JSCell* owner) -> const JSCell* { return static_cast<JSWithScope*>(owner)->object(); } },
        { "symbol table of an environment", Cases::tableOfEnvironment, [](JSCell* owner) -> const JSCell* { return static_cast<JSSymbolTableObject*>(owner)->symbolTable(); } },
        { "arguments table of a symbol table", Cases::argumentsOfSymbolTable, [](JSCell* owner) -> const JSCell* { return static_cast<SymbolTable*>(owner)->arguments(); } },
        { "source of a symbol table clone", Cases::sourceOfSymbolTableClone, [](JSCell* owner) -> const JSCell* { return static_cast<SymbolTable*>(owner)->cloneSource(); } },
        { "element of a cell butterfly", Cases::elementOfCellButterfly, [](JSCell* owner) -> const JSCell* { return static_cast<JSCellButterfly*>(owner)->get(1).asCell(); } },
        { "value of a String object", Cases::valueOfStringObject, [](JSCell* owner) -> const JSCell* { return static_cast<StringObject*>(owner)->internalValue().asCell(); } },
        { "key of a Set", Cases::keyOfSet,
            [](JSCell* owner) -> const JSCell* {
                JSCellButterfly* storage = static_cast<JSSet*>(owner)->storage();
                return storage->get(OrderedHashTable::entriesIndex(OrderedHashTable::capacity(storage))).asCell();
            } },
        { "value of a Map", Cases::valueOfMap,
            [](JSCell* owner) -> const JSCell* { return OrderedHashTable::get(globalObject(), static_cast<JSMap*>(owner)->storage(), jsNumber(1)).asCell(); } },
        { "description of a symbol", Cases::descriptionOfSymbol, [](JSCell* owner) -> const JSCell* { return static_cast<Symbol*>(owner)->description(vm()); } },
        { "string of a string iterator", Cases::stringOfStringIterator,
            [](JSCell* owner) -> const JSCell* { return static_cast<JSStringIterator*>(owner)->internalField(JSStringIterator::Field::IteratedString).asCell(); } },
        { "string of a RegExp string iterator", Cases::stringOfRegExpStringIterator,
            [](JSCell* owner) -> const JSCell* { return static_cast<JSRegExpStringIterator*>(owner)->internalField(JSRegExpStringIterator::Field::String).asCell(); } },
        { "handler of a slim reaction", Cases::handlerOfSlimReaction, [](JSCell* owner) -> const JSCell* { return static_cast<JSSlimPromiseReaction*>(owner)->handlerOrContext().asCell(); } },
        { "next reaction", Cases::nextOfReaction, [](JSCell* owner) -> const JSCell* { return static_cast<JSPromiseReaction*>(owner)->next(); } },
        { "context of a full reaction", Cases::contextOfFullReaction, [](JSCell* owner) -> const JSCell* { return static_cast<JSFullPromiseReaction*>(owner)->context().asCell(); } },
        { "target of a remote function", Cases::targetOfRemoteFunction, [](JSCell* owner) -> const JSCell* { return static_cast<JSRemoteFunction*>(owner)->targetFunction(); } },
        { "variable of an environment", Cases::variableOfEnvironment, [](JSCell* owner) -> const JSCell* { return static_cast<JSLexicalEnvironment*>(owner)->variableAt(1).asCell(); } },
        { "variable of a first segment", Cases::variableOfFirstSegment, [](JSCell* owner) -> const JSCell* { return static_cast<JSSegmentedVariableObject*>(owner)->variableAt(0).asCell(); } },
        { "variable of a second segment", Cases::variableOfSecondSegment, [](JSCell* owner) -> const JSCell* { return static_cast<JSSegmentedVariableObject*>(owner)->variableAt(16).asCell(); } },
        { "value of a sparse entry", Cases::valueOfSparseEntry, [](JSCell* owner) -> const JSCell* { return static_cast<SparseArrayValueMap*>(owner)->find(7)->value.asCell(); } },
        { "slot of direct arguments", Cases::slotOfDirectArguments, [](JSCell* owner) -> const JSCell* { return static_cast<DirectArguments*>(owner)->storage()[1].asCell(); } },
        { "overflow value of scoped arguments", Cases::overflowOfScopedArguments, [](JSCell* owner) -> const JSCell* { return static_cast<ScopedArguments*>(owner)->overflowStorage()[0].asCell(); } },
        { "scope of scoped arguments", Cases::scopeOfScopedArguments, [](JSCell* owner) -> const JSCell* { return static_cast<ScopedArguments*>(owner)->scope(); } },
        { "table of scoped arguments", Cases::tableOfScopedArguments, [](JSCell* owner) -> const JSCell* { return static_cast<ScopedArguments*>(owner)->table(); } },
    };
    // All owners first, so that every collection below can reuse any target.
    Reach reaches[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i)
        reaches[i] = cases[i].build();
    collectAmidGarbage();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MarkingCase& c = cases[i];
        const JSCell* target = unhide(reaches[i].hiddenTarget);
        EXPECT_TRUE(vm().heap.isMarked(target)) << c.label;
        ASSERT_EQ(c.readBack(reaches[i].owner), target) << c.label;
        expectIntact(target, reaches[i], c.label);
    }
}

} // namespace
} // namespace ZVN
