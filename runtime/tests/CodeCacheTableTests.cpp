#include "runtime/bytecode/CodeCacheTable.h"
#include "runtime/bytecode/UnlinkedCodeBlock.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZVN {
namespace {

// Counts the table's requests to write out a bytecode cache.
class CountingProvider final : public SourceProvider {
public:
    explicit CountingProvider(String text)
        : m_text(std::move(text))
    {
    }
    StringView source() const final { return m_text; }
    void commitBytecode() const final { ++commits; }
    mutable unsigned commits { 0 };

private:
    String m_text;
};

class CodeCacheTableTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_blockStructure = UnlinkedCodeBlock::createStructure(vm());
    }

    static RefPtr<CountingProvider> provider(const std::string& text)
    {
        return adoptRef(new CountingProvider(String::fromUTF8(text.c_str())));
    }
    // A key over the whole text of a new provider.
    static CodeCacheKey key(const std::string& text, uint32_t flags = 0)
    {
        return CodeCacheKey(SourceCode(provider(text)), String(), flags);
    }
    UnlinkedCodeBlock* block() { return UnlinkedCodeBlock::create(vm(), m_blockStructure); }

    // Adds n distinct keys of the given length, as the cache does after
    // missing each.
    void addKeys(CodeCacheTable& table, unsigned count, unsigned length, const std::string& prefix = "k")
    {
        for (unsigned i = 0; i < count; ++i) {
            std::string text = prefix + std::to_string(i);
            text.resize(length, ' ');
            CodeCacheKey k = key(text);
            ASSERT_EQ(table.lookUpAndAge(k), nullptr);
            table.add(k, block(), table.clock());
        }
    }

    Structure* m_blockStructure { nullptr };
};

TEST_F(CodeCacheTableTest, KeysMatchByTextKindAndOptions)
{
    CodeCacheTable table(vm());
    UnlinkedCodeBlock* cached = block();
    CodeCacheKey first = key("var a = 1;");
    table.add(first, cached, table.clock());
    EXPECT_EQ(table.entryCount(), 1u);
    EXPECT_EQ(table.totalLength(), 10);
    EXPECT_EQ(table.clock(), 10);

    // Another provider with the same text shares the entry.
    EXPECT_EQ(table.lookUpAndAge(key("var a = 1;")), cached);
    // A range of a longer text is the same text.
    CodeCacheKey ranged(SourceCode(provider("xxvar a = 1;"), 2, 12), String(), 0);
    EXPECT_EQ(ranged.source().view(), StringView(String("var a = 1;")));
    EXPECT_EQ(table.lookUpAndAge(key("var a = 2;")), nullptr);
    EXPECT_EQ(table.lookUpAndAge(key("var a = 1;", 1)), nullptr);
    EXPECT_EQ(table.lookUpAndAge(CodeCacheKey(SourceCode(provider("var a = 1;")), String("f"), 0)), nullptr);
    EXPECT_EQ(table.lookUpAndAge(CodeCacheKey(SourceCode(provider("var a = 1;")), String(), 0, 3)), nullptr);
}

TEST_F(CodeCacheTableTest, RemovalOnlyOfTheHeldCell)
{
    CodeCacheTable table(vm());
    RefPtr<CountingProvider> source = provider("let x;");
    CodeCacheKey k(SourceCode(source), String(), 0);
    UnlinkedCodeBlock* cached = block();
    table.add(k, cached, 0);

    table.removeIfHolding(k, block());
    EXPECT_TRUE(table.contains(k));
    table.removeIfHolding(k, nullptr);
    EXPECT_TRUE(table.contains(k));
    EXPECT_EQ(source->commits, 0u);

    table.removeIfHolding(k, cached);
    EXPECT_FALSE(table.contains(k));
    EXPECT_EQ(table.entryCount(), 0u);
    EXPECT_EQ(table.totalLength(), 0);
    // The provider wrote out its bytecode before its block left.
    EXPECT_EQ(source->commits, 1u);
    // Absent keys are ignored.
    table.removeIfHolding(k, cached);

    // A cell that is not an unlinked code block leaves the provider alone.
    JSObject* object = plainObject(jsNull());
    table.add(k, object, 0);
    table.removeIfHolding(k, object);
    EXPECT_EQ(source->commits, 1u);
}

TEST_F(CodeCacheTableTest, The2000thEntryLeadsTheNextCheckToEvictDownTo1999)
{
    CodeCacheTable table(vm());
    addKeys(table, 1999, 8);
    // Below 2000 entries nothing is due before ten seconds have passed.
    EXPECT_EQ(table.entryCount(), 1999u);
    addKeys(table, 1, 8, "last");
    EXPECT_EQ(table.entryCount(), 2000u);
    // The evictions make room even though the capacity has grown past the
    // total length.
    table.maybeEvict();
    EXPECT_EQ(table.entryCount(), 1999u);
    EXPECT_GE(table.capacity(), table.totalLength());
    EXPECT_EQ(table.totalLength(), 1999 * 8);
}

TEST_F(CodeCacheTableTest, APassIsDueAfterTenSecondsOrSixteenMillionCharacters)
{
    CodeCacheTable table(vm());
    addKeys(table, 3, 10);
    table.maybeEvict();
    EXPECT_EQ(table.minimumCapacity(), 0);
    // The last pass long ago.
    table.setTimeOfLastEvictionForTesting(-1000);
    table.maybeEvict();
    EXPECT_EQ(table.minimumCapacity(), 30);

    const struct {
        unsigned length;
        bool due;
    } cases[] = { { 15999999, false }, { 16000000, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CodeCacheTable big(vm());
        big.add(key(std::string(c.length, 'x')), block(), 0);
        big.maybeEvict();
        EXPECT_EQ(big.minimumCapacity(), c.due ? c.length : 0);
    }
}

TEST_F(CodeCacheTableTest, ThePassFirstRaisesTheCapacityToTheGrowthSinceTheLastOne)
{
    CodeCacheTable table(vm());
    addKeys(table, 10, 100);
    EXPECT_EQ(table.capacity(), 0);
    table.evict();
    // 1000 characters came in since the start: nothing is evicted.
    EXPECT_EQ(table.minimumCapacity(), 1000);
    EXPECT_EQ(table.capacity(), 1000);
    EXPECT_EQ(table.entryCount(), 10u);

    // 300 more: the capacity stays at 1000, so the pass evicts down to it.
    addKeys(table, 3, 100, "more");
    table.evict();
    EXPECT_EQ(table.minimumCapacity(), 300);
    EXPECT_EQ(table.capacity(), 1000);
    EXPECT_EQ(table.totalLength(), 1000);
    EXPECT_EQ(table.entryCount(), 10u);

    // Growth is measured from the length the last pass started with (1300):
    // 1500 more is 1200, above the capacity, which grows to it first; the
    // pass then evicts only down to 1200.
    addKeys(table, 15, 100, "burst");
    table.evict();
    EXPECT_EQ(table.minimumCapacity(), 1200);
    EXPECT_EQ(table.capacity(), 1200);
    EXPECT_EQ(table.totalLength(), 1200);
    EXPECT_EQ(table.entryCount(), 12u);
    // A pass with nothing new keeps the capacity.
    table.evict();
    EXPECT_EQ(table.minimumCapacity(), 0);
    EXPECT_EQ(table.capacity(), 1200);
    EXPECT_EQ(table.entryCount(), 12u);
}

TEST_F(CodeCacheTableTest, HitsAdjustTheCapacityByTheEntrysAge)
{
    CodeCacheTable table(vm());
    CodeCacheKey first = key("0123456789");
    table.add(first, block(), table.clock());
    addKeys(table, 5, 10);
    table.evict();
    ASSERT_EQ(table.capacity(), 60);
    ASSERT_EQ(table.clock(), 60);

    // Age 60 is not above the capacity of 60, nor below half of it.
    EXPECT_NE(table.lookUpAndAge(first), nullptr);
    EXPECT_EQ(table.capacity(), 60);
    EXPECT_EQ(table.clock(), 70);
    // Just used: young, the capacity shrinks by 4 x 10, not below the minimum.
    EXPECT_NE(table.lookUpAndAge(first), nullptr);
    EXPECT_EQ(table.capacity(), 60);
    EXPECT_EQ(table.minimumCapacity(), 60);

    // After much newer use (no pass is due yet), an old entry grows the
    // capacity by 128 x 10.
    addKeys(table, 1, 100, "big");
    EXPECT_EQ(table.clock(), 180);
    EXPECT_EQ(table.totalLength(), 160);
    EXPECT_NE(table.lookUpAndAge(first), nullptr);
    EXPECT_EQ(table.capacity(), 60 + 1280);
    EXPECT_EQ(table.entryCount(), 7u);
    // Now young again: shrinks by 40.
    EXPECT_NE(table.lookUpAndAge(first), nullptr);
    EXPECT_EQ(table.capacity(), 60 + 1280 - 40);
}

TEST_F(CodeCacheTableTest, AHitAppliesTheParseRecordOnlyWithTheCodeCacheOption)
{
    Structure* executableStructure = ScriptExecutable::createStructure(vm());
    UnlinkedCodeBlock* cached = block();
    cached->m_codeFeatures = 0x1234;
    cached->m_lexicallyScopedFeatures = 2;
    cached->m_hasCapturedVariables = true;
    cached->m_sourceURLDirective = String("a.js");
    cached->m_sourceMappingURLDirective = String("a.js.map");
    auto record = adoptRef(new SourceProviderRecordData);
    cached->m_providerRecord = { 1, 2, record };

    for (bool useCodeCache : { false, true }) {
        SCOPED_TRACE(useCodeCache);
        Options::useCodeCache() = useCodeCache;
        CodeCacheTable table(vm());
        table.add(key("f();"), cached, 0);
        RefPtr<CountingProvider> source = provider("f();");
        source->setSourceURLDirective(String("old.js"));
        SourceCode code(source);
        ScriptExecutable* executable = ScriptExecutable::create(vm(), executableStructure, code);

        UnlinkedCodeBlock* hit = lookUpCachedCodeBlock(table, CodeCacheKey(code, String(), 0), *executable);
        if (!useCodeCache) {
            EXPECT_EQ(hit, nullptr);
            EXPECT_EQ(source->sourceURLDirective(), String("old.js"));
            EXPECT_TRUE(source->sourceMappingURLDirective().isNull());
            EXPECT_TRUE(source->record().isEmpty());
            EXPECT_EQ(executable->features(), 0);
            continue;
        }
        EXPECT_EQ(hit, cached);
        EXPECT_EQ(executable->features(), 0x1234);
        EXPECT_EQ(executable->lexicallyScopedFeatures(), 2);
        EXPECT_TRUE(executable->hasCapturedVariables());
        EXPECT_EQ(source->sourceURLDirective(), String("a.js"));
        EXPECT_EQ(source->sourceMappingURLDirective(), String("a.js.map"));
        EXPECT_EQ(source->record().data.get(), record.get());

        // A record already present stays; a block without directives keeps
        // the provider's.
        UnlinkedCodeBlock* plain = block();
        plain->m_providerRecord = { 5, 6, nullptr };
        executable->applyCachedParseRecord(code, plain);
        EXPECT_EQ(source->record().first, 1u);
        EXPECT_EQ(source->sourceURLDirective(), String("a.js"));
        EXPECT_FALSE(executable->hasCapturedVariables());
    }
    Options::useCodeCache() = true;
}

} // namespace
} // namespace ZVN
