// The creators behind the global object's names made on first access. Each
// follows one order: prepare the prototype, make the structure, allocate the
// cell, run the class's finishing step. The result is kept only as the
// property value, so a second realm makes its own objects.

#include "runtime/buffers/AtomicsObject.h"
#include "runtime/console/JSConsole.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectTable.h"
#include "runtime/json/JSONObject.h"
#include "runtime/math/MathObject.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyConstructorFunction.h"
#include "runtime/reflect/ReflectObject.h"
#include "runtime/vm/VM.h"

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

static const StaticPropertyEntry globalObjectEntries[globalObjectTableEntryCount] = {
    creatorEntry("eval", createEvalProperty),
    creatorEntry("Proxy", createProxyProperty),
    creatorEntry("Reflect", createNamespaceProperty<ReflectObject>),
    creatorEntry("JSON", createNamespaceProperty<JSONObject>),
    creatorEntry("Math", createNamespaceProperty<MathObject>),
    creatorEntry("Atomics", createNamespaceProperty<AtomicsObject>),
    creatorEntry("WebAssembly", createWebAssemblyProperty),
    creatorEntry("console", createConsoleProperty),
};

const StaticPropertyTableData<globalObjectTableEntryCount> globalObjectTable { globalObjectEntries };

} // namespace ZVN
