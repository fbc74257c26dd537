#include "ktl/containers/HashMap.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A value that owns a resource while it holds a payload; its default (empty)
// state owns nothing, like the empty value of every mapped type.
class Owned {
public:
    static int live;

    Owned() = default;
    explicit Owned(int payload)
        : m_payload(payload)
        , m_owns(true)
    {
        ++live;
    }
    Owned(const Owned& other)
        : m_payload(other.m_payload)
        , m_owns(other.m_owns)
    {
        if (m_owns)
            ++live;
    }
    Owned(Owned&& other)
        : m_payload(other.m_payload)
        , m_owns(std::exchange(other.m_owns, false))
    {
    }
    Owned& operator=(Owned other)
    {
        release();
        m_payload = other.m_payload;
        m_owns = std::exchange(other.m_owns, false);
        return *this;
    }
    ~Owned() { release(); }

    int payload() const { return m_payload; }
    bool owns() const { return m_owns; }
    friend bool operator==(const Owned& a, const Owned& b) { return a.m_payload == b.m_payload && a.m_owns == b.m_owns; }

private:
    void release()
    {
        if (std::exchange(m_owns, false))
            --live;
    }

    int m_payload { 0 };
    bool m_owns { false };
};
int Owned::live = 0;

class OwnedValues : public ::testing::Test {
protected:
    void SetUp() override { Owned::live = 0; }
    void TearDown() override { EXPECT_EQ(Owned::live, 0); }
};

// Keys start at 10 so that maps whose markers are 1 and 2 can run it too.
template<typename Map>
void exerciseOwnedValues(Map& map)
{
    auto key = [](int i) { return static_cast<uint64_t>(i + 10); };
    for (int i = 1; i <= 100; ++i)
        EXPECT_TRUE(map.add(key(i), Owned(i)).isNewEntry);
    EXPECT_EQ(Owned::live, 100);

    // add of a present key keeps the old value and does not consume the new.
    Owned offered(-1);
    auto result = map.add(key(7), std::move(offered));
    EXPECT_FALSE(result.isNewEntry);
    EXPECT_EQ(result.iterator->value.payload(), 7);
    EXPECT_TRUE(offered.owns());
    EXPECT_EQ(Owned::live, 101);

    // set replaces the value and releases the old one.
    EXPECT_FALSE(map.set(key(7), std::move(offered)).isNewEntry);
    EXPECT_FALSE(offered.owns());
    EXPECT_EQ(map.get(key(7)).payload(), -1);
    EXPECT_EQ(Owned::live, 100);

    // Removal (with the shrinks it causes) releases the values.
    for (int i = 1; i <= 90; ++i)
        EXPECT_TRUE(map.remove(key(i)));
    EXPECT_FALSE(map.remove(key(1)));
    EXPECT_EQ(Owned::live, 10);
    EXPECT_EQ(map.capacity(), 32u);

    Owned taken = map.take(key(95));
    EXPECT_EQ(taken.payload(), 95);
    EXPECT_EQ(Owned::live, 10);
    EXPECT_FALSE(map.contains(key(95)));
    EXPECT_FALSE(map.take(key(95)).owns());

    {
        Map copy(map);
        EXPECT_EQ(Owned::live, 19);
        EXPECT_TRUE(copy == map);
        Map assigned;
        assigned = copy;
        EXPECT_EQ(Owned::live, 28);
        Map moved(std::move(assigned));
        EXPECT_EQ(Owned::live, 28);
        EXPECT_EQ(moved.size(), 9u);
    }
    EXPECT_EQ(Owned::live, 10);

    map.ensure(key(500), [] { return Owned(500); });
    map.ensure(key(500), [] {
        ADD_FAILURE() << "value made for a present key";
        return Owned(0);
    });
    EXPECT_EQ(map.get(key(500)).payload(), 500);
    EXPECT_EQ(Owned::live, 11);

    map.clear();
    EXPECT_EQ(map.capacity(), 0u);
    EXPECT_EQ(Owned::live, 1);
    map.add(key(1), Owned(1));
}

TEST_F(OwnedValues, IntegerKeysReleaseEveryValue)
{
    HashMap<uint64_t, Owned> map;
    exerciseOwnedValues(map);
}

TEST_F(OwnedValues, KeysWithNonZeroMarkers)
{
    // Key 0 is live here; the array is not zero-filled but marked entry by entry.
    HashMap<uint64_t, Owned, DefaultHash<uint64_t>, IntegerHashTraits<uint64_t, 1, 2>> map;
    exerciseOwnedValues(map);
    map.add(0, Owned(0));
    EXPECT_TRUE(map.contains(0));
    EXPECT_EQ(map.get(0).payload(), 0);
}

TEST(HashMap, MissingKeysAndIteration)
{
    HashMap<int, unsigned> map;
    EXPECT_EQ(map.get(3), 0u);
    EXPECT_EQ(map.find(3), map.end());
    EXPECT_FALSE(map.remove(3));
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.capacity(), 0u);

    for (int key = 1; key <= 50; ++key)
        map.add(key, static_cast<unsigned>(key) * 2);
    std::vector<int> keys;
    for (int key : map.keys())
        keys.push_back(key);
    std::vector<int> pairKeys;
    unsigned valueSum = 0;
    for (auto& [key, value] : map) {
        pairKeys.push_back(key);
        valueSum += value;
    }
    EXPECT_EQ(keys, pairKeys);
    std::sort(keys.begin(), keys.end());
    for (int key = 1; key <= 50; ++key)
        EXPECT_EQ(keys[key - 1], key);
    EXPECT_EQ(valueSum, 2550u);

    for (unsigned& value : map.values())
        value = 1;
    unsigned ones = 0;
    for (unsigned value : std::as_const(map).values())
        ones += value;
    EXPECT_EQ(ones, 50u);

    auto position = map.find(25);
    ASSERT_NE(position, map.end());
    map.remove(position);
    EXPECT_FALSE(map.contains(25));
    EXPECT_EQ(map.size(), 49u);
}

TEST(HashMap, UncheckedKeyHashMapAndPointerKeys)
{
    int objects[4];
    UncheckedKeyHashMap<int*, int> map;
    for (int i = 0; i < 4; ++i)
        map.add(&objects[i], i);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map.get(&objects[i]), i);
    EXPECT_FALSE(map.contains(objects + 4));
    static_assert(sizeof(map) == sizeof(void*));
}

struct Counted {
    static int destroyed;
    void ref() { ++count; }
    void deref()
    {
        if (!--count) {
            ++destroyed;
            delete this;
        }
    }
    int count { 1 };
    int id { 0 };
};
int Counted::destroyed = 0;

Ref<Counted> makeCounted(int id)
{
    auto* object = new Counted;
    object->id = id;
    return adoptRef(*object);
}

TEST(HashMap, StringKeysAndCountedValues)
{
    Counted::destroyed = 0;
    {
        HashMap<String, Ref<Counted>> map;
        String key = StringTestSupport::string8("member");
        uint32_t keyCount = key.impl()->refCount();

        Ref<Counted> first = makeCounted(1);
        Counted* firstObject = first.ptr();
        EXPECT_TRUE(map.set(key, std::move(first)).isNewEntry);
        // The caller's reference moved in; the key gained a reference.
        EXPECT_TRUE(first.isHashTableDeletedValue());
        EXPECT_EQ(key.impl()->refCount(), keyCount + 2);

        // The same text in another body (and 16-bit form) finds the entry.
        String sameText = StringTestSupport::string8("member");
        EXPECT_NE(sameText.impl(), key.impl());
        EXPECT_EQ(map.get(sameText), firstObject);
        UChar wide[] = { 'm', 'e', 'm', 'b', 'e', 'r' };
        EXPECT_EQ(map.get(String(std::span<const UChar>(wide))), firstObject);

        // set on a present key replaces and releases the old value.
        Ref<Counted> second = makeCounted(2);
        EXPECT_FALSE(map.set(sameText, std::move(second)).isNewEntry);
        EXPECT_EQ(Counted::destroyed, 1);
        EXPECT_EQ(map.get(key)->id, 2);
        EXPECT_EQ(map.size(), 1u);

        EXPECT_EQ(map.get(StringTestSupport::string8("other")), nullptr);
        RefPtr<Counted> taken = map.take(key);
        EXPECT_EQ(taken->id, 2);
        EXPECT_EQ(map.take(key), nullptr);
        EXPECT_EQ(key.impl()->refCount(), keyCount);
        taken = nullptr;
        EXPECT_EQ(Counted::destroyed, 2);

        for (int i = 0; i < 40; ++i) {
            char text[16];
            snprintf(text, sizeof(text), "k%d", i);
            map.add(StringTestSupport::string8(text), makeCounted(i));
        }
        HashMap<String, Ref<Counted>> copy(map);
        EXPECT_EQ(copy.size(), 40u);
        EXPECT_EQ(copy.get(StringTestSupport::string8("k17"))->id, 17);
        EXPECT_EQ(copy.get(StringTestSupport::string8("k17"))->count, 2);
    }
    EXPECT_EQ(Counted::destroyed, 42);
}

TEST(HashMap, StringValuesAreReleasedOnReplacement)
{
    HashMap<String, String> map;
    String oldValue = StringTestSupport::string8("old");
    uint32_t oldCount = oldValue.impl()->refCount();
    map.set(StringTestSupport::string8("k"), oldValue);
    EXPECT_EQ(oldValue.impl()->refCount(), oldCount + 2);
    map.set(StringTestSupport::string8("k"), StringTestSupport::string8("new"));
    EXPECT_EQ(oldValue.impl()->refCount(), oldCount);
    EXPECT_EQ(map.get(StringTestSupport::string8("k")), StringTestSupport::string8("new"));
    EXPECT_TRUE(map.get(StringTestSupport::string8("missing")).isNull());
}

TEST(HashMap, MoveOnlyValues)
{
    HashMap<int, std::unique_ptr<int>> map;
    for (int i = 1; i <= 20; ++i)
        map.add(i, std::make_unique<int>(i * 10));
    EXPECT_EQ(*map.find(20)->value, 200);
    std::unique_ptr<int> taken = map.take(20);
    EXPECT_EQ(*taken, 200);
    EXPECT_FALSE(map.take(20));
    map.removeIf([](auto& pair) { return *pair.value > 50; });
    EXPECT_EQ(map.size(), 5u);
}

} // namespace
