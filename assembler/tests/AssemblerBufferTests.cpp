#include "AssemblerTestSupport.h"

#include "ktl/core/Config.h"

#include <gtest/gtest.h>

namespace ZVN {
namespace {

using namespace X86Registers;

void emitBytes(MacroAssembler& masm, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        masm.nop();
}

struct ScopedCacheOptions {
    ScopedCacheOptions(bool useLimit, size_t dataLimit, unsigned bufferLimit)
        : m_useLimit(g_config.options.useCachedAssemblerDataCapacityLimit)
        , m_dataLimit(g_config.options.maximumCachedAssemblerDataCapacity)
        , m_bufferLimit(g_config.options.maximumCachedAssemblerBufferSize)
    {
        g_config.options.useCachedAssemblerDataCapacityLimit = useLimit;
        g_config.options.maximumCachedAssemblerDataCapacity = dataLimit;
        g_config.options.maximumCachedAssemblerBufferSize = bufferLimit;
    }
    ~ScopedCacheOptions()
    {
        g_config.options.useCachedAssemblerDataCapacityLimit = m_useLimit;
        g_config.options.maximumCachedAssemblerDataCapacity = m_dataLimit;
        g_config.options.maximumCachedAssemblerBufferSize = m_bufferLimit;
    }
    bool m_useLimit;
    size_t m_dataLimit;
    unsigned m_bufferLimit;
};

TEST(AssemblerBuffer, GrowsByHalfAndKeepsTheBytes)
{
    onFreshThread([] {
        MacroAssembler masm;
        EXPECT_EQ(masm.assembler().buffer().capacity(), 128u);
        EXPECT_TRUE(masm.assembler().buffer().isInline());
        // 112 bytes plus a 16-byte reservation still fit; one more does not.
        emitBytes(masm, 112);
        masm.nop();
        EXPECT_EQ(masm.assembler().buffer().capacity(), 128u);
        masm.nop();
        EXPECT_EQ(masm.assembler().buffer().capacity(), 192u);
        EXPECT_FALSE(masm.assembler().buffer().isInline());
        EXPECT_EQ(masm.codeSize(), 114u);
        for (uint32_t i = 0; i < masm.codeSize(); ++i)
            ASSERT_EQ(masm.codeBytes()[i], 0x90) << i;

        uint32_t expected[] = { 288, 432, 648, 972, 1458, 2187, 3280, 4920 };
        for (uint32_t capacity : expected) {
            emitBytes(masm, masm.assembler().buffer().capacity() - masm.codeSize() - 14);
            EXPECT_EQ(masm.assembler().buffer().capacity(), capacity);
        }
    });
}

TEST(AssemblerBuffer, ThreadCacheHandsStorageToTheNextBuffer)
{
    onFreshThread([] {
        {
            MacroAssembler empty;
        }
        EXPECT_EQ(AssemblerBuffer::cachedCapacityForTesting(), 128u);
        {
            MacroAssembler masm;
            emitBytes(masm, 4000);
            EXPECT_EQ(masm.assembler().buffer().capacity(), 4920u);
        }
        EXPECT_EQ(AssemblerBuffer::cachedCapacityForTesting(), 4920u);
        {
            MacroAssembler masm;
            EXPECT_EQ(masm.assembler().buffer().capacity(), 4920u);
            EXPECT_EQ(masm.codeSize(), 0u);
            EXPECT_EQ(AssemblerBuffer::cachedCapacityForTesting(), 128u);
            // A smaller buffer ending meanwhile does not replace a larger one.
            {
                MacroAssembler small;
                emitBytes(small, 200);
            }
            EXPECT_EQ(AssemblerBuffer::cachedCapacityForTesting(), 288u);
        }
        EXPECT_EQ(AssemblerBuffer::cachedCapacityForTesting(), 4920u);
    });
}

TEST(AssemblerBuffer, CacheLimits)
{
    struct Case {
        const char* what;
        bool useLimit;
        size_t dataLimit;
        unsigned bufferLimit;
        uint32_t cachedAfterwards;
    } cases[] = {
        { "a limit equal to the capacity still caches", false, 4194304, 432, 432 },
        { "a limit one below the capacity frees", false, 4194304, 431, 128 },
        { "0 caches any size", false, 4194304, 0, 432 },
        { "the data-capacity limit, when on, frees larger storage", true, 431, 0, 128 },
        { "the data-capacity limit at the capacity caches", true, 432, 0, 432 },
        { "the data-capacity limit off is ignored", false, 100, 0, 432 },
    };
    for (auto& test : cases) {
        ScopedCacheOptions options(test.useLimit, test.dataLimit, test.bufferLimit);
        onFreshThread([&] {
            {
                MacroAssembler masm;
                emitBytes(masm, 300);
                ASSERT_EQ(masm.assembler().buffer().capacity(), 432u);
            }
            EXPECT_EQ(AssemblerBuffer::cachedCapacityForTesting(), test.cachedAfterwards) << test.what;
        });
    }
}

TEST(AssemblerBuffer, FillNops)
{
    struct Case {
        uint32_t count;
        const char* bytes;
    } cases[] = {
        { 0, "" },
        { 1, "90" },
        { 3, "0F 1F 00" },
        { 5, "0F 1F 44 00 08" },
        { 7, "0F 1F 80 00 02 00 00" },
        { 10, "66 2E 0F 1F 84 00 00 02 00 00" },
        { 11, "66 66 2E 0F 1F 84 00 00 02 00 00" },
        { 15, "66 66 66 66 66 66 2E 0F 1F 84 00 00 02 00 00" },
        { 16, "66 66 66 66 66 66 2E 0F 1F 84 00 00 02 00 00 90" },
        { 19, "66 66 66 66 66 66 2E 0F 1F 84 00 00 02 00 00 0F 1F 40 08" },
    };
    for (bool fuzz : { false, true }) {
        bool saved = g_config.options.fuzzAtomicJITMemcpy;
        g_config.options.fuzzAtomicJITMemcpy = fuzz;
        for (auto& test : cases)
            EXPECT_EQ(bytesOf([&](MacroAssembler& masm) { masm.fillNops(test.count); }), test.bytes) << test.count << " fuzz " << fuzz;
        g_config.options.fuzzAtomicJITMemcpy = saved;
    }
    // A large fill grows the buffer first and writes exactly the count.
    MacroAssembler masm;
    masm.fillNops(1000);
    EXPECT_EQ(masm.codeSize(), 1000u);
}

TEST(AssemblerLabels, WatchpointPadding)
{
    MacroAssembler masm;
    emitBytes(masm, 100);
    EXPECT_EQ(masm.labelForWatchpoint().offset(), 100u);
    emitBytes(masm, 2);
    EXPECT_EQ(masm.label().offset(), 105u);
    EXPECT_EQ(hexBytes(masm, 100), "90 90 90 90 90");
    // Past the region, labels pad nothing.
    EXPECT_EQ(masm.label().offset(), 105u);
    EXPECT_EQ(masm.codeSize(), 105u);

    MacroAssembler again;
    emitBytes(again, 100);
    again.labelForWatchpoint();
    // A second watchpoint label at the same offset pads nothing.
    EXPECT_EQ(again.labelForWatchpoint().offset(), 100u);
    EXPECT_EQ(again.codeSize(), 100u);
    again.nop();
    // A watchpoint label inside the region pads to its end first.
    EXPECT_EQ(again.labelForWatchpoint().offset(), 105u);
    EXPECT_EQ(again.tailOfLastWatchpointOffset(), 110);
}

TEST(AssemblerLabels, NoPaddingBeforeTheFirstWatchpoint)
{
    MacroAssembler masm;
    EXPECT_EQ(masm.tailOfLastWatchpointOffset(), INT32_MIN);
    EXPECT_EQ(masm.assembler().lastWatchpointOffset(), INT32_MIN);
    EXPECT_EQ(masm.label().offset(), 0u);
    EXPECT_EQ(masm.codeSize(), 0u);
}

TEST(AssemblerLabels, JumpsLinkRelativeToTheirEnd)
{
    MacroAssembler masm;
    MacroAssembler::Label top = masm.label();
    masm.jump().linkTo(top, &masm);
    EXPECT_EQ(hexBytes(masm), "E9 FB FF FF FF");

    MacroAssembler forward;
    MacroAssembler::Jump jump = forward.branch32(MacroAssembler::Equal, rax, rcx);
    forward.nop();
    jump.link(&forward);
    EXPECT_EQ(hexBytes(forward), "39 C8 0F 84 01 00 00 00 90");

    // Linking pads a patchable region first and lands after it.
    MacroAssembler padded;
    padded.labelForWatchpoint();
    MacroAssembler::Jump early = padded.jump();
    padded.labelForWatchpoint();
    early.link(&padded);
    EXPECT_EQ(padded.codeSize(), 10u);
    EXPECT_EQ(hexBytes(padded), "E9 05 00 00 00 90 90 90 90 90");
}

TEST(AssemblerLabels, JumpListIgnoresUnsetJumpsAndLinksAll)
{
    MacroAssembler masm;
    MacroAssembler::JumpList list;
    list.append(MacroAssembler::Jump());
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 20; ++i)
        list.append(masm.jump());
    EXPECT_EQ(list.size(), 20u);
    list.link(&masm);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(masm.assembler().buffer().int32At(5 * i + 1), 5 * (19 - i)) << i;
}

TEST(AssemblerLabels, CallsAndLinkTasks)
{
    MacroAssembler masm;
    masm.nop();
    MacroAssembler::Call linkable = masm.call();
    EXPECT_EQ(linkable.offset(), 14u);
    EXPECT_EQ(linkable.flags(), MacroAssembler::Call::Linkable);
    EXPECT_EQ(hexBytes(masm, 1), "49 BB 00 00 00 00 00 00 00 00 41 FF D3");
    EXPECT_TRUE(masm.linkTasks().isEmpty());

    uint8_t target[1];
    MacroAssembler::Call nearCall = masm.nearCall(target);
    EXPECT_EQ(nearCall.flags(), MacroAssembler::Call::LinkableNear);
    MacroAssembler::Jump jump = masm.jump(target);
    ASSERT_EQ(masm.linkTasks().size(), 2u);
    auto* callTask = static_cast<FixedTargetLinkTask*>(masm.linkTasks()[0].get());
    auto* jumpTask = static_cast<FixedTargetLinkTask*>(masm.linkTasks()[1].get());
    EXPECT_EQ(callTask->offset(), nearCall.offset());
    EXPECT_EQ(callTask->callFlags(), 3u);
    EXPECT_EQ(jumpTask->offset(), jump.offset());
    EXPECT_EQ(jumpTask->target(), target);

    // Applied to a copy of the code, each writes target − (copy + offset).
    uint8_t code[64] = {};
    memcpy(code, masm.codeBytes(), masm.codeSize());
    jumpTask->apply(code);
    int32_t displacement;
    memcpy(&displacement, code + jump.offset() - 4, 4);
    EXPECT_EQ(reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(code + jump.offset()), displacement);

    // A linkable call through r11 gets the 64-bit target in its immediate.
    FixedTargetLinkTask farCall(FixedTargetLinkTask::Kind::NearCall, linkable.offset(), MacroAssembler::Call::Linkable, target);
    farCall.apply(code);
    uint64_t immediate;
    memcpy(&immediate, code + linkable.offset() - 11, 8);
    EXPECT_EQ(immediate, reinterpret_cast<uintptr_t>(target));
}

TEST(AssemblerLabels, LinkTasksAreReleasedWithTheAssemblerLateOnesFirst)
{
    struct RecordingTask final : LinkTask {
        RecordingTask(std::string& log, char name)
            : log(log)
            , name(name)
        { }
        ~RecordingTask() override { log += name; }
        void run(LinkBuffer&) override { }
        std::string& log;
        char name;
    };
    std::string log;
    RefPtr<LinkTask> kept;
    {
        MacroAssembler masm;
        masm.addLinkTask(KTL::adoptRef(new RecordingTask(log, 'a')));
        kept = KTL::adoptRef(new RecordingTask(log, 'k'));
        masm.addLinkTask(kept);
        masm.addLateLinkTask(KTL::adoptRef(new RecordingTask(log, 'l')));
        EXPECT_EQ(kept->refCount(), 2u);
    }
    EXPECT_EQ(log, "la");
    EXPECT_EQ(kept->refCount(), 1u);
    kept = nullptr;
    EXPECT_EQ(log, "lak");
}

TEST(AssemblerComments, RecordedOnlyWithDisassemblySupport)
{
    bool saved = g_config.options.needDisassemblySupport;
    g_config.options.needDisassemblySupport = false;
    {
        MacroAssembler masm;
        masm.comment("ignored");
        EXPECT_TRUE(masm.comments().isEmpty());
    }
    g_config.options.needDisassemblySupport = true;
    {
        MacroAssembler masm;
        masm.nop();
        masm.comment("after one byte");
        ASSERT_EQ(masm.comments().size(), 1u);
        EXPECT_EQ(masm.comments()[0].offset, 1u);
        EXPECT_EQ(masm.comments()[0].text, KTL::String("after one byte"));
    }
    g_config.options.needDisassemblySupport = saved;
}

} // namespace
} // namespace ZVN
