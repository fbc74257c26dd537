#include "StructureTestSupport.h"

#include "ktl/threading/Thread.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/TransitionKind.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace ZVN {
namespace {

class StructureQueries : public StructureTest {
protected:
    static std::string entriesText(const Vector<PropertyMapEntry>& entries, bool sorted = false)
    {
        std::vector<std::string> parts;
        for (const PropertyMapEntry& entry : entries) {
            CString name = String(entry.key).utf8();
            parts.push_back(std::string(name.data(), name.length()) + ":" + std::to_string(entry.offset) + "/" + std::to_string(entry.attributes) + " ");
        }
        // The order depends on which structure of the chain holds the table.
        if (sorted)
            std::sort(parts.begin(), parts.end());
        std::string text;
        for (const std::string& part : parts)
            text += part;
        return text;
    }
};

TEST_F(StructureQueries, HistoryAnswersBeforeTheAncestorTable)
{
    Structure* withA = add(fresh(), "a");
    unsigned attributes = 0;
    // Give the ancestor its own table listing "a", then delete "a" after it.
    ASSERT_NE(withA->ensurePropertyTableIfNotEmpty(vm()), nullptr);
    withA->setFlag(StructureFlag::PropertyTablePinned, true);
    PropertyOffset offset;
    Structure* withoutA = Structure::removePropertyTransition(vm(), withA, key("a"), offset);
    withoutA->setPropertyTable(vm(), nullptr);
    EXPECT_EQ(withoutA->getConcurrently(key("a").impl(), attributes), invalidOffset);
    EXPECT_EQ(withA->getConcurrently(key("a").impl(), attributes), 0);

    Structure* ab = add(add(fresh(), "a"), "b");
    Structure* changed = Structure::attributeChangeTransition(vm(), ab, key("a"), PropertyAttribute::DontEnum);
    Structure* changedAgain = Structure::attributeChangeTransition(vm(), changed, key("a"), PropertyAttribute::ReadOnly);
    Structure* withC = add(changedAgain, "c");
    // Drop the newest table so that the answers come from the history.
    withC->setPropertyTable(vm(), nullptr);
    EXPECT_EQ(withC->getConcurrently(key("a").impl(), attributes), 0);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly);
    EXPECT_EQ(entriesText(withC->getPropertiesConcurrently()), "c:2/0 a:0/2 b:1/0 ");

    EXPECT_EQ(ab->findAttributeChangeTransitionConcurrently(key("a").impl(), PropertyAttribute::DontEnum, offset), changed);
    EXPECT_EQ(ab->findAttributeChangeTransitionConcurrently(key("a").impl(), PropertyAttribute::DontDelete, offset), nullptr);
    EXPECT_EQ(ab->findRemovePropertyTransitionConcurrently(key("b").impl(), offset), nullptr);
    Structure* withoutB = Structure::removePropertyTransition(vm(), ab, key("b"), offset);
    offset = invalidOffset;
    EXPECT_EQ(ab->findRemovePropertyTransitionConcurrently(key("b").impl(), offset), withoutB);
    EXPECT_EQ(offset, 1);
}

TEST_F(StructureQueries, DumpsListPropertiesAndTheTransitionKind)
{
    Structure* empty = fresh(6);
    char address[KTL::pointerTextBufferSize];
    char id[KTL::pointerTextBufferSize];
    auto prefix = [&](Structure* structure) {
        KTL::formatPointerWithPrefix(address, structure);
        KTL::formatPointerWithPrefix(id, reinterpret_cast<void*>(uintptr_t { structure->id().bits() }));
        return std::string(address) + ":[" + id + "/" + std::to_string(structure->id().bits()) + ", Object, ";
    };
    EXPECT_EQ(printed(*empty), prefix(empty) + "(0/6, 0/0){}, NonArray, Unknown, Leaf]");

    Structure* ab = add(add(empty, "a"), "b");
    EXPECT_EQ(printed(*ab), prefix(ab) + "(2/6, 0/0){a:0, b:1}, NonArray, PropertyAddition, Leaf]");
    Structure* dictionary = Structure::toDictionaryTransition(vm(), ab, DictionaryKind::UncacheableDictionary);
    EXPECT_EQ(printed(*dictionary), prefix(dictionary) + "(2/6, 0/0){a:0, b:1}, NonArray, Unknown, UncacheableDictionary, Leaf]");
    // Leaving a structure invalidates its transition set: no longer a leaf.
    EXPECT_EQ(printed(*empty), prefix(empty) + "(0/6, 0/0){}, NonArray, Unknown]");

    StringPrintStream brief;
    empty->dumpBrief(brief, "S1");
    Structure* array = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType), JSObject::info(), IsArray | DoubleShape | CopyOnWrite, 0);
    array->dumpBrief(brief, "S2");
    CString text = brief.toCString();
    EXPECT_EQ(std::string(text.data(), text.length()), "%S1:Object%S2:Object,ArrayWithDouble");
}

// Readers on other threads query structures the script thread keeps making
// and changing; every answer they record for a structure that is not changed
// in place must be what that structure maps.
TEST_F(StructureQueries, ConcurrentReadersSeeWhatEachStructureMaps)
{
    constexpr unsigned readerCount = 4;
    constexpr unsigned maxPublished = 4096;
    static std::atomic<Structure*> published[maxPublished];
    static std::atomic<unsigned> publishedCount;
    static std::atomic<bool> done;
    publishedCount = 0;
    done = false;

    struct Answer {
        Structure* structure;
        StringImpl* key;
        PropertyOffset offset;
        unsigned attributes;
    };
    struct Reader {
        std::vector<Answer> answers;
        std::vector<std::pair<Structure*, std::string>> listings;
        RefPtr<Thread> thread;
    };
    std::vector<StringImpl*> keys;
    for (unsigned i = 0; i < 12; ++i)
        keys.push_back(key("k" + std::to_string(i)).impl());

    Reader readers[readerCount];
    for (unsigned r = 0; r < readerCount; ++r) {
        Reader& reader = readers[r];
        reader.thread = Thread::create("structure reader", [&reader, &keys, r] {
            unsigned round = r;
            while (!done.load(std::memory_order_acquire) || round < 64) {
                unsigned count = publishedCount.load(std::memory_order_acquire);
                if (!count) {
                    Thread::yield();
                    continue;
                }
                Structure* structure = published[(round * 7919u) % count].load(std::memory_order_acquire);
                StringImpl* key = keys[round % keys.size()];
                unsigned attributes = 0;
                PropertyOffset offset = structure->getConcurrently(key, attributes);
                reader.answers.push_back({ structure, key, offset, offset == invalidOffset ? 0 : attributes });
                if (!(round % 5))
                    reader.listings.emplace_back(structure, entriesText(structure->getPropertiesConcurrently(), true));
                ++round;
            }
        });
    }

    auto publish = [&](Structure* structure) {
        unsigned index = publishedCount.load(std::memory_order_relaxed);
        if (index < maxPublished) {
            published[index].store(structure, std::memory_order_release);
            publishedCount.store(index + 1, std::memory_order_release);
        }
    };

    unsigned attributes = 0;
    for (unsigned chain = 0; chain < 40; ++chain) {
        Structure* structure = fresh(chain % 2 ? 12 : 3);
        publish(structure);
        PropertyOffset offset;
        for (unsigned step = 0; step < 24; ++step) {
            StringImpl* key = keys[(chain + step * 5) % keys.size()];
            bool present = structure->get(vm(), key, attributes) != invalidOffset;
            switch ((chain + step) % 4) {
            case 0:
            case 1:
                if (!present)
                    structure = Structure::addPropertyTransition(vm(), structure, PropertyName(key), step & 1 ? PropertyAttribute::DontEnum : 0, offset);
                break;
            case 2:
                if (present)
                    structure = Structure::removePropertyTransition(vm(), structure, PropertyName(key), offset);
                break;
            case 3:
                if (present)
                    structure = Structure::attributeChangeTransition(vm(), structure, PropertyName(key), PropertyAttribute::ReadOnly);
                break;
            }
            publish(structure);
            // Owner-thread lookups materialise tables on older structures.
            structure->previous() && structure->previous()->get(vm(), keys[step % keys.size()], attributes);
        }
        if (chain % 4 == 3) {
            Structure* dictionary = Structure::toDictionaryTransition(vm(), structure, DictionaryKind::UncacheableDictionary);
            publish(dictionary);
            JSObject* object = JSObject::create(vm(), dictionary);
            for (StringImpl* key : keys) {
                if (dictionary->get(vm(), key, attributes) != invalidOffset && (key->existingSymbolAwareHash() & 1))
                    dictionary->remove(vm(), PropertyName(key));
            }
            if (dictionary->outOfLineCapacity() == 0)
                dictionary->flattenDictionaryStructure(vm(), object);
        }
    }
    done.store(true, std::memory_order_release);
    for (Reader& reader : readers)
        reader.thread->waitForCompletion();

    unsigned checked = 0;
    for (Reader& reader : readers) {
        for (const Answer& answer : reader.answers) {
            if (answer.structure->hasFlag(StructureFlag::HasBeenDictionary))
                continue;
            unsigned expectedAttributes = 0;
            PropertyOffset expected = answer.structure->get(vm(), answer.key, expectedAttributes);
            ASSERT_EQ(answer.offset, expected);
            if (expected != invalidOffset) {
                ASSERT_EQ(answer.attributes, expectedAttributes);
            }
            ++checked;
        }
        for (auto& [structure, text] : reader.listings) {
            if (!structure->hasFlag(StructureFlag::HasBeenDictionary)) {
                ASSERT_EQ(text, entriesText(structure->getPropertiesConcurrently(), true));
            }
        }
    }
    EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace ZVN
