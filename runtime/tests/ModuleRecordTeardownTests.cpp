#include "ObjectModelTestSupport.h"
#include "runtime/module/AbstractModuleRecord.h"

#include <string>
#include <vector>

namespace ZVN {

namespace {

std::vector<std::string>* releaseLog;

// Counted objects that log their deletion.
class LoggingAttributes final : public ImportAttributes {
public:
    explicit LoggingAttributes(const char* name)
        : m_name(name)
    {
    }
    ~LoggingAttributes() final { releaseLog->push_back(m_name); }

private:
    const char* m_name;
};

class LoggingResource final : public CompactModuleRecordResource {
public:
    ~LoggingResource() final { releaseLog->push_back("shared data"); }
};

class NoDecoder final : public CachedIdentifierDecoder {
public:
    RefPtr<StringImpl> decode(VM&, EncodedIdentifier) final { return nullptr; }
    bool equals(EncodedIdentifier, const StringImpl&) final { return false; }
};

class ModuleRecordTeardownTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        releaseLog = &m_log;
    }
    static AbstractModuleRecord* record(const char* key)
    {
        static Structure* structure = AbstractModuleRecord::createStructure(vm(), globalObject(), jsNull());
        return AbstractModuleRecord::create(vm(), structure, String::fromUTF8(key));
    }
    // Strings the test holds one reference to, with the count of the others.
    static String counted(const char* text) { return String::fromUTF8(text); }
    static unsigned otherReferences(const String& string) { return string.impl()->refCount() / 2 - 1; }

    std::vector<std::string> m_log;
};

} // namespace

TEST_F(ModuleRecordTeardownTest, AnEmptyRecordReleasesOnlyItsKey)
{
    String key = counted("empty.js");
    AbstractModuleRecord* module = record("x");
    module->m_moduleKey = key;
    EXPECT_EQ(otherReferences(key), 1u);
    destroyAsASweepWould(module);
    EXPECT_EQ(otherReferences(key), 0u);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ModuleRecordTeardownTest, EveryCountedMemberIsReleasedOnceAndInOrder)
{
    String shared = counted("a");
    String name = counted("b");
    String specifier = counted("./dep.js");
    String other = counted("c");
    AbstractModuleRecord* module = record("main.js");

    // Member 3: the key is also the local name.
    module->m_importEntries.entries.append({ shared, 0, 0, specifier, name, shared });
    shared.impl()->hash(); // index keys are unique strings with their hash
    module->m_importEntries.index.add(RefPtr<StringImpl>(shared.impl()), 0u);
    // Member 4, with a removed entry (null key and names).
    module->m_exportEntries.entries.append({ name, AbstractModuleRecord::ExportKind::Indirect, name, specifier, shared, String() });
    module->m_exportEntries.entries.append({});
    // Member 5.
    module->m_starExports.entries.append({ specifier, 0 });
    // Members 6 and 10 share one attributes object; each has one of its own.
    RefPtr<ImportAttributes> sharedAttributes = adoptRef(new LoggingAttributes("shared attributes"));
    module->m_requestedModules.append({ specifier, sharedAttributes, 0 });
    module->m_requestedModules.append({ other, adoptRef(new LoggingAttributes("request attributes")), 0 });
    module->m_dependencies.add(7u, AbstractModuleRecord::Dependency { specifier, sharedAttributes, nullptr });
    module->m_dependencies.add(8u, AbstractModuleRecord::Dependency { other, adoptRef(new LoggingAttributes("dependency attributes")), nullptr });
    sharedAttributes = nullptr;
    // Member 8.
    module->m_stringMap.add(other, shared);
    // Member 13, with a resource that logs the shared record's teardown.
    std::array<RefPtr<CompactModuleRecordResource>, 4> resources;
    resources[0] = adoptRef(new LoggingResource);
    module->m_sharedData = CompactModuleRecordData::create(vm(), adoptRef(*new NoDecoder), {}, {}, {}, {}, std::move(resources)).ptr();
    // Member 14.
    module->m_resolutionEntries.append({ 1, 2, name });

    EXPECT_EQ(otherReferences(shared), 5u);
    EXPECT_EQ(otherReferences(name), 4u);
    EXPECT_EQ(otherReferences(specifier), 5u);
    EXPECT_EQ(otherReferences(other), 3u);

    destroyAsASweepWould(module);
    for (const String* string : { &shared, &name, &specifier, &other })
        EXPECT_EQ(otherReferences(*string), 0u);
    // The shared record first (member 13), then the dependency map's own
    // attributes (member 10); the shared attributes survive member 10 and go
    // with the requested modules (member 6), in their order.
    std::vector<std::string> expected { "shared data", "dependency attributes", "shared attributes", "request attributes" };
    EXPECT_EQ(m_log, expected);
}

} // namespace ZVN
