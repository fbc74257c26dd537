#include "assembler/Probe.h"

#include "assembler/CPUFeatures.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Thread.h"

extern "C" {
void korvelProbeTrampolineAVX();
void korvelProbeTrampolineSSE();
void korvelRunProbe(ZVN::Probe::State*);
}

void korvelRunProbe(ZVN::Probe::State* state)
{
    ZVN::Probe::runProbe(state);
}

namespace ZVN::Probe {

StackView::StackView(StackView&& other)
    : m_savedStackPointer(other.m_savedStackPointer)
    , m_lastPageAddress(std::exchange(other.m_lastPageAddress, 0))
    , m_lastPage(std::exchange(other.m_lastPage, nullptr))
    , m_stackOrigin(other.m_stackOrigin)
    , m_stackEnd(other.m_stackEnd)
    , m_pages(std::exchange(other.m_pages, nullptr))
{
}

StackView::~StackView()
{
    clearPages();
}

void StackView::clearPages()
{
    if (!m_pages)
        return;
    for (auto& entry : *m_pages)
        delete entry.value;
    delete m_pages;
    m_pages = nullptr;
    m_lastPage = nullptr;
    m_lastPageAddress = 0;
}

StackPage* StackView::pageFor(uintptr_t address)
{
    uintptr_t pageAddress = address & ~static_cast<uintptr_t>(StackPage::size - 1);
    if (m_lastPage && m_lastPageAddress == pageAddress)
        return m_lastPage;
    // Only the thread's own stack can be reached through the view.
    RELEASE_ASSERT(address >= reinterpret_cast<uintptr_t>(m_stackEnd) && address < reinterpret_cast<uintptr_t>(m_stackOrigin));
    if (!m_pages)
        m_pages = new KTL::HashMap<uint64_t, StackPage*>;
    auto result = m_pages->add(pageAddress, nullptr);
    if (result.isNewEntry) {
        auto* page = new StackPage;
        page->address = pageAddress;
        memcpy(page->bytes, reinterpret_cast<const void*>(pageAddress), StackPage::size);
        result.iterator->value = page;
    }
    m_lastPageAddress = pageAddress;
    m_lastPage = result.iterator->value;
    return m_lastPage;
}

void StackView::copyOut(uintptr_t address, void* to, size_t size)
{
    auto* out = static_cast<uint8_t*>(to);
    while (size) {
        StackPage* page = pageFor(address);
        size_t offset = address - page->address;
        size_t length = std::min(size, StackPage::size - offset);
        memcpy(out, page->bytes + offset, length);
        out += length;
        address += length;
        size -= length;
    }
}

void StackView::copyIn(uintptr_t address, const void* from, size_t size)
{
    auto* in = static_cast<const uint8_t*>(from);
    while (size) {
        StackPage* page = pageFor(address);
        size_t offset = address - page->address;
        size_t length = std::min(size, StackPage::size - offset);
        memcpy(page->bytes + offset, in, length);
        size_t firstChunk = offset / StackPage::chunkSize;
        size_t lastChunk = (offset + length - 1) / StackPage::chunkSize;
        for (size_t chunk = firstChunk; chunk <= lastChunk; ++chunk)
            page->dirtyMask |= uint64_t(1) << chunk;
        in += length;
        address += length;
        size -= length;
    }
}

bool StackView::hasWrites() const
{
    if (!m_pages)
        return false;
    for (auto& entry : *m_pages) {
        if (entry.value->dirtyMask)
            return true;
    }
    return false;
}

uintptr_t StackView::lowestWrittenAddress() const
{
    uintptr_t lowest = UINTPTR_MAX;
    if (!m_pages)
        return lowest;
    for (auto& entry : *m_pages) {
        StackPage* page = entry.value;
        if (!page->dirtyMask)
            continue;
        uintptr_t address = page->address + StackPage::chunkSize * static_cast<unsigned>(__builtin_ctzll(page->dirtyMask));
        lowest = std::min(lowest, address);
    }
    return lowest;
}

void StackView::flushWrites()
{
    if (m_pages) {
        for (auto& entry : *m_pages) {
            StackPage* page = entry.value;
            uint64_t mask = page->dirtyMask;
            while (mask) {
                unsigned first = static_cast<unsigned>(__builtin_ctzll(mask));
                unsigned end = first;
                while (end < 64 && (mask & (uint64_t(1) << end)))
                    ++end;
                size_t offset = first * StackPage::chunkSize;
                memcpy(reinterpret_cast<void*>(page->address + offset), page->bytes + offset, (end - first) * StackPage::chunkSize);
                mask &= end < 64 ? ~((uint64_t(1) << end) - 1) : 0;
            }
            page->dirtyMask = 0;
        }
    }
    clearPages();
}

void callProbeFunctor(Context* context)
{
    auto* holder = static_cast<FunctorHolder*>(context->argument());
    holder->functor->run(*context);
}

void runProbe(State* state)
{
    KTL::Thread& thread = KTL::Thread::current();
    state->initializeStackFunction = nullptr;
    state->initializeStackArgument = nullptr;
    Context context(*state, StackView(thread.stackOrigin(), thread.stackEnd()));
    state->probeFunction(&context);

    StackView& stack = context.stack();
    if (!stack.hasWrites())
        return;
    uint64_t& rsp = state->gprs[static_cast<unsigned>(GPR::rsp)];
    stack.setSavedStackPointer(rsp);
    rsp = std::min<uint64_t>(rsp, stack.lowestWrittenAddress());
    state->initializeStackFunction = flushProbeStackWrites;
    state->initializeStackArgument = new StackView(std::move(stack));
}

void flushProbeStackWrites(State* state)
{
    auto* stack = static_cast<StackView*>(state->initializeStackArgument);
    stack->flushWrites();
    state->gprs[static_cast<unsigned>(GPR::rsp)] = stack->savedStackPointer();
    delete stack;
    state->initializeStackArgument = nullptr;
}

} // namespace ZVN::Probe

namespace ZVN {

void MacroAssembler::probe(void (*function)(Probe::Context*), void* argument)
{
    // With the return address, the four pushes leave 40 bytes on the code's
    // stack: the room of the trampoline's exit frame.
    push(X86Registers::rax);
    push(X86Registers::rax);
    move(TrustedImm64(reinterpret_cast<int64_t>(Probe::trampoline())), X86Registers::rax);
    push(X86Registers::rdx);
    move(TrustedImm64(reinterpret_cast<int64_t>(function)), X86Registers::rdx);
    push(X86Registers::rbx);
    move(TrustedImm64(reinterpret_cast<int64_t>(argument)), X86Registers::rbx);
    m_assembler.call_r(X86Registers::rax);
}

} // namespace ZVN

namespace ZVN::Probe {

void* trampolineAVX() { return reinterpret_cast<void*>(&korvelProbeTrampolineAVX); }
void* trampolineSSE() { return reinterpret_cast<void*>(&korvelProbeTrampolineSSE); }

void* trampoline()
{
    return CPUFeatures::supportsAVX() ? trampolineAVX() : trampolineSSE();
}

} // namespace ZVN::Probe
