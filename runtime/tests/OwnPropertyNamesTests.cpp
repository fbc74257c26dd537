#include "runtime/object/OwnPropertyNames.h"
#include "runtime/object/Symbol.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <bit>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace ZVN {
namespace {

// An object whose indexed storage is a given view and whose special names
// are given names; its ownKeys lists both the way an ordinary object does.
struct FakeKeys {
    IndexedStorageView storage;
    std::vector<StringImpl*> specialNames;
    bool throws { false };
};

class KeyedObject : public JSObject {
public:
    DECLARE_INFO;

    static KeyedObject* create(VM& vm, JSGlobalObject* realm, FakeKeys& keys, JSValue prototype)
    {
        Structure* structure = Structure::create(vm, realm, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
        void* memory = vm.heap.cellSpace.allocate(sizeof(KeyedObject), AllocationFailureMode::Assert);
        return new (memory) KeyedObject(vm, structure, keys);
    }

    static void ownSpecialKeys(JSObject* object, JSGlobalObject* realm, PropertyNameArray& names, DontEnumPropertiesMode)
    {
        FakeKeys& keys = *static_cast<KeyedObject*>(object)->m_keys;
        if (keys.throws) {
            ThrowScope scope(realm->vm());
            throwTypeError(realm, scope, "no keys"_s);
            return;
        }
        for (StringImpl* name : keys.specialNames)
            names.add(name);
    }

    static void ownKeys(JSObject* object, JSGlobalObject* realm, PropertyNameArray& names, DontEnumPropertiesMode mode)
    {
        collectIndexedPropertyNames(static_cast<KeyedObject*>(object)->m_keys->storage, names, mode);
        getOwnNonIndexPropertyNames(object, realm, names, mode);
    }

private:
    KeyedObject(VM& vm, Structure* structure, FakeKeys& keys)
        : JSObject(vm, structure)
        , m_keys(&keys)
    {
    }

    FakeKeys* m_keys;
};

const ClassInfo KeyedObject::s_info = ZVN_CLASS_INFO("KeyedObject", &JSObject::s_info, nullptr, noCellTypeRange(), KeyedObject);

class OwnPropertyNames : public ObjectModelTest {
protected:
    static std::vector<std::string> listed(const PropertyNameArray& names)
    {
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i]->isSymbol()) {
                result.push_back("@" + std::string(String(names[i]).utf8().data()));
                continue;
            }
            CString utf8 = String(names[i]).utf8();
            result.emplace_back(utf8.data(), utf8.length());
        }
        return result;
    }

    static std::vector<std::string> collectIndexed(const IndexedStorageView& storage, DontEnumPropertiesMode mode = DontEnumPropertiesMode::Include,
        PropertyNameMode nameMode = PropertyNameMode::StringsAndSymbols)
    {
        PropertyNameArray names(vm(), nameMode, PrivateSymbolMode::Exclude);
        collectIndexedPropertyNames(storage, names, mode);
        return listed(names);
    }
};

using Names = std::vector<std::string>;

TEST_F(OwnPropertyNames, IndicesComeFirstThenStringsThenSymbols)
{
    const uint64_t vector[] = { JSValue::encode(jsNumber(1)), 0, JSValue::encode(jsNumber(3)), 0 };
    const IndexedStorageView::SparseEntry sparse[] = { { 100, 0 } };
    FakeKeys keys;
    keys.storage = { 10, 4, 4, vector, sparse };
    Identifier stringName = name("name");
    Symbol* symbol = asSymbol(callSymbol(globalObject(), string("sym")));
    keys.specialNames = { stringName.impl(), &symbol->uid() };
    KeyedObject* object = KeyedObject::create(vm(), globalObject(), keys, jsNull());

    PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    KeyedObject::ownKeys(object, globalObject(), names, DontEnumPropertiesMode::Include);
    EXPECT_EQ(listed(names), (Names { "0", "2", "100", "name", "@sym" }));

    PropertyNameArray symbolsOnly(vm(), PropertyNameMode::Symbols, PrivateSymbolMode::Exclude);
    KeyedObject::ownKeys(object, globalObject(), symbolsOnly, DontEnumPropertiesMode::Include);
    EXPECT_EQ(listed(symbolsOnly), (Names { "@sym" }));
}

TEST_F(OwnPropertyNames, IndexedShapes)
{
    const uint64_t words[] = { JSValue::encode(jsNumber(7)), 0, JSValue::encode(jsNumber(9)) };
    const uint64_t doubles[] = { std::bit_cast<uint64_t>(1.5), std::bit_cast<uint64_t>(std::nan("")), std::bit_cast<uint64_t>(0.0) };
    const IndexedStorageView::SparseEntry sparse[] = { { 9, 0 }, { 3, 0 }, { 7, PropertyAttribute::DontEnum } };
    EXPECT_EQ(collectIndexed({ 0, 0, 0, nullptr, {} }), Names {});
    EXPECT_EQ(collectIndexed({ 3, 0, 0, nullptr, {} }), Names {});
    EXPECT_EQ(collectIndexed({ 5, 3, 3, words, {} }), (Names { "0", "2" }));
    EXPECT_EQ(collectIndexed({ 9, 2, 3, words, {} }), (Names { "0" }));
    EXPECT_EQ(collectIndexed({ 6, 3, 3, doubles, {} }), (Names { "0", "2" }));
    // Array storage: the vector up to the smaller length, then sorted sparse indices.
    EXPECT_EQ(collectIndexed({ 10, 3, 1, words, sparse }), (Names { "0", "3", "7", "9" }));
    EXPECT_EQ(collectIndexed({ 13, 3, 3, words, sparse }, DontEnumPropertiesMode::Exclude), (Names { "0", "2", "3", "9" }));
    EXPECT_EQ(collectIndexed({ 5, 3, 3, words, {} }, DontEnumPropertiesMode::Include, PropertyNameMode::Symbols), Names {});
}

TEST_F(OwnPropertyNames, ImpossibleShapesCrash)
{
    const uint8_t shapes[] = { 2, 14, 15 };
    for (uint8_t shape : shapes)
        EXPECT_DEATH(collectIndexed({ shape, 0, 0, nullptr, {} }), "");
}

TEST_F(OwnPropertyNames, DuplicatesAreDroppedOnBothSidesOfTheSetThreshold)
{
    for (unsigned before : { 5u, 25u }) {
        SCOPED_TRACE(before);
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        std::vector<Identifier> identifiers;
        for (unsigned i = 0; i < before; ++i)
            identifiers.push_back(name(("n" + std::to_string(i)).c_str()));
        for (const Identifier& identifier : identifiers)
            names.add(identifier);
        Identifier twice = name("twice");
        names.add(twice);
        names.add(identifiers[1]);
        names.add(twice);
        EXPECT_EQ(names.size(), before + 1);
        EXPECT_EQ(names[before], twice.impl());
    }
}

TEST_F(OwnPropertyNames, PrivateSymbolsNeverAppear)
{
    Ref<SymbolStringImpl> privateName = SymbolStringImpl::createPrivate(*String("#secret").impl());
    Ref<SymbolStringImpl> publicSymbol = SymbolStringImpl::create(*String("open").impl());
    Identifier stringName = name("secret");
    PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    names.add(privateName.ptr());
    names.add(stringName);
    names.add(publicSymbol.ptr());
    EXPECT_EQ(listed(names), (Names { "secret", "@open" }));

    PropertyNameArray stringsOnly(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    stringsOnly.add(publicSymbol.ptr());
    stringsOnly.add(stringName);
    EXPECT_EQ(listed(stringsOnly), (Names { "secret" }));
}

TEST_F(OwnPropertyNames, AlongTheChain)
{
    FakeKeys protoKeys;
    Identifier shared = name("shared");
    Identifier inherited = name("inherited");
    protoKeys.specialNames = { shared.impl(), inherited.impl() };
    FakeKeys ownKeys;
    Identifier own = name("own");
    ownKeys.specialNames = { own.impl(), shared.impl() };
    KeyedObject* prototype = KeyedObject::create(vm(), globalObject(), protoKeys, jsNull());
    KeyedObject* object = KeyedObject::create(vm(), globalObject(), ownKeys, prototype);

    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getPropertyNamesAlongChain(object, globalObject(), names, DontEnumPropertiesMode::Exclude);
    EXPECT_EQ(listed(names), (Names { "own", "shared", "inherited" }));

    protoKeys.throws = true;
    PropertyNameArray partial(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getPropertyNamesAlongChain(object, globalObject(), partial, DontEnumPropertiesMode::Exclude);
    EXPECT_EQ(exceptionMessage(), "no keys");
    EXPECT_EQ(listed(partial), (Names { "own", "shared" }));
}

TEST_F(OwnPropertyNames, ALongChainEndsWithStackOverflow)
{
    FakeKeys keys;
    Identifier last = name("last");
    FakeKeys lastKeys;
    lastKeys.specialNames = { last.impl() };
    // 40001 objects end at null; one more is too many.
    JSObject* object = KeyedObject::create(vm(), globalObject(), lastKeys, jsNull());
    for (unsigned i = 1; i < 40001; ++i)
        object = KeyedObject::create(vm(), globalObject(), keys, object);
    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getPropertyNamesAlongChain(object, globalObject(), names, DontEnumPropertiesMode::Include);
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_EQ(listed(names), (Names { "last" }));

    object = KeyedObject::create(vm(), globalObject(), keys, object);
    PropertyNameArray tooLong(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getPropertyNamesAlongChain(object, globalObject(), tooLong, DontEnumPropertiesMode::Include);
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    EXPECT_EQ(tooLong.size(), 0u);
}

} // namespace
} // namespace ZVN
