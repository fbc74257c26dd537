#include "heap/tests/HeapTestSupport.h"
#include "interpreter/CallFrame.h"
#include "ktl/system/FileSystem.h"
#include "ktl/text/CString.h"
#include "runtime/global/ProfilerGlobals.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Symbol.h"
#include "runtime/profiler/SamplingProfiler.h"
#include "runtime/profiler/TypeProfiler.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZVN {
namespace {

using namespace KTL::FileSystem;

// A VM and realm of the test's own: a sampling profiler, once made, stays
// with its VM, so a shared VM would carry it (and its entry service) into
// every later test of the process.
class ProfilerControlsTest : public FreshCollectingVMTest {
protected:
    void SetUp() override
    {
        FreshCollectingVMTest::SetUp();
        m_realm = JSGlobalObject::create(vm());
        heap().protect(reinterpret_cast<JSCell*>(m_realm));
    }
    void TearDown() override
    {
        heap().unprotect(reinterpret_cast<JSCell*>(m_realm));
        FreshCollectingVMTest::TearDown();
    }
    JSGlobalObject* globalObject() { return m_realm; }

    // Calls a host function with up to one argument.
    EncodedJSValue call(EncodedJSValue (*function)(JSGlobalObject*, CallFrame*), std::optional<JSValue> argument = std::nullopt)
    {
        EncodedJSValue registers[CallFrame::firstArgumentSlot + 2] {};
        registers[CallFrame::argumentCountIncludingThisSlot] = argument ? 2 : 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
        if (argument)
            registers[CallFrame::firstArgumentSlot] = JSValue::encode(*argument);
        return function(globalObject(), CallFrame::fromRegisters(registers));
    }

    JSGlobalObject* m_realm { nullptr };
};
using ProfilerControlsDeathTest = ProfilerControlsTest;

// A private temporary folder for the test, as TMPDIR.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* saved = getenv("TMPDIR");
        m_saved = saved ? saved : "";
        m_hadSaved = saved;
        char pattern[] = "/tmp/korvel-profiler-XXXXXX";
        m_path = mkdtemp(pattern);
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~TemporaryFolder()
    {
        for (const std::string& name : entries())
            unlink((m_path + "/" + name).c_str());
        rmdir(m_path.c_str());
        if (m_hadSaved)
            setenv("TMPDIR", m_saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const std::string& path() const { return m_path; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> result;
        DIR* directory = opendir(m_path.c_str());
        while (dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                result.push_back(name);
        }
        closedir(directory);
        return result;
    }

private:
    std::string m_path;
    std::string m_saved;
    bool m_hadSaved;
};

TEST_F(ProfilerControlsTest, TypeProfilerEnablesAreCounted)
{
    VM& vm = this->vm();
    EXPECT_EQ(vm.typeProfiler(), nullptr);
    EXPECT_TRUE(vm.enableTypeProfiler());
    TypeProfiler* profiler = vm.typeProfiler();
    TypeProfilerLog* log = vm.typeProfilerLog();
    ASSERT_NE(profiler, nullptr);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(&log->vm(), &vm);
    EXPECT_EQ(log->capacity(), 50000u);
    EXPECT_EQ(log->current(), log->buffer());
    EXPECT_EQ(log->end(), log->buffer() + 50000);
    EXPECT_EQ(log->buffer()[49999].structureID, 0u);
    EXPECT_EQ(JSValue::encode(log->buffer()[0].value), 0);

    // The second enable keeps what the first made.
    EXPECT_FALSE(vm.enableTypeProfiler());
    EXPECT_EQ(vm.typeProfiler(), profiler);
    EXPECT_EQ(vm.typeProfilerLog(), log);
    EXPECT_FALSE(vm.disableTypeProfiler());
    EXPECT_EQ(vm.typeProfiler(), profiler);
    EXPECT_TRUE(vm.disableTypeProfiler());
    EXPECT_EQ(vm.typeProfiler(), nullptr);
    EXPECT_EQ(vm.typeProfilerLog(), nullptr);

    EXPECT_TRUE(vm.enableControlFlowProfiler());
    EXPECT_FALSE(vm.enableControlFlowProfiler());
    EXPECT_NE(vm.controlFlowProfiler(), nullptr);
    EXPECT_FALSE(vm.disableControlFlowProfiler());
    EXPECT_TRUE(vm.disableControlFlowProfiler());
    EXPECT_EQ(vm.controlFlowProfiler(), nullptr);
}

TEST_F(ProfilerControlsDeathTest, DisablingWhatIsNotEnabledEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_CRASH_REASON(vm().disableTypeProfiler(), 1617);
    EXPECT_CRASH_REASON({
        vm().enableTypeProfiler();
        vm().disableTypeProfiler();
        vm().disableTypeProfiler();
    },
        1617);
}

TEST_F(ProfilerControlsTest, SamplingProfilerIsMadeOnceAndSwitchedUnderItsLock)
{
    VM& vm = this->vm();
    vm.pauseSamplingProfiler();
    SamplingProfiler* profiler = vm.samplingProfiler();
    ASSERT_NE(profiler, nullptr);
    // Pausing first makes a paused profiler that never started.
    EXPECT_TRUE(profiler->isPaused());
    EXPECT_EQ(profiler->startCount(), 0u);
    EXPECT_TRUE(vm.entryServiceFlags() & VM::SamplingProfilerService);
    EXPECT_TRUE(std::isnan(profiler->stopwatch().lastStartTime()));

    // Later enables return the same profiler with its first stopwatch.
    Stopwatch* first = &profiler->stopwatch();
    EXPECT_EQ(&vm.enableSamplingProfiler(Stopwatch::create()), profiler);
    EXPECT_EQ(&profiler->stopwatch(), first);

    call(enableSamplingProfilerHostFunction);
    EXPECT_FALSE(profiler->isPaused());
    EXPECT_EQ(profiler->startCount(), 1u);
    call(disableSamplingProfilerHostFunction);
    EXPECT_TRUE(profiler->isPaused());
    EXPECT_EQ(vm.samplingProfiler(), profiler);
}

TEST_F(ProfilerControlsTest, DumpWritesAPrivateFileInsideTheTemporaryFolderOnly)
{
    TemporaryFolder folder;
    JSValue prefix = JSString::create(vm(), String::fromUTF8("../x/\n"));

    // Without a sampling profiler: no file and no line.
    ASSERT_EQ(vm().samplingProfiler(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(dumpAndClearSamplingProfilerSamplesHostFunction, prefix), JSValue::encode(jsUndefined()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(folder.entries().empty());

    vm().startSamplingProfiler();
    testing::internal::CaptureStderr();
    call(dumpAndClearSamplingProfilerSamplesHostFunction, prefix);
    std::string printed = testing::internal::GetCapturedStderr();

    std::vector<std::string> entries = folder.entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string& name = entries[0];
    EXPECT_EQ(name.rfind("x", 0), 0u) << name;
    for (char c : name) {
        EXPECT_NE(c, '/');
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    }
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    std::string path = folder.path() + "/" + name;
    EXPECT_EQ(printed, "Dumped sampling profiler samples to " + path + "\n");

    struct stat information;
    ASSERT_EQ(lstat(path.c_str(), &information), 0);
    EXPECT_TRUE(S_ISREG(information.st_mode));
    EXPECT_EQ(information.st_mode & 0777, 0600u);
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    EXPECT_EQ(contents.str(), "[]");

    // A missing argument is the empty prefix.
    testing::internal::CaptureStderr();
    call(dumpAndClearSamplingProfilerSamplesHostFunction);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Dumped sampling profiler samples to "), std::string::npos);
    EXPECT_EQ(folder.entries().size(), 2u);
}

TEST_F(ProfilerControlsTest, SignpostsKeepOneIdPerOpenName)
{
    auto text = [&](const char* characters) { return JSValue(JSString::create(vm(), String::fromUTF8(characters))); };
    HashMap<String, uint64_t>& table = globalObject()->signpostTable();
    uint64_t open = openSignposts();

    EXPECT_EQ(call(signpostStartHostFunction, text("signpost a")), JSValue::encode(jsUndefined()));
    ASSERT_TRUE(table.contains("signpost a"_s));
    uint64_t first = table.get("signpost a"_s);
    EXPECT_NE(first, 0u);
    // A second start of an open name keeps its id; another name gets a new one.
    call(signpostStartHostFunction, text("signpost a"));
    EXPECT_EQ(table.get("signpost a"_s), first);
    call(signpostStartHostFunction, text("signpost b"));
    EXPECT_GT(table.get("signpost b"_s), first);
    EXPECT_EQ(openSignposts(), open + 3);

    // A stop forgets the name: a second stop finds nothing and still counts.
    EXPECT_EQ(call(signpostStopHostFunction, text("signpost a")), JSValue::encode(jsUndefined()));
    EXPECT_FALSE(table.contains("signpost a"_s));
    call(signpostStopHostFunction, text("signpost a"));
    call(signpostStopHostFunction, text("signpost b"));
    EXPECT_FALSE(table.contains("signpost b"_s));
    EXPECT_EQ(openSignposts(), open);

    // A name that cannot become a string changes nothing.
    for (auto* function : { signpostStartHostFunction, signpostStopHostFunction }) {
        EXPECT_EQ(call(function, JSValue(Symbol::create(vm()))), JSValue::encode(JSValue()));
        EXPECT_NE(vm().exception(), nullptr);
        vm().clearPendingException();
        EXPECT_EQ(openSignposts(), open);
    }
}

TEST(TemporaryFileTest, PrefixesFromOutsideCannotLeaveTheFolder)
{
    TemporaryFolder folder;
    struct Case {
        std::string prefix;
        std::string kept;
    };
    const Case cases[] = {
        { "../x/\n", "x" },
        { "plain-", "plain-" },
        { "/etc/passwd", "etcpasswd" },
        { "a\\..\\..\\b", "ab" },
        { "....", "" },
        { std::string("nul\0here", 8), "nulhere" },
        { "\x01\x1f\x7f"
          "tab\there",
            "tabhere" },
        { std::string(200, 'p'), std::string(64, 'p') },
    };
    for (const Case& c : cases) {
        String prefix = String::fromUTF8(c.prefix.data(), c.prefix.size());
        auto [path, handle] = openTemporaryFile(StringView(prefix));
        ASSERT_TRUE(isHandleValid(handle)) << c.kept;
        closeFile(handle);
        std::string text = path.utf8().data();
        ASSERT_EQ(text.rfind(folder.path() + "/", 0), 0u) << text;
        std::string name = text.substr(folder.path().size() + 1);
        EXPECT_EQ(name.size(), c.kept.size() + 12) << text;
        EXPECT_EQ(name.substr(0, c.kept.size()), c.kept) << text;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        struct stat information;
        ASSERT_EQ(lstat(text.c_str(), &information), 0);
        EXPECT_EQ(information.st_mode & 0777, 0600u);
        unlink(text.c_str());
    }
}

} // namespace
} // namespace ZVN
