#include "runtime/vm/VM.h"

#include "heap/StructureHeap.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/threading/AtomStringTableScope.h"
#include "ktl/threading/RunLoop.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"
#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/JSPromiseReaction.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/PerOwnerDataRegistry.h"

#include <mutex>

namespace ZVN {

// What the engine's one-time initialisation does before the first VM, as far
// as the object model needs it: options (unless already initialised), then
// the structure region.
static void initializeForFirstVM()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!Options::sizeClassProgression())
            Options::initialize();
        if (!g_config.structureHeapBase)
            reserveStructureHeap();
    });
}

// The soft stack limit leaves this much of the creating thread's stack for
// runtime code below it.
static constexpr uintptr_t stackLimitAllowance = 256 * 1024;

VM::VM()
    : m_apiLock(ApiLock::create(this))
    , m_atomStringTable(&atomStringTableOfCurrentThread())
    , m_runLoop(&RunLoop::current())
{
    int stackMarker;
    uintptr_t here = reinterpret_cast<uintptr_t>(&stackMarker);
    m_softStackLimit = reinterpret_cast<void*>(here > stackLimitAllowance ? here - stackLimitAllowance : 0);

    structureStructure = Structure::createStructureStructure(*this);
    structureRareDataStructure = StructureRareData::createStructure(*this, nullptr, jsNull());
    stringStructure = JSString::createStructure(*this, nullptr, jsNull());
    exceptionStructure = Exception::createStructure(*this);
    symbolStructure = Symbol::createStructure(*this);
    heapBigIntStructure = JSBigInt::createStructure(*this);
    heapBigIntConstantZero = JSBigInt::createZero(*this);
    propertyTableStructure = PropertyTable::createStructure(*this);
    structureChainStructure = StructureChain::createStructure(*this);
    cellButterflyStructure = JSCellButterfly::createStructure(*this);
    sparseArrayValueMapStructure = SparseArrayValueMap::createStructure(*this);
    polyProtoName = KTL::SymbolStringImpl::createPrivate(*String::fromUTF8("PolyProto").impl());
    smallStrings.initializeCommonStrings(*this);
    propertyNames = std::make_unique<CommonIdentifiers>(*this);
    slimPromiseReactionStructure = JSSlimPromiseReaction::createStructure(*this, nullptr, jsNull());
    fullPromiseReactionStructure = JSFullPromiseReaction::createStructure(*this, nullptr, jsNull());
    microtaskDispatcherStructure = JSMicrotaskDispatcher::createStructure(*this);
    microtaskQueue = std::make_unique<MicrotaskRunQueue>();
    terminationException = Exception::create(*this, smallStrings.emptyString());
    propertyNameEnumeratorStructure = JSPropertyNameEnumerator::createStructure(*this);
}

std::unique_ptr<VM> VM::create()
{
    initializeForFirstVM();
    return std::unique_ptr<VM>(new VM());
}

VM::~VM()
{
    if (hasPerOwnerData)
        PerOwnerDataRegistry::singleton().removeAll(this);
    m_apiLock->willDestroyVM(this);
}

JSPropertyNameEnumerator* VM::emptyPropertyNameEnumerator()
{
    if (!m_emptyPropertyNameEnumerator) {
        PropertyNameArray noNames(*this, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
        m_emptyPropertyNameEnumerator = JSPropertyNameEnumerator::create(*this, nullptr, 0, 0, noNames);
    }
    return m_emptyPropertyNameEnumerator;
}

void VM::throwException(JSGlobalObject*, Exception* exception)
{
    m_exception = exception;
    m_traps.setTrapBit(VMTraps::ExceptionTrap);
}

Exception* VM::throwException(JSGlobalObject* globalObject, JSValue thrown)
{
    Exception* exception = nullptr;
    if (thrown.isCell() && thrown.asCell()->inherits(Exception::info()))
        exception = static_cast<Exception*>(thrown.asCell());
    else
        exception = Exception::create(*this, thrown);
    throwException(globalObject, exception);
    return exception;
}

void VM::clearPendingException()
{
    m_exception = nullptr;
    m_traps.clearTrapBit(VMTraps::ExceptionTrap);
}

} // namespace ZVN
