// The creators behind the global object's names made on first access. Each
// follows one order: prepare the prototype, make the structure, allocate the
// cell, run the class's finishing step. The result is kept only as the
// property value, so a second realm makes its own objects. Then the global
// object's static table: those names, the global functions and the classes
// made on first use.

#include "runtime/buffers/AtomicsObject.h"
#include "runtime/console/JSConsole.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/JSGlobalObjectLayout.h"
#include "runtime/global/JSGlobalObjectTable.h"
#include "runtime/json/JSONObject.h"
#include "runtime/math/MathObject.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyConstructorFunction.h"
#include "runtime/reflect/ReflectObject.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <iterator>

namespace ZVN {

static JSGlobalObject* realmOf(JSObject* owner)
{
    return static_cast<JSGlobalObject*>(owner);
}

static EncodedJSValue createEvalProperty(VM&, JSObject* owner)
{
    return JSValue::encode(JSValue(realmOf(owner)->linkTimeConstant(LinkTimeConstant::eval)));
}

static EncodedJSValue createProxyProperty(VM& vm, JSObject* owner)
{
    JSGlobalObject* globalObject = realmOf(owner);
    Structure* structure = ProxyConstructorFunction::createStructure(vm, globalObject, JSValue(globalObject->functionPrototype()));
    return JSValue::encode(JSValue(ProxyConstructorFunction::create(vm, structure)));
}

template<typename Namespace>
static EncodedJSValue createNamespaceProperty(VM& vm, JSObject* owner)
{
    JSGlobalObject* globalObject = realmOf(owner);
    JSObject* prototype = globalObject->objectPrototype();
    prototype->markAsPrototype(vm);
    Namespace* object = Namespace::create(vm, Namespace::createStructure(vm, globalObject, JSValue(prototype)));
    object->finishCreation(vm, globalObject);
    return JSValue::encode(JSValue(object));
}

// Without WebAssembly the name still exists, holding undefined. Stand-in:
// the namespace object comes with the WebAssembly interface; until then the
// name holds undefined whatever useWasm says, since listing the global
// object's names makes every entry and must not end the process.
static EncodedJSValue createWebAssemblyProperty(VM&, JSObject*)
{
    return JSValue::encode(jsUndefined());
}

static EncodedJSValue createConsoleProperty(VM& vm, JSObject* owner)
{
    JSGlobalObject* globalObject = realmOf(owner);
    // The console's own prototype: a fresh empty plain object.
    JSObject* prototype = JSObject::create(vm, globalObject->plainObjectStructure());
    prototype->markAsPrototype(vm);
    JSConsole* console = JSConsole::create(vm, JSConsole::createStructure(vm, globalObject, JSValue(prototype)));
    console->finishCreation(vm, globalObject);
    return JSValue::encode(JSValue(console));
}

static constexpr unsigned creatorAttributes = StaticPropertyEntry::PropertyCallbackKind | PropertyAttribute::DontEnum;

template<size_t size>
static StaticPropertyEntry creatorEntry(const char (&name)[size], StaticPropertyEntry::PropertyCallback creator)
{
    return { name, size, creatorAttributes, 0, reinterpret_cast<uint64_t>(creator), 0 };
}

// The global functions: not enumerable, made on first lookup.
template<size_t size>
static StaticPropertyEntry functionEntry(const char (&name)[size], NativeFunction function, unsigned length, Intrinsic intrinsic = NoIntrinsic)
{
    return { name, size, StaticPropertyEntry::HostFunctionKind | PropertyAttribute::DontEnum, static_cast<uint8_t>(intrinsic),
        reinterpret_cast<uint64_t>(function), length };
}

// Members of the realm made on first use: a function, or a class whose
// constructor is the global.
template<size_t size>
static StaticPropertyEntry lazyCellEntry(const char (&name)[size], ptrdiff_t offset)
{
    return { name, size, StaticPropertyEntry::LazyCellKind | PropertyAttribute::DontEnum, 0, static_cast<uint64_t>(offset), 0 };
}
static StaticPropertyEntry lazyClassEntry(const char* name, ptrdiff_t offset)
{
    return { name, staticPropertyNameLengthPlusOne(name), StaticPropertyEntry::LazyClassKind | PropertyAttribute::DontEnum, 0, static_cast<uint64_t>(offset), 0 };
}

using Layout = JSGlobalObjectLayout;
constexpr size_t globalFunctionEntryCount = 19;
constexpr size_t standardClassEntryOffset = globalFunctionEntryCount;
constexpr size_t errorClassEntryOffset = standardClassEntryOffset + std::size(Layout::standardClassNames);
constexpr size_t typedArrayEntryOffset = errorClassEntryOffset + std::size(Layout::errorClassNames);
static_assert(typedArrayEntryOffset + std::size(Layout::typedArrayClassNames) == globalObjectTableEntryCount);

static bool fillGlobalObjectEntries(StaticPropertyEntry (&entries)[globalObjectTableEntryCount])
{
    const StaticPropertyEntry fixed[] = {
        creatorEntry("eval", createEvalProperty),
        creatorEntry("Proxy", createProxyProperty),
        creatorEntry("Reflect", createNamespaceProperty<ReflectObject>),
        creatorEntry("JSON", createNamespaceProperty<JSONObject>),
        creatorEntry("Math", createNamespaceProperty<MathObject>),
        creatorEntry("Atomics", createNamespaceProperty<AtomicsObject>),
        creatorEntry("WebAssembly", createWebAssemblyProperty),
        creatorEntry("console", createConsoleProperty),
        lazyCellEntry("globalThis", Layout::globalThis),
        lazyCellEntry("parseInt", Layout::parseIntFunction),
        lazyCellEntry("parseFloat", Layout::parseFloatFunction),
        functionEntry("isNaN", hostIsNaN, 1, GlobalIsNaNIntrinsic),
        functionEntry("isFinite", hostIsFinite, 1, GlobalIsFiniteIntrinsic),
        functionEntry("escape", hostEscape, 1),
        functionEntry("unescape", hostUnescape, 1),
        functionEntry("decodeURI", hostDecodeURI, 1),
        functionEntry("decodeURIComponent", hostDecodeURIComponent, 1),
        functionEntry("encodeURI", hostEncodeURI, 1),
        functionEntry("encodeURIComponent", hostEncodeURIComponent, 1),
    };
    static_assert(std::size(fixed) == globalFunctionEntryCount);
    std::copy(std::begin(fixed), std::end(fixed), entries);
    for (size_t i = 0; i < std::size(Layout::standardClassNames); ++i)
        entries[standardClassEntryOffset + i] = lazyClassEntry(Layout::standardClassNames[i], Layout::standardClasses + i * sizeof(LazyClassSlot));
    for (size_t i = 0; i < std::size(Layout::errorClassNames); ++i)
        entries[errorClassEntryOffset + i] = lazyClassEntry(Layout::errorClassNames[i], Layout::errorClasses + i * sizeof(LazyClassSlot));
    for (size_t i = 0; i < std::size(Layout::typedArrayClassNames); ++i)
        entries[typedArrayEntryOffset + i] = lazyClassEntry(Layout::typedArrayClassNames[i], Layout::typedArrayClasses + i * Layout::typedArrayClassStride);
    return true;
}

// Filled before the table below indexes them: both are defined in this
// file, in this order.
static StaticPropertyEntry globalObjectEntries[globalObjectTableEntryCount];
[[maybe_unused]] static const bool globalObjectEntriesFilled = fillGlobalObjectEntries(globalObjectEntries);

const StaticPropertyTableData<globalObjectTableEntryCount> globalObjectTable { globalObjectEntries };

} // namespace ZVN
