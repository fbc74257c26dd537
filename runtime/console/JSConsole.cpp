#include "runtime/console/JSConsole.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSConsole::s_info = ZVN_CLASS_INFO("console", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSConsole);

static constexpr NamespaceFunction consoleMethods[] = {
    { "debug", 0 },
    { "error", 0 },
    { "log", 0 },
    { "info", 0 },
    { "warn", 0 },
    { "clear", 0 },
    { "dir", 0 },
    { "dirxml", 0 },
    { "table", 0 },
    { "trace", 0 },
    { "assert", 0 },
    { "count", 0 },
    { "countReset", 0 },
    { "profile", 0 },
    { "profileEnd", 0 },
    { "time", 0 },
    { "timeLog", 0 },
    { "timeEnd", 0 },
    { "timeStamp", 0 },
    { "takeHeapSnapshot", 0 },
    { "group", 0 },
    { "groupCollapsed", 0 },
    { "groupEnd", 0 },
    { "record", 0 },
    { "recordEnd", 0 },
    { "screenshot", 0 },
};

// Without a console sink a method does nothing, not even converting its
// arguments.
static EncodedJSValue consoleMethodWithoutSink(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

Structure* JSConsole::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), 0);
}

JSConsole* JSConsole::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell<JSConsole>(vm)) JSConsole(vm, structure);
}

void JSConsole::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putNamespaceFunctions(vm, globalObject, this, consoleMethods, consoleMethodWithoutSink, 0);
    putToStringTag(vm, this, "console");
}

} // namespace ZVN
