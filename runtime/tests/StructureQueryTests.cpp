#include "StructureTestSupport.h"

#include "ktl/text/SymbolImpl.h"
#include "ktl/threading/Thread.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/StructureCache.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/profiler/StructureShape.h"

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

TEST_F(StructureQueries, CollectedNamesListStringsInTableOrderBeforeSymbols)
{
    Ref<SymbolStringImpl> symbol = SymbolStringImpl::create(*String("s").impl());
    Ref<SymbolStringImpl> hidden = SymbolStringImpl::create(*String("h").impl());
    PropertyOffset offset;
    Structure* structure = add(fresh(), "b");
    structure = Structure::addPropertyTransition(vm(), structure, Identifier::fromUid(symbol.get()), 0, offset);
    structure = add(structure, "a");
    structure = Structure::addPropertyTransition(vm(), structure, Identifier::fromUid(hidden.get()), PropertyAttribute::DontEnum, offset);
    structure = add(structure, "c", PropertyAttribute::DontEnum);
    StringImpl* a = key("a").impl();
    StringImpl* b = key("b").impl();
    StringImpl* c = key("c").impl();

    struct Case {
        const char* what;
        PropertyNameMode mode;
        DontEnumPropertiesMode dontEnum;
        std::vector<StringImpl*> before;
        std::vector<StringImpl*> expected;
    };
    const Case cases[] = {
        { "strings and symbols", PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Include, {}, { b, a, c, symbol.ptr(), hidden.ptr() } },
        { "enumerable only", PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Exclude, {}, { b, a, symbol.ptr() } },
        { "strings", PropertyNameMode::Strings, DontEnumPropertiesMode::Include, {}, { b, a, c } },
        { "symbols", PropertyNameMode::Symbols, DontEnumPropertiesMode::Include, {}, { symbol.ptr(), hidden.ptr() } },
        { "names already held are not repeated", PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Exclude, { a, symbol.ptr() }, { a, symbol.ptr(), b } },
    };
    for (const Case& testCase : cases) {
        PropertyNameArray names(vm(), testCase.mode, PrivateSymbolMode::Exclude);
        for (StringImpl* name : testCase.before)
            names.add(name);
        structure->collectPropertyNames(vm(), names, testCase.dontEnum);
        std::vector<StringImpl*> collected;
        for (size_t i = 0; i < names.size(); ++i)
            collected.push_back(names[i]);
        EXPECT_EQ(collected, testCase.expected) << testCase.what;
    }
}

TEST_F(StructureQueries, CollectingNamesKeepsTheMaterialisedTable)
{
    Structure* structure = add(add(fresh(), "x"), "y");
    structure->setPropertyTable(vm(), nullptr);
    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    structure->collectPropertyNames(vm(), names, DontEnumPropertiesMode::Include);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(structure->propertyTableOrNull(), nullptr);

    // A structure with no history and no table has nothing to offer.
    Structure* empty = fresh();
    PropertyNameArray none(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    empty->collectPropertyNames(vm(), none, DontEnumPropertiesMode::Include);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(empty->propertyTableOrNull(), nullptr);
}

TEST_F(StructureQueries, ShapesListLiveNamesAndFollowThePrototypes)
{
    auto fieldTexts = [](const StructureShape& shape) {
        std::vector<std::string> texts;
        for (const RefPtr<StringImpl>& field : shape.fields()) {
            CString text = String(field.get()).utf8();
            texts.emplace_back(text.data(), text.length());
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    };

    JSObject* prototype = plainObject(jsNull());
    prototype->putDirect(vm(), key("m"), jsNumber(1));
    Ref<SymbolStringImpl> hidden = SymbolStringImpl::createPrivate(*String("h").impl());
    PropertyOffset offset;
    Structure* structure = add(add(JSObject::createStructure(vm(), globalObject(), prototype, 6), "a"), "b");
    structure = Structure::addPropertyTransition(vm(), structure, Identifier::fromUid(hidden.get()), 0, offset);
    structure = Structure::removePropertyTransition(vm(), structure, key("a"), offset);
    structure = add(structure, "c");
    // The answer comes from the history and from the table behind it.
    structure->setPropertyTable(vm(), nullptr);
    JSObject* object = JSObject::create(vm(), structure);

    bool sawPolyProto = false;
    Ref<StructureShape> shape = structure->buildStructureShape(object, sawPolyProto);
    EXPECT_FALSE(sawPolyProto);
    EXPECT_EQ(fieldTexts(shape.get()), (std::vector<std::string> { "b", "c" }));
    EXPECT_EQ(shape->constructorName(), String("Object"_s));
    EXPECT_TRUE(shape->isFinal());
    EXPECT_FALSE(shape->isInDictionaryMode());
    ASSERT_NE(shape->proto(), nullptr);
    EXPECT_EQ(fieldTexts(*shape->proto()), (std::vector<std::string> { "m" }));
    EXPECT_TRUE(shape->proto()->isFinal());
    EXPECT_EQ(shape->proto()->proto(), nullptr);

    // A value that is no object names the class and has no prototype shape.
    JSString* text = string("t");
    Ref<StructureShape> textShape = text->structure()->buildStructureShape(text, sawPolyProto);
    EXPECT_EQ(textShape->constructorName(), String("string"_s));
    EXPECT_EQ(textShape->proto(), nullptr);

    // A dictionary's shape is marked; a poly-proto structure is reported and
    // the prototype is read from the object.
    Structure* dictionary = Structure::toDictionaryTransition(vm(), add(fresh(), "d"), DictionaryKind::Dictionary);
    EXPECT_TRUE(dictionary->buildStructureShape(jsNumber(1), sawPolyProto)->isInDictionaryMode());
    int executable = 0;
    Structure* polyProto = globalObject()->structureCache().createEmptyStructure(globalObject(), prototype, TypeInfo(ObjectType), JSObject::info(), NonArray, 4, true, &executable);
    JSObject* polyObject = JSObject::create(vm(), polyProto);
    polyObject->putDirectOffset(vm(), 0, prototype);
    Ref<StructureShape> polyShape = polyProto->buildStructureShape(polyObject, sawPolyProto);
    EXPECT_TRUE(sawPolyProto);
    EXPECT_TRUE(polyShape->fields().isEmpty());
    ASSERT_NE(polyShape->proto(), nullptr);
    EXPECT_EQ(fieldTexts(*polyShape->proto()), (std::vector<std::string> { "m" }));
}

TEST_F(StructureQueries, DroppingShapesReleasesThemLinkByLink)
{
    Ref<StructureShape> shared = StructureShape::create();
    shared->addProperty(*key("p").impl());
    StructureShape* first = &StructureShape::create().leakRef();
    first->ref();
    first->deref();
    EXPECT_EQ(first->refCount(), 1u);

    shared->ref();
    first->setProto(Ref<StructureShape>(adoptRef(*shared.ptr())));
    EXPECT_EQ(shared->refCount(), 2u);
    first->addProperty(*key("q").impl());
    first->setConstructorName(String("Thing"_s));
    first->deref();
    // The prototype's shape lost the one reference the dropped shape held.
    EXPECT_EQ(shared->refCount(), 1u);
    EXPECT_EQ(shared->fields().size(), 1u);
}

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
