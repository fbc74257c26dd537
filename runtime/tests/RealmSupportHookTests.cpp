#include "ObjectModelTestSupport.h"
#include "runtime/global/RealmSupportHooks.h"

#include <vector>

namespace ZVN {
namespace {

class RealmSupportHooks : public ObjectModelTest { };

struct AppendRecorder {
    std::vector<JSCell*> cells;
    void appendIfUnmarked(JSCell* cell) { cells.push_back(cell); }
};

TEST_F(RealmSupportHooks, StructureIDRecordsSkipZeroAtAnyPosition)
{
    Structure* a = globalObject()->plainObjectStructure();
    Structure* b = globalObject()->nullPrototypeObjectStructure();
    StructureID none[5] {};
    AppendRecorder empty;
    visitStructureIDRecord(empty, none);
    EXPECT_TRUE(empty.cells.empty());

    for (unsigned hole = 0; hole < 5; ++hole) {
        SCOPED_TRACE(hole);
        StructureID record[5];
        for (unsigned i = 0; i < 5; ++i)
            record[i] = i == hole ? StructureID() : (i % 2 ? b : a)->id();
        AppendRecorder recorder;
        visitStructureIDRecord(recorder, record);
        ASSERT_EQ(recorder.cells.size(), 4u);
        unsigned next = 0;
        for (unsigned i = 0; i < 5; ++i) {
            if (i == hole)
                continue;
            EXPECT_EQ(recorder.cells[next++], i % 2 ? b : a);
        }
    }
}

TEST_F(RealmSupportHooks, SampleDumpMessages)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        { "/tmp/samples.json", "Dumped sampling profiler samples to /tmp/samples.json\n" },
        { "/tmp/\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.json", "Dumped sampling profiler samples to /tmp/\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.json\n" },
        { nullptr, "Dumping sampling profiler samples failed to open temporary file\n" },
    };
    for (const Case& c : cases) {
        String path = c.path ? String::fromUTF8(c.path) : String();
        testing::internal::CaptureStderr();
        logSamplingProfilerDump(c.path ? &path : nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

} // namespace
} // namespace ZVN
