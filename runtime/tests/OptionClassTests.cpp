// The SharedArrayBuffer, DisposableStack and AsyncDisposableStack classes of
// a realm: their constructors and prototype tables, construction, the
// receiver-checked getters, and the "not implemented" errors of the rest.

#include "BuiltinClassTestSupport.h"

#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferConstructor.h"
#include "runtime/buffers/JSArrayBufferPrototype.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/iterator/DisposableStackClasses.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/vm/CommonIdentifiers.h"

#include <cmath>

namespace ZVN {
namespace {

constexpr unsigned fixedPrototype = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
constexpr unsigned hiddenAccessor = PropertyAttribute::Accessor | PropertyAttribute::DontEnum;
constexpr unsigned fixedHidden = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;

class OptionClasses : public BuiltinClassTest {
protected:
    static JSGlobalObject* realm() { return globalObject(); }

    // The getter of an accessor property.
    static JSObject* getterOf(JSObject* object, const char* key)
    {
        unsigned attributes = 0;
        JSValue value = object->getDirect(vm(), name(key), attributes);
        EXPECT_TRUE(attributes & PropertyAttribute::Accessor) << key;
        if (!(attributes & PropertyAttribute::Accessor) || !value.isCell())
            return nullptr;
        return static_cast<GetterSetter*>(value.asCell())->getter();
    }

    static std::string functionName(JSObject* function)
    {
        CString text = static_cast<JSFunction*>(function)->name(vm()).utf8();
        return std::string(text.data(), text.length());
    }

    static JSObject* construct(JSObject* constructor, std::initializer_list<JSValue> arguments, JSObject* newTarget = nullptr)
    {
        JSValue result = callNative(constructor, JSValue(newTarget ? newTarget : constructor), arguments, true);
        return result.isObject() ? asObject(result) : nullptr;
    }

    static JSObject* optionsWithMaxByteLength(double maxByteLength)
    {
        JSObject* options = plainObject(JSValue(realm()->objectPrototype()));
        options->putDirect(vm(), name("maxByteLength"), jsNumber(maxByteLength));
        return options;
    }
};

struct ClassShape {
    const char* name;
    LazyClassSlot& (JSGlobalObject::*slot)();
    unsigned length;
    JSType instanceType;
    // The prototype's string keys in creation order, with their lengths (-1
    // for an accessor).
    std::vector<std::pair<const char*, int>> methods;
    // The symbol-keyed alias, when the class has one.
    const Identifier CommonIdentifiers::*alias;
    const char* aliasOf;
};

TEST_F(OptionClasses, ConstructorsAndPrototypesHaveTheirTables)
{
    const ClassShape shapes[] = {
        { "SharedArrayBuffer", &JSGlobalObject::sharedArrayBufferClass, 1, ArrayBufferType,
            { { "slice", 2 }, { "byteLength", -1 }, { "grow", 1 }, { "growable", -1 }, { "maxByteLength", -1 } }, nullptr, nullptr },
        { "DisposableStack", &JSGlobalObject::disposableStackClass, 0, DisposableStackType,
            { { "adopt", 2 }, { "defer", 1 }, { "dispose", 0 }, { "disposed", -1 }, { "use", 1 }, { "move", 0 } }, &CommonIdentifiers::symbolDispose, "dispose" },
        { "AsyncDisposableStack", &JSGlobalObject::asyncDisposableStackClass, 0, AsyncDisposableStackType,
            { { "adopt", 2 }, { "defer", 1 }, { "disposeAsync", 0 }, { "disposed", -1 }, { "move", 0 }, { "use", 1 } }, &CommonIdentifiers::symbolAsyncDispose, "disposeAsync" },
    };
    for (const ClassShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        LazyClassSlot& slot = (realm()->*shape.slot)();
        JSObject* constructor = slot.constructor(realm());
        JSObject* prototype = slot.prototype(realm());
        ASSERT_TRUE(constructor && prototype);

        unsigned attributes = 0;
        EXPECT_EQ(static_cast<InternalFunction*>(constructor)->name(), String::fromUTF8(shape.name));
        EXPECT_EQ(readOwn(constructor, "length"), jsNumber(shape.length));
        EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(prototype));
        EXPECT_EQ(attributes, fixedPrototype);
        EXPECT_EQ(constructor->getPrototypeDirect(), JSValue(realm()->functionPrototype()));
        EXPECT_EQ(readOwn(prototype, "constructor", &attributes), JSValue(constructor));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_EQ(prototype->getPrototypeDirect(), JSValue(realm()->objectPrototype()));
        EXPECT_EQ(prototype->type(), ObjectType);
        EXPECT_STREQ(prototype->classInfo()->className, shape.name == std::string("SharedArrayBuffer") ? "ArrayBuffer" : shape.name);
        EXPECT_EQ(slot.structure(realm())->typeInfoType(), shape.instanceType);
        EXPECT_EQ(slot.structure(realm())->storedPrototype(), JSValue(prototype));

        // Methods are writable and hidden, getters hidden accessors named
        // "get <key>"; then "constructor".
        std::vector<std::string> expectedKeys;
        for (auto [key, length] : shape.methods) {
            expectedKeys.push_back(key);
            SCOPED_TRACE(key);
            if (length < 0) {
                prototype->getDirect(vm(), name(key), attributes);
                EXPECT_EQ(attributes, hiddenAccessor);
                JSObject* getter = getterOf(prototype, key);
                ASSERT_TRUE(getter);
                EXPECT_EQ(functionName(getter), std::string("get ") + key);
                continue;
            }
            JSObject* method = ownFunction(prototype, name(key));
            ASSERT_TRUE(method);
            readOwn(prototype, key, &attributes);
            EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
            EXPECT_EQ(functionName(method), key);
            EXPECT_EQ(readOwn(method, "length"), jsNumber(length));
        }
        expectedKeys.push_back("constructor");
        EXPECT_EQ(keys(prototype, DontEnumPropertiesMode::Include), expectedKeys);
        EXPECT_TRUE(keys(prototype, DontEnumPropertiesMode::Exclude).empty());

        JSValue tag = readOwn(prototype, vm().propertyNames->symbolToStringTag, &attributes);
        ASSERT_TRUE(tag.isString());
        EXPECT_EQ(asString(tag)->value(realm()), String::fromUTF8(shape.name));
        EXPECT_EQ(attributes, fixedHidden);
        if (shape.alias) {
            EXPECT_EQ(readOwn(prototype, vm().propertyNames.get()->*shape.alias, &attributes), readOwn(prototype, shape.aliasOf));
            EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        }
    }

    // The SharedArrayBuffer constructor carries the realm's species pair.
    unsigned attributes = 0;
    JSValue species = realm()->sharedArrayBufferClass().constructor(realm())->getDirect(vm(), vm().propertyNames->symbolSpecies, attributes);
    EXPECT_EQ(species, JSValue(realm()->speciesGetterSetter(2)));
    EXPECT_EQ(attributes, hiddenAccessor);
}

TEST_F(OptionClasses, TheArrayBufferPrototypeTableDiffersBySharingMode)
{
    JSObject* prototype = JSArrayBufferPrototype::create(vm(), realm(), JSArrayBufferPrototype::createStructure(vm(), realm(), JSValue(realm()->objectPrototype())), BufferSharing::Private);
    std::vector<std::string> expected { "slice", "byteLength", "resize", "transfer", "transferToFixedLength", "resizable", "maxByteLength", "detached" };
    EXPECT_EQ(keys(prototype, DontEnumPropertiesMode::Include), expected);
    JSValue tag = readOwn(prototype, vm().propertyNames->symbolToStringTag);
    ASSERT_TRUE(tag.isString());
    EXPECT_EQ(asString(tag)->value(realm()), String("ArrayBuffer"_s));
}

TEST_F(OptionClasses, SharedArrayBuffersAreConstructedWithTheirLengths)
{
    JSObject* constructor = realm()->sharedArrayBufferClass().constructor(realm());
    JSObject* prototype = realm()->sharedArrayBufferClass().prototype(realm());
    JSObject* byteLength = getterOf(prototype, "byteLength");
    JSObject* growable = getterOf(prototype, "growable");
    JSObject* maxByteLength = getterOf(prototype, "maxByteLength");
    ASSERT_TRUE(byteLength && growable && maxByteLength);

    struct Case {
        const char* what;
        std::vector<JSValue> arguments;
        double byteLength;
        bool growable;
        double maxByteLength;
    } cases[] = {
        { "no argument", {}, 0, false, 0 },
        { "a length", { jsNumber(8) }, 8, false, 8 },
        { "a fractional length", { jsNumber(-0.5) }, 0, false, 0 },
        { "options that are not an object", { jsNumber(8), jsNumber(16) }, 8, false, 8 },
        { "options without maxByteLength", { jsNumber(8), JSValue(plainObject(JSValue(realm()->objectPrototype()))) }, 8, false, 8 },
        { "a maxByteLength", { jsNumber(8), JSValue(optionsWithMaxByteLength(16)) }, 8, true, 16 },
        { "a maxByteLength equal to the length", { jsNumber(8), JSValue(optionsWithMaxByteLength(8)) }, 8, true, 8 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        JSValue result;
        switch (test.arguments.size()) {
        case 0:
            result = callNative(constructor, JSValue(constructor), {}, true);
            break;
        case 1:
            result = callNative(constructor, JSValue(constructor), { test.arguments[0] }, true);
            break;
        default:
            result = callNative(constructor, JSValue(constructor), { test.arguments[0], test.arguments[1] }, true);
            break;
        }
        ASSERT_TRUE(result.isObject()) << takeException();
        auto* buffer = jsDynamicCast<JSArrayBuffer>(result.asCell());
        ASSERT_TRUE(buffer);
        EXPECT_TRUE(buffer->isShared());
        EXPECT_EQ(buffer->getPrototypeDirect(), JSValue(prototype));
        EXPECT_EQ(buffer->structure(), realm()->sharedArrayBufferClass().structure(realm()));
        EXPECT_EQ(numberValue(callNative(byteLength, result)), test.byteLength);
        EXPECT_EQ(callNative(growable, result), jsBoolean(test.growable));
        EXPECT_EQ(numberValue(callNative(maxByteLength, result)), test.maxByteLength);
    }
}

TEST_F(OptionClasses, SharedArrayBufferErrorsNameTheirCause)
{
    JSObject* constructor = realm()->sharedArrayBufferClass().constructor(realm());
    JSObject* prototype = realm()->sharedArrayBufferClass().prototype(realm());
    const double above4GiB = 4294967297.0;
    struct Case {
        const char* what;
        JSValue length;
        JSValue options;
        const char* message;
    } cases[] = {
        { "a negative length", jsNumber(-1), jsUndefined(), "length cannot be negative" },
        { "a maxByteLength below the length", jsNumber(8), JSValue(optionsWithMaxByteLength(4)), "ArrayBuffer length exceeds maxByteLength option" },
        { "a length above 4 GiB", jsNumber(above4GiB), jsUndefined(), "Out of memory" },
        { "a maxByteLength above 4 GiB", jsNumber(0), JSValue(optionsWithMaxByteLength(above4GiB)), "Out of memory" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_TRUE(callNative(constructor, JSValue(constructor), { test.length, test.options }, true).isEmpty());
        EXPECT_EQ(takeException(), test.message);
    }

    // Calling it names ArrayBuffer, as calling ArrayBuffer does.
    EXPECT_TRUE(callNative(constructor, jsUndefined(), { jsNumber(1) }).isEmpty());
    EXPECT_EQ(takeException(), "calling ArrayBuffer constructor without new is invalid");

    // The getters refuse a buffer of the other sharing mode and non-buffers.
    RefPtr<ArrayBuffer> privateBuffer = ArrayBuffer::tryCreate(4, 1);
    ASSERT_TRUE(privateBuffer);
    JSValue privateObject(JSArrayBuffer::create(vm(), realm()->arrayBufferClass().structure(realm()), std::move(privateBuffer)));
    JSValue sharedObject = callNative(constructor, JSValue(constructor), { jsNumber(4) }, true);
    ASSERT_TRUE(sharedObject.isObject());
    struct Refusal {
        NativeFunction getter;
        JSValue receiver;
        const char* message;
    } refusals[] = {
        { sharedArrayBufferPrototypeByteLength, privateObject, "Receiver must be SharedArrayBuffer" },
        { sharedArrayBufferPrototypeGrowable, JSValue(plainObject(JSValue(realm()->objectPrototype()))), "Receiver must be SharedArrayBuffer" },
        { sharedArrayBufferPrototypeMaxByteLength, jsNumber(4), "Receiver must be SharedArrayBuffer" },
        { arrayBufferPrototypeByteLength, sharedObject, "Receiver must be ArrayBuffer" },
        { arrayBufferPrototypeDetached, sharedObject, "Receiver must be ArrayBuffer" },
    };
    for (const Refusal& refusal : refusals) {
        JSFunction* getter = JSFunction::create(vm(), realm(), 0, String("get x"_s), refusal.getter);
        EXPECT_TRUE(callNative(getter, refusal.receiver).isEmpty());
        EXPECT_EQ(takeException(), refusal.message);
    }
    JSFunction* privateByteLength = JSFunction::create(vm(), realm(), 0, String("get byteLength"_s), arrayBufferPrototypeByteLength);
    EXPECT_EQ(numberValue(callNative(privateByteLength, privateObject)), 4);

    // What is not built says so.
    for (const char* method : { "slice", "grow" }) {
        EXPECT_TRUE(callNative(ownFunction(prototype, name(method)), sharedObject, { jsNumber(0) }).isEmpty());
        EXPECT_EQ(takeException(), std::string("SharedArrayBuffer.prototype.") + method + " is not implemented yet");
    }
}

TEST_F(OptionClasses, DisposableStacksStartPendingWithAnEmptyResourceList)
{
    struct Kind {
        const char* name;
        LazyClassSlot& (JSGlobalObject::*slot)();
    } kinds[] = { { "DisposableStack", &JSGlobalObject::disposableStackClass }, { "AsyncDisposableStack", &JSGlobalObject::asyncDisposableStackClass } };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        LazyClassSlot& slot = (realm()->*kind.slot)();
        JSObject* constructor = slot.constructor(realm());
        JSObject* prototype = slot.prototype(realm());
        JSObject* disposed = getterOf(prototype, "disposed");
        ASSERT_TRUE(disposed);

        JSObject* stack = construct(constructor, {});
        ASSERT_TRUE(stack) << takeException();
        EXPECT_EQ(stack->structure(), slot.structure(realm()));
        auto* fields = static_cast<JSInternalFieldObjectImpl<2>*>(stack);
        EXPECT_EQ(fields->internalField(0), jsNumber(0));
        JSValue resources = fields->internalField(1);
        ASSERT_TRUE(resources.isObject());
        EXPECT_EQ(asObject(resources)->type(), ArrayType);
        EXPECT_EQ(asObject(resources)->get(realm(), vm().propertyNames->length), jsNumber(0));
        EXPECT_EQ(callNative(disposed, JSValue(stack)), jsBoolean(false));
        // The builtins mark a stack disposed through its state field.
        fields->setInternalField(vm(), 0, jsNumber(1));
        EXPECT_EQ(callNative(disposed, JSValue(stack)), jsBoolean(true));

        // Each construction has a list of its own.
        JSObject* other = construct(constructor, {});
        ASSERT_TRUE(other);
        EXPECT_NE(static_cast<JSInternalFieldObjectImpl<2>*>(other)->internalField(1), resources);

        EXPECT_TRUE(callNative(constructor, jsUndefined()).isEmpty());
        EXPECT_EQ(takeException(), std::string("calling ") + kind.name + " constructor without new is invalid");
    }
}

TEST_F(OptionClasses, DisposedGettersCheckTheirStackKind)
{
    JSObject* syncConstructor = realm()->disposableStackClass().constructor(realm());
    JSObject* asyncConstructor = realm()->asyncDisposableStackClass().constructor(realm());
    JSObject* syncDisposed = getterOf(realm()->disposableStackClass().prototype(realm()), "disposed");
    JSObject* asyncDisposed = getterOf(realm()->asyncDisposableStackClass().prototype(realm()), "disposed");
    ASSERT_TRUE(syncDisposed && asyncDisposed);
    JSObject* syncStack = construct(syncConstructor, {});
    JSObject* asyncStack = construct(asyncConstructor, {});
    ASSERT_TRUE(syncStack && asyncStack);

    const char* syncMessage = "DisposableStack.prototype.disposed getter requires that |this| be a DisposableStack object";
    const char* asyncMessage = "AsyncDisposableStack.prototype.disposed getter requires that |this| be a DisposableStack object";
    struct Case {
        JSObject* getter;
        JSValue receiver;
        const char* message;
    } cases[] = {
        { syncDisposed, JSValue(asyncStack), syncMessage },
        { asyncDisposed, JSValue(syncStack), asyncMessage },
        { syncDisposed, JSValue(plainObject(JSValue(realm()->objectPrototype()))), syncMessage },
        { asyncDisposed, jsUndefined(), asyncMessage },
    };
    for (const Case& test : cases) {
        EXPECT_TRUE(callNative(test.getter, test.receiver).isEmpty());
        EXPECT_EQ(takeException(), test.message);
    }
}

TEST_F(OptionClasses, ASubclassNewTargetGivesItsOwnPrototype)
{
    // A constructor standing for a subclass: its "prototype" is another
    // object, which new instances take.
    JSObject* subclassPrototype = plainObject(JSValue(realm()->asyncDisposableStackClass().prototype(realm())));
    InternalFunction* subclass = AsyncDisposableStackConstructor::create(vm(),
        AsyncDisposableStackConstructor::createStructure(vm(), realm(), JSValue(realm()->functionPrototype())), subclassPrototype);
    JSObject* stack = construct(realm()->asyncDisposableStackClass().constructor(realm()), {}, subclass);
    ASSERT_TRUE(stack) << takeException();
    EXPECT_EQ(stack->getPrototypeDirect(), JSValue(subclassPrototype));
    EXPECT_EQ(stack->type(), AsyncDisposableStackType);
    JSObject* disposed = getterOf(realm()->asyncDisposableStackClass().prototype(realm()), "disposed");
    EXPECT_EQ(callNative(disposed, JSValue(stack)), jsBoolean(false));

    JSObject* sharedSubclassPrototype = plainObject(JSValue(realm()->sharedArrayBufferClass().prototype(realm())));
    InternalFunction* sharedSubclass = AsyncDisposableStackConstructor::create(vm(),
        AsyncDisposableStackConstructor::createStructure(vm(), realm(), JSValue(realm()->functionPrototype())), sharedSubclassPrototype);
    JSObject* buffer = construct(realm()->sharedArrayBufferClass().constructor(realm()), { jsNumber(2) }, sharedSubclass);
    ASSERT_TRUE(buffer) << takeException();
    EXPECT_EQ(buffer->getPrototypeDirect(), JSValue(sharedSubclassPrototype));
    EXPECT_TRUE(jsDynamicCast<JSArrayBuffer>(buffer)->isShared());
}

TEST_F(OptionClasses, ARevokedProxyAsNewTargetEndsTheConstruction)
{
    // A callable proxy over a constructor, revoked: its realm cannot be found.
    JSObject* target = realm()->disposableStackClass().constructor(realm());
    ProxyObject* proxy = ProxyObject::create(realm(), JSValue(target), JSValue(plainObject(JSValue(realm()->objectPrototype()))));
    ASSERT_FALSE(vm().exception());
    proxy->revoke(vm());
    for (JSObject* constructor : { target, realm()->sharedArrayBufferClass().constructor(realm()), realm()->mapClass().constructor(realm()) }) {
        EXPECT_FALSE(construct(constructor, {}, proxy));
        EXPECT_EQ(takeException(), "Cannot get function realm from revoked Proxy");
    }
}

TEST_F(OptionClasses, TheSharedBufferSpeciesWatchpointWatchesTheRealClass)
{
    JSGlobalObject* fresh = JSGlobalObject::create(vm());
    fresh->setUpArrayBufferSpeciesWatchpoint(BufferSharing::Shared);
    EXPECT_EQ(fresh->arrayBufferSpeciesWatchpointSet(BufferSharing::Shared).state(), IsWatched);
    JSObject* prototype = fresh->sharedArrayBufferClass().prototype(fresh);
    prototype->putDirect(vm(), vm().propertyNames->constructor, jsNumber(1));
    EXPECT_TRUE(fresh->arrayBufferSpeciesWatchpointSet(BufferSharing::Shared).hasBeenInvalidated());
}

} // namespace
} // namespace ZVN
