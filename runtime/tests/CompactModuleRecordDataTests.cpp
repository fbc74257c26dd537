#include "ObjectModelTestSupport.h"

#include "heap/tests/HeapTestSupport.h"
#include "runtime/module/CompactModuleRecordData.h"

#include <algorithm>
#include <vector>

namespace ZVN {
namespace {

// Encoded identifiers are indices into a list of texts; the decoder counts
// what it is asked.
class TestDecoder final : public CachedIdentifierDecoder {
public:
    explicit TestDecoder(std::vector<std::string> texts)
        : m_texts(std::move(texts))
    {
    }

    RefPtr<StringImpl> decode(VM&, EncodedIdentifier encoded) final
    {
        ++decodeCount;
        String string(m_texts.at(encoded).c_str());
        return string.impl();
    }

    bool equals(EncodedIdentifier encoded, const StringImpl& string) final
    {
        ++equalsCount;
        return String(const_cast<StringImpl*>(&string)) == String(m_texts.at(encoded).c_str());
    }

    unsigned decodeCount { 0 };
    unsigned equalsCount { 0 };

private:
    std::vector<std::string> m_texts;
};

class CompactModuleRecords : public ObjectModelTest {
protected:
    using Entry = CompactModuleRecordData::Entry;
    using ModuleRecord = CompactModuleRecordData::ModuleRecord;

    static Entry entry(int32_t identifier, const char* text, int32_t tag)
    {
        Entry result {};
        result.identifierIndex = identifier;
        result.hash = String(text).impl()->hash();
        result.data[0] = tag;
        return result;
    }

    Ref<CompactModuleRecordData> table(std::vector<std::string> texts, Vector<Entry>&& entries = {}, Vector<Entry>&& second = {},
        Vector<ModuleRecord>&& modules = {})
    {
        Vector<EncodedIdentifier> identifiers;
        for (size_t i = 0; i < texts.size(); ++i)
            identifiers.append(i);
        auto decoder = adoptRef(*new TestDecoder(std::move(texts)));
        m_decoder = &decoder.get();
        return CompactModuleRecordData::create(vm(), std::move(decoder), std::move(identifiers), std::move(entries), std::move(second), std::move(modules));
    }

    TestDecoder* m_decoder { nullptr };
};

TEST_F(CompactModuleRecords, TheTwoFixedIndicesNeverTouchTheDecodedVector)
{
    auto data = table({ "a", "b" });
    EXPECT_EQ(data->identifierAt(-1).impl(), vm().propertyNames->privateStarDefault.impl());
    EXPECT_EQ(data->identifierAt(-2).impl(), vm().propertyNames->privateStarNamespace.impl());
    EXPECT_FALSE(data->hasDecodedVectorForTesting());
    EXPECT_EQ(m_decoder->decodeCount, 0u);
    EXPECT_FALSE(data->identifierEquals(-1, vm().propertyNames->privateStarDefault.impl()));
}

TEST_F(CompactModuleRecords, IdentifiersAreDecodedOnceOnFirstUse)
{
    auto data = table({ "alpha", "beta" });
    StringImpl* beta = data->identifierAt(1).impl();
    EXPECT_EQ(String(beta), String("beta"));
    EXPECT_TRUE(data->hasDecodedVectorForTesting());
    EXPECT_FALSE(data->isDecodedForTesting(0));
    EXPECT_EQ(data->identifierAt(1).impl(), beta);
    EXPECT_EQ(m_decoder->decodeCount, 1u);
    EXPECT_DEATH(data->identifierAt(2), "");
    EXPECT_DEATH(data->identifierAt(-3), "");
}

TEST_F(CompactModuleRecords, AMatchFoundByTheDecoderFillsTheSlotWithThatVeryString)
{
    auto data = table({ "alpha", "beta" });
    String alpha("alpha");
    String otherAlpha("alpha");
    EXPECT_FALSE(data->identifierEquals(1, alpha.impl()));
    EXPECT_FALSE(data->isDecodedForTesting(1));

    EXPECT_TRUE(data->identifierEquals(0, alpha.impl()));
    EXPECT_TRUE(data->isDecodedForTesting(0));
    EXPECT_EQ(data->identifierAt(0).impl(), alpha.impl());
    EXPECT_EQ(m_decoder->decodeCount, 0u);
    // Once decoded, only that very body matches; the decoder is not asked again.
    unsigned asked = m_decoder->equalsCount;
    EXPECT_TRUE(data->identifierEquals(0, alpha.impl()));
    EXPECT_FALSE(data->identifierEquals(0, otherAlpha.impl()));
    EXPECT_EQ(m_decoder->equalsCount, asked);

    EXPECT_FALSE(data->identifierEquals(2, alpha.impl()));
    EXPECT_FALSE(data->identifierEquals(0, vm().propertyNames->symbolIterator.impl()));
}

TEST_F(CompactModuleRecords, ASortedRangeAnswersTheFirstMatchOfARunOfEqualHashes)
{
    // Identifiers 1 and 2 are both "c"; identifier 3 is "d" carrying the hash
    // of "c", so the run of that hash starts with an entry that does not match.
    Vector<Entry> entries { entry(0, "a", 1), entry(3, "c", 2), entry(1, "c", 3), entry(2, "c", 4), entry(4, "e", 5) };
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    Vector<Entry> unsortedEntries { entry(2, "c", 6), entry(1, "c", 7), entry(0, "a", 8) };
    Vector<ModuleRecord> modules {
        { { 0, 5, true }, { 0, 3, false } },
        { { 0, 0, true }, { 1, 1, false } },
    };
    auto data = table({ "a", "c", "c", "d", "e" }, std::move(entries), std::move(unsortedEntries), std::move(modules));

    String c("c");
    const Entry* found = data->findEntry(0, c.impl());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data[0], 3);
    String e("e");
    ASSERT_TRUE(data->findEntry(0, e.impl()));
    EXPECT_EQ(data->findEntry(0, e.impl())->data[0], 5);
    String a("a");
    ASSERT_TRUE(data->findEntry(0, a.impl()));
    String missing("zz");
    EXPECT_EQ(data->findEntry(0, missing.impl()), nullptr);
    EXPECT_EQ(data->findEntry(1, c.impl()), nullptr);
    EXPECT_EQ(data->findEntry(0, vm().propertyNames->symbolIterator.impl()), nullptr);

    // An unsorted range is scanned in order. Identifier 1 now holds the body
    // of c, so another body with the same text no longer matches it.
    String c2("c");
    ASSERT_TRUE(data->findSecondEntry(0, c2.impl()));
    EXPECT_EQ(data->findSecondEntry(0, c2.impl())->data[0], 6);
    EXPECT_EQ(data->findSecondEntry(1, c2.impl()), nullptr);
    ASSERT_TRUE(data->findSecondEntry(1, c.impl()));
    EXPECT_EQ(data->findSecondEntry(1, c.impl())->data[0], 7);
    EXPECT_EQ(data->findSecondEntry(1, a.impl()), nullptr);
}

TEST_F(CompactModuleRecords, DestroyingATableThatOthersStillReferenceEndsTheProcess)
{
    EXPECT_CRASH_REASON({
        auto data = table({ "a" });
        CompactModuleRecordData* raw = &data.get();
        raw->ref();
        delete raw;
    },
        52);
}

} // namespace
} // namespace ZVN
