#include "runtime/promise/JSMicrotaskDispatcher.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/Structure.h"
#include "runtime/promise/Microtask.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSMicrotaskDispatcher::s_info = ZVN_CLASS_INFO("JSMicrotaskDispatcher", nullptr, nullptr, cellTypeRange(JSMicrotaskDispatcherType, JSMicrotaskDispatcherType), JSMicrotaskDispatcher);

template<typename Visitor>
void JSMicrotaskDispatcher::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(static_cast<JSMicrotaskDispatcher*>(cell)->m_realm));
}

ZVN_DEFINE_MARK_CHILDREN(JSMicrotaskDispatcher, JSCell)

MicrotaskDispatcher::~MicrotaskDispatcher() = default;

Ref<DebuggerMicrotaskDispatcher> DebuggerMicrotaskDispatcher::create()
{
    return adoptRef(*new DebuggerMicrotaskDispatcher);
}

uint8_t DebuggerMicrotaskDispatcher::run(const QueuedTask& task)
{
    JSGlobalObject* realm = task.taskRealm();
    VM& vm = realm->vm();
    runMicrotaskJob(realm, vm, task.jobKind(), task.secondJobByte(), task.arguments(), nullptr);
    reportMicrotaskException(realm, vm);
    return ran;
}

JSMicrotaskDispatcher::JSMicrotaskDispatcher(VM& vm, JSGlobalObject* realm, Ref<MicrotaskDispatcher>&& dispatcher)
    : JSCell(vm, vm.microtaskDispatcherStructure)
    , m_dispatcher(std::move(dispatcher))
    , m_realm(realm)
{
}

JSMicrotaskDispatcher* JSMicrotaskDispatcher::create(VM& vm, JSGlobalObject* realm, Ref<MicrotaskDispatcher>&& dispatcher)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSMicrotaskDispatcher, JSMicrotaskDispatcher>();
    return new (memory) JSMicrotaskDispatcher(vm, realm, std::move(dispatcher));
}

Structure* JSMicrotaskDispatcher::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(JSMicrotaskDispatcherType), info(), NonArray, 0);
}

void JSMicrotaskDispatcher::destroy(JSCell* cell)
{
    static_cast<JSMicrotaskDispatcher*>(cell)->~JSMicrotaskDispatcher();
}

} // namespace ZVN
