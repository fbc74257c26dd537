#pragma once

// The growable array of the whole engine.
//
// Layout, read by generated code and relied on by embedders:
//   offset 0   buffer        first element; null when there is no storage; the
//                            inline storage while that is in use
//   offset 8   capacity word bits 0-30 capacity in elements; bit 31 belongs to
//                            the code that embeds the vector and is kept as it
//                            is by every operation
//   offset 12  size          number of live elements
//   offset 16  inline storage (inlineCapacity elements, when nonzero)
//
// Indexing and append-while-there-is-room are expanded in the caller; every
// operation that changes the buffer is out of line. Growth follows one rule:
// max(request, capacity + capacity / 2 (+1 when that half is 0)), at least 16
// elements, onto the inline storage when that suffices. Capacities whose byte
// size would reach 2^31 end the process through abort(); an index beyond the
// size ends it through crash().

#include "ktl/containers/VectorTraits.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace KTL {

// Ends the process through the runtime library's abort, printing nothing.
[[noreturn]] void vectorCapacityOverflow();

// How a request for capacity is met.
enum class VectorGrowth : uint8_t {
    // The growth rule; a capacity over the limit aborts.
    ByRule,
    // Exactly the request when it is above the capacity; over the limit aborts.
    Exact,
    // As Exact, but a request over the limit, or memory running out, changes
    // nothing.
    ExactOrFail,
};

namespace VectorDetail {

// The smallest buffer the growth rule makes.
inline constexpr size_t minimumGrowthCapacity = 16;
// Bit 31 of the capacity word, owned by the embedding code.
inline constexpr uint32_t capacityFlagBit = 0x80000000u;

// A vector's buffer, capacity word and size as one value, so that the growth
// routine can take and give them in registers without seeing the vector: a
// vector that lives in a function's frame then stays in registers across a
// loop of appends.
struct Storage {
    void* buffer;
    uint32_t capacityWord;
    uint32_t size;
};

// The capacity a request needs, by the growth rule or exactly; 0 when the
// buffer stays as it is (the request is met, or is refused under
// ExactOrFail). Aborts for a capacity over maxCapacity otherwise.
size_t newCapacityFor(size_t capacity, size_t requested, VectorGrowth, size_t maxCapacity);

// The growth of a vector whose elements move bytewise, for every such element
// type at once: the new capacity by newCapacityFor, the inline storage when
// that suffices, the same heap buffer when its allocation already holds the
// new capacity, else a new heap buffer (for a large growth by the rule, one
// with room for the next growth too); the live elements copied over, the flag
// bit kept, an old heap buffer freed. Under ExactOrFail a failed allocation
// leaves everything as it was.
Storage growBytewise(Storage, size_t requested, VectorGrowth, size_t elementSize, void* inlineBuffer, size_t inlineCapacity);

// Where a pointer into the old buffer lies in the new one: rebased when it
// pointed at one of the oldSize live elements, unchanged otherwise (a pointer
// one past the last element included).
template<typename T>
ALWAYS_INLINE T* rebase(T* pointer, const void* oldBuffer, size_t oldSize, const void* newBuffer, size_t elementSize)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uintptr_t oldStart = reinterpret_cast<uintptr_t>(oldBuffer);
    if (address < oldStart || address >= oldStart + oldSize * elementSize)
        return pointer;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(newBuffer) + (address - oldStart));
}

template<typename T, size_t inlineCapacity>
struct InlineStorage {
    T* buffer() { return reinterpret_cast<T*>(bytes); }
    const T* buffer() const { return reinterpret_cast<const T*>(bytes); }
    alignas(T) unsigned char bytes[inlineCapacity * sizeof(T)];
};

template<typename T>
struct InlineStorage<T, 0> {
    T* buffer() { return nullptr; }
    const T* buffer() const { return nullptr; }
};

template<typename T>
ALWAYS_INLINE void destroy(T* begin, T* end)
{
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (T* cursor = begin; cursor != end; ++cursor)
            cursor->~T();
    }
}

// Moves count elements into uninitialised storage that does not overlap them;
// the sources are left destroyed.
template<typename T>
ALWAYS_INLINE void relocate(T* from, size_t count, T* to)
{
    if constexpr (VectorTraits<T>::canMoveWithMemcpy) {
        if (count)
            memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
    } else {
        for (size_t i = 0; i < count; ++i) {
            new (to + i) T(std::move(from[i]));
            from[i].~T();
        }
    }
}

// As relocate, for a destination above an overlapping source (moves from the
// end down) or below it (from the start up).
template<typename T>
void relocateOverlapping(T* from, size_t count, T* to)
{
    if constexpr (VectorTraits<T>::canMoveWithMemcpy) {
        if (count)
            memmove(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
    } else if (to > from) {
        for (size_t i = count; i--;) {
            new (to + i) T(std::move(from[i]));
            from[i].~T();
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            new (to + i) T(std::move(from[i]));
            from[i].~T();
        }
    }
}

template<typename T, typename U>
ALWAYS_INLINE void uninitializedCopy(const U* from, size_t count, T* to)
{
    if constexpr (std::is_same_v<std::remove_cv_t<U>, T> && VectorTraits<T>::canCopyWithMemcpy) {
        if (count)
            memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
    } else {
        for (size_t i = 0; i < count; ++i)
            new (to + i) T(from[i]);
    }
}

template<typename T>
ALWAYS_INLINE void valueInitialize(T* begin, T* end)
{
    if constexpr (VectorTraits<T>::canInitializeWithMemset) {
        if (begin != end)
            memset(static_cast<void*>(begin), 0, (end - begin) * sizeof(T));
    } else {
        for (T* cursor = begin; cursor != end; ++cursor)
            new (cursor) T();
    }
}

template<typename T>
ALWAYS_INLINE void uninitializedFill(T* begin, T* end, const T& value)
{
    if constexpr (sizeof(T) == 1 && std::is_trivially_copyable_v<T>) {
        if (begin != end) {
            unsigned char byte;
            memcpy(&byte, static_cast<const void*>(&value), 1);
            memset(static_cast<void*>(begin), byte, end - begin);
        }
    } else {
        for (T* cursor = begin; cursor != end; ++cursor)
            new (cursor) T(value);
    }
}

} // namespace VectorDetail

template<typename T, size_t inlineCapacity = 0>
class Vector {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using ValueType = T;
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // floor((2^31 - 1) / sizeof(T)).
    static constexpr size_t maxCapacity = 0x7FFFFFFFu / sizeof(T);
    static constexpr size_t minimumGrowthCapacity = VectorDetail::minimumGrowthCapacity;
    static constexpr uint32_t capacityFlagBit = VectorDetail::capacityFlagBit;
    static constexpr uint32_t capacityMask = 0x7FFFFFFFu;

    Vector()
        : m_buffer(inlineBuffer())
        , m_capacityWord(static_cast<uint32_t>(inlineCapacity))
    {
    }

    // n value-initialised elements (zeros for plain data).
    explicit Vector(size_t n)
        : Vector()
    {
        reserveCapacity(n);
        VectorDetail::valueInitialize(m_buffer, m_buffer + n);
        m_size = static_cast<uint32_t>(n);
    }

    Vector(size_t n, const T& value)
        : Vector()
    {
        reserveCapacity(n);
        VectorDetail::uninitializedFill(m_buffer, m_buffer + n, value);
        m_size = static_cast<uint32_t>(n);
    }

    Vector(std::initializer_list<T> list)
        : Vector()
    {
        appendRangeExact(list.begin(), list.size());
    }

    template<typename U, size_t extent>
    explicit Vector(std::span<U, extent> data)
        : Vector()
    {
        appendRangeExact(data.data(), data.size());
    }

    // Not constrained on T being copyable, so that a type may hold a vector
    // of itself; copying a vector of move-only elements fails where used.
    Vector(const Vector& other)
        : Vector()
    {
        appendRangeExact(other.m_buffer, other.m_size);
    }

    template<size_t otherCapacity>
    explicit Vector(const Vector<T, otherCapacity>& other) requires std::is_copy_constructible_v<T>
        : Vector()
    {
        appendRangeExact(other.m_buffer, other.m_size);
    }

    Vector(Vector&& other) noexcept
        : Vector()
    {
        takeContentsOf(other);
    }

    template<size_t otherCapacity>
    Vector(Vector<T, otherCapacity>&& other) noexcept
        : Vector()
    {
        takeContentsOf(other);
    }

    // The flag bit of the target stays as it was; the source keeps its own.
    // The source may live inside one of the target's elements (a tree node
    // taking over a child's children): it is read before anything of the
    // target is destroyed.
    Vector& operator=(const Vector& other)
    {
        assignFrom(other);
        return *this;
    }

    template<size_t otherCapacity>
    Vector& operator=(const Vector<T, otherCapacity>& other) requires std::is_copy_constructible_v<T>
    {
        assignFrom(other);
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept
    {
        moveAssignFrom(other);
        return *this;
    }

    template<size_t otherCapacity>
    Vector& operator=(Vector<T, otherCapacity>&& other) noexcept
    {
        moveAssignFrom(other);
        return *this;
    }

    ~Vector()
    {
        static_assert(inlineCapacity <= maxCapacity, "inline storage too large");
        static_assert(offsetof(Vector, m_buffer) == 0);
        static_assert(offsetof(Vector, m_capacityWord) == 8);
        static_assert(offsetof(Vector, m_size) == 12);
        static_assert(!inlineCapacity || offsetof(Vector, m_inlineStorage) == 16);
        static_assert(inlineCapacity || sizeof(Vector) == 16);
        VectorDetail::destroy(m_buffer, m_buffer + m_size);
        if (!isInlineBuffer(m_buffer))
            freeMemory(m_buffer);
    }

    template<typename... Items>
    static Vector from(Items&&... items)
    {
        Vector result;
        result.reserveCapacity(sizeof...(Items));
        (result.uncheckedAppend(std::forward<Items>(items)), ...);
        return result;
    }

    // Sizes and capacities.
    ALWAYS_INLINE size_t size() const { return m_size; }
    ALWAYS_INLINE bool isEmpty() const { return !m_size; }
    ALWAYS_INLINE size_t capacity() const { return m_capacityWord & capacityMask; }
    size_t sizeInBytes() const { return static_cast<size_t>(m_size) * sizeof(T); }
    bool usesInlineStorage() const { return inlineCapacity && m_buffer == inlineBuffer(); }

    // Bit 31 of the capacity word, for the embedding code.
    bool capacityFlag() const { return m_capacityWord & capacityFlagBit; }
    void setCapacityFlag(bool flag) { m_capacityWord = (m_capacityWord & capacityMask) | (flag ? capacityFlagBit : 0); }

    static constexpr ptrdiff_t offsetOfBuffer() { return 0; }
    static constexpr ptrdiff_t offsetOfCapacityWord() { return 8; }
    static constexpr ptrdiff_t offsetOfSize() { return 12; }
    static constexpr ptrdiff_t offsetOfInlineStorage() { return 16; }

    // Element access; an index at or beyond the size ends the process.
    ALWAYS_INLINE T& at(size_t index)
    {
        if (UNLIKELY(index >= m_size))
            crash();
        return m_buffer[index];
    }
    ALWAYS_INLINE const T& at(size_t index) const
    {
        if (UNLIKELY(index >= m_size))
            crash();
        return m_buffer[index];
    }
    ALWAYS_INLINE T& operator[](size_t index) { return at(index); }
    ALWAYS_INLINE const T& operator[](size_t index) const { return at(index); }

    T& first() { return at(0); }
    const T& first() const { return at(0); }
    T& last() { return at(m_size - 1); }
    const T& last() const { return at(m_size - 1); }

    T* data() { return m_buffer; }
    const T* data() const { return m_buffer; }
    iterator begin() { return m_buffer; }
    iterator end() { return m_buffer + m_size; }
    const_iterator begin() const { return m_buffer; }
    const_iterator end() const { return m_buffer + m_size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::span<const T> span() const { return { m_buffer, m_size }; }
    std::span<T> mutableSpan() { return { m_buffer, m_size }; }
    operator std::span<const T>() const { return span(); }
    operator std::span<T>() { return mutableSpan(); }

    // Searching.
    template<typename U>
    size_t find(const U& value) const
    {
        for (size_t i = 0; i < m_size; ++i) {
            if (m_buffer[i] == value)
                return i;
        }
        return notFound;
    }
    template<typename U>
    size_t reverseFind(const U& value) const
    {
        for (size_t i = m_size; i--;) {
            if (m_buffer[i] == value)
                return i;
        }
        return notFound;
    }
    template<typename Predicate>
    size_t findIf(const Predicate& predicate) const
    {
        for (size_t i = 0; i < m_size; ++i) {
            if (predicate(m_buffer[i]))
                return i;
        }
        return notFound;
    }
    template<typename U>
    bool contains(const U& value) const { return find(value) != notFound; }
    template<typename Predicate>
    bool containsIf(const Predicate& predicate) const { return findIf(predicate) != notFound; }

    // Appending. The inline path is a compare, a store and an increment; a
    // full vector takes the out-of-line slow case, which is safe for an
    // element of this same vector.
    template<typename U = T>
    ALWAYS_INLINE void append(U&& value)
    {
        if (LIKELY(m_size != capacity())) {
            new (m_buffer + m_size) T(std::forward<U>(value));
            ++m_size;
            return;
        }
        // Small plain values go by value, so that each element type has one
        // slow case whatever the caller's value category; those that move
        // bytewise grow without handing the vector out of line.
        if constexpr (growsBytewiseByValue<U>)
            appendGrowingBytewise(static_cast<T>(value));
        else if constexpr (passesByValue<U>)
            appendSlowCase(static_cast<T>(value));
        else
            appendSlowCase(std::forward<U>(value));
    }

    template<typename... Arguments>
    ALWAYS_INLINE T& constructAndAppend(Arguments&&... arguments)
    {
        if (LIKELY(m_size != capacity())) {
            T* slot = new (m_buffer + m_size) T(std::forward<Arguments>(arguments)...);
            ++m_size;
            return *slot;
        }
        return constructAndAppendSlowCase(std::forward<Arguments>(arguments)...);
    }

    template<typename U = T>
    ALWAYS_INLINE void uncheckedAppend(U&& value)
    {
        ASSERT(m_size < capacity());
        new (m_buffer + m_size) T(std::forward<U>(value));
        ++m_size;
    }

    // Appends count elements copied from data, which may lie in this vector.
    template<typename U>
    void append(const U* data, size_t count);
    template<typename U, size_t extent>
    void append(std::span<U, extent> data) { append(static_cast<const U*>(data.data()), data.size()); }
    template<typename U, size_t otherCapacity>
    void appendVector(const Vector<U, otherCapacity>& other) { append(other.data(), other.size()); }
    template<typename U, size_t otherCapacity>
    void appendVector(Vector<U, otherCapacity>&& other);

    template<typename U = T>
    NEVER_INLINE void appendSlowCase(U&& value);

    // Inserting and removing. Positions beyond the size end the process.
    template<typename U = T>
    void insert(size_t position, U&& value);
    template<typename U>
    void insert(size_t position, const U* data, size_t count);
    template<typename U, size_t otherCapacity>
    void insertVector(size_t position, const Vector<U, otherCapacity>& other) { insert(position, other.data(), other.size()); }

    void remove(size_t position) { remove(position, 1); }
    void remove(size_t position, size_t count);
    template<typename U>
    bool removeFirst(const U& value);
    template<typename U>
    size_t removeAll(const U& value);
    template<typename Predicate>
    bool removeFirstMatching(const Predicate&);
    template<typename Predicate>
    size_t removeAllMatching(const Predicate&);

    void removeLast()
    {
        if (UNLIKELY(!m_size))
            crash();
        --m_size;
        m_buffer[m_size].~T();
    }
    T takeLast()
    {
        T result = std::move(last());
        removeLast();
        return result;
    }
    T takeFirst()
    {
        T result = std::move(first());
        remove(0);
        return result;
    }

    // Destroys the elements from n on; keeps the buffer. n above the size ends
    // the process.
    void shrink(size_t n)
    {
        RELEASE_ASSERT(n <= m_size);
        VectorDetail::destroy(m_buffer + n, m_buffer + m_size);
        m_size = static_cast<uint32_t>(n);
    }

    // Destroys the elements and gives back a heap buffer (a vector with inline
    // storage returns to it).
    void clear();

    // Size n: new elements value-initialised, growing by the growth rule.
    void resize(size_t n);
    // Size n with capacity exactly n when it must grow.
    void resizeToFit(size_t n);
    // Size n, new elements left uninitialised when they are plain data
    // (default-constructed otherwise). n below the size ends the process.
    NEVER_INLINE void grow(size_t n);
    // Exactly n copies of value; never applies the growth factor.
    NEVER_INLINE void fill(const T& value, size_t n);

    // Capacity management.
    NEVER_INLINE void expandCapacity(size_t minimumCapacity);
    // As above; a pointer to a live element of the old buffer comes back
    // rebased into the new one, any other pointer unchanged.
    NEVER_INLINE T* expandCapacity(size_t minimumCapacity, T* pointer);
    const T* expandCapacity(size_t minimumCapacity, const T* pointer)
    {
        return expandCapacity(minimumCapacity, const_cast<T*>(pointer));
    }
    // Exactly n elements when n exceeds the capacity; nothing otherwise.
    NEVER_INLINE void reserveCapacity(size_t n);
    // As reserveCapacity, but answers false instead of ending the process when
    // n is over the limit or memory runs out; the vector is then unchanged.
    NEVER_INLINE bool tryReserveCapacity(size_t n);
    void reserveInitialCapacity(size_t n)
    {
        ASSERT(!m_size);
        reserveCapacity(n);
    }
    // Capacity becomes the size (the inline storage when the size fits it;
    // no buffer at all when empty without inline storage).
    NEVER_INLINE void shrinkToFit();

    // Hands the heap block holding the elements to the caller, who destroys
    // them and frees it with freeMemory; elements on the inline storage are
    // moved into a new block of exactly their size first. Null when empty.
    // The vector is left empty.
    T* releaseBuffer();

    void swap(Vector& other) noexcept;

private:
    template<typename, size_t>
    friend class Vector;

    template<typename U>
    static constexpr bool passesByValue = std::is_same_v<std::remove_cvref_t<U>, T>&& std::is_trivially_copyable_v<T> && sizeof(T) <= 16;
    template<typename U>
    static constexpr bool growsBytewiseByValue = passesByValue<U>&& VectorTraits<T>::canMoveWithMemcpy;

    VectorDetail::Storage storage() const { return { m_buffer, m_capacityWord, m_size }; }
    ALWAYS_INLINE void setStorage(VectorDetail::Storage storage)
    {
        m_buffer = static_cast<T*>(storage.buffer);
        m_capacityWord = storage.capacityWord;
        m_size = storage.size;
    }
    // The one way every growth and reservation changes the capacity.
    void changeCapacity(size_t requested, VectorGrowth);
    // The full-vector case of append for small values that move bytewise.
    // Expanded in the caller: the vector itself is not passed out of line.
    ALWAYS_INLINE void appendGrowingBytewise(T value)
    {
        setStorage(VectorDetail::growBytewise(storage(), static_cast<size_t>(m_size) + 1, VectorGrowth::ByRule, sizeof(T), inlineBuffer(), inlineCapacity));
        new (m_buffer + m_size) T(value);
        ++m_size;
    }

    T* inlineBuffer() { return m_inlineStorage.buffer(); }
    const T* inlineBuffer() const { return m_inlineStorage.buffer(); }
    bool isInlineBuffer(const T* buffer) const { return inlineCapacity && buffer == inlineBuffer(); }
    void setCapacity(size_t capacity)
    {
        ASSERT(capacity <= capacityMask);
        m_capacityWord = (m_capacityWord & capacityFlagBit) | static_cast<uint32_t>(capacity);
    }

    // Moves the elements into storage of exactly newCapacity elements (the
    // inline storage when it fits) and frees an old heap buffer.
    // Answers false, changing nothing, when a heap buffer cannot be had.
    bool reallocateBuffer(size_t newCapacity, bool mayFail = false);
    // Drops a heap buffer: back to the inline storage or to no buffer.
    void resetToEmptyStorage();
    template<size_t otherCapacity>
    void takeContentsOf(Vector<T, otherCapacity>&);
    template<typename U>
    void appendRangeExact(const U* data, size_t count);
    void assignCopy(const T* data, size_t count);
    bool containsObject(const void* object) const
    {
        uintptr_t address = reinterpret_cast<uintptr_t>(object);
        uintptr_t start = reinterpret_cast<uintptr_t>(m_buffer);
        return address >= start && address < start + sizeInBytes();
    }
    template<size_t otherCapacity>
    void assignFrom(const Vector<T, otherCapacity>& other)
    {
        if (static_cast<const void*>(&other) == this)
            return;
        if (UNLIKELY(containsObject(&other))) {
            Vector copy(other);
            moveAssignFrom(copy);
            return;
        }
        assignCopy(other.m_buffer, other.m_size);
    }
    template<size_t otherCapacity>
    void moveAssignFrom(Vector<T, otherCapacity>& other)
    {
        if (static_cast<const void*>(&other) == this)
            return;
        if (UNLIKELY(containsObject(&other))) {
            Vector taken(std::move(other));
            clear();
            takeContentsOf(taken);
            return;
        }
        clear();
        takeContentsOf(other);
    }
    template<typename... Arguments>
    NEVER_INLINE T& constructAndAppendSlowCase(Arguments&&...);

    T* m_buffer;
    uint32_t m_capacityWord;
    uint32_t m_size { 0 };
    [[no_unique_address]] VectorDetail::InlineStorage<T, inlineCapacity> m_inlineStorage;
};

template<typename T, size_t inlineCapacity>
inline bool Vector<T, inlineCapacity>::reallocateBuffer(size_t newCapacity, bool mayFail)
{
    ASSERT(newCapacity >= m_size);
    T* oldBuffer = m_buffer;
    T* newBuffer;
    if (inlineCapacity && newCapacity <= inlineCapacity) {
        newBuffer = inlineBuffer();
        newCapacity = inlineCapacity;
    } else if (!newCapacity)
        newBuffer = nullptr;
    else if (mayFail) {
        newBuffer = static_cast<T*>(tryMalloc(newCapacity * sizeof(T)).get());
        if (!newBuffer)
            return false;
    } else
        newBuffer = static_cast<T*>(mallocOrCrash(newCapacity * sizeof(T)));
    if (newBuffer != oldBuffer) {
        VectorDetail::relocate(oldBuffer, m_size, newBuffer);
        if (!isInlineBuffer(oldBuffer))
            freeMemory(oldBuffer);
        m_buffer = newBuffer;
    }
    setCapacity(newCapacity);
    return true;
}

template<typename T, size_t inlineCapacity>
inline void Vector<T, inlineCapacity>::resetToEmptyStorage()
{
    ASSERT(!m_size);
    if (!isInlineBuffer(m_buffer))
        freeMemory(m_buffer);
    m_buffer = inlineBuffer();
    setCapacity(inlineCapacity);
}

template<typename T, size_t inlineCapacity>
inline void Vector<T, inlineCapacity>::changeCapacity(size_t requested, VectorGrowth growth)
{
    if constexpr (VectorTraits<T>::canMoveWithMemcpy)
        setStorage(VectorDetail::growBytewise(storage(), requested, growth, sizeof(T), inlineBuffer(), inlineCapacity));
    else if (size_t newCapacity = VectorDetail::newCapacityFor(capacity(), requested, growth, maxCapacity))
        reallocateBuffer(newCapacity, growth == VectorGrowth::ExactOrFail);
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE void Vector<T, inlineCapacity>::expandCapacity(size_t minimumCapacity)
{
    changeCapacity(minimumCapacity, VectorGrowth::ByRule);
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE T* Vector<T, inlineCapacity>::expandCapacity(size_t minimumCapacity, T* pointer)
{
    // Decided against the old buffer: only a live element of it moves with it.
    T* oldBuffer = m_buffer;
    size_t oldSize = m_size;
    changeCapacity(minimumCapacity, VectorGrowth::ByRule);
    return VectorDetail::rebase(pointer, oldBuffer, oldSize, m_buffer, sizeof(T));
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE void Vector<T, inlineCapacity>::reserveCapacity(size_t n)
{
    changeCapacity(n, VectorGrowth::Exact);
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE bool Vector<T, inlineCapacity>::tryReserveCapacity(size_t n)
{
    changeCapacity(n, VectorGrowth::ExactOrFail);
    return n <= capacity();
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE void Vector<T, inlineCapacity>::shrinkToFit()
{
    if (capacity() == m_size)
        return;
    if (usesInlineStorage())
        return;
    reallocateBuffer(m_size);
}

template<typename T, size_t inlineCapacity>
template<typename U>
NEVER_INLINE void Vector<T, inlineCapacity>::appendSlowCase(U&& value)
{
    ASSERT(m_size == capacity());
    using Source = std::remove_cvref_t<U>;
    if constexpr (passesByValue<U>) {
        // Small plain values are read before the buffer can move.
        T copy = value;
        expandCapacity(static_cast<size_t>(m_size) + 1);
        new (m_buffer + m_size) T(copy);
    } else if constexpr (std::is_same_v<Source, T>) {
        // The element may be one of ours: follow it into the new buffer.
        auto* rebased = expandCapacity(static_cast<size_t>(m_size) + 1, __builtin_addressof(value));
        new (m_buffer + m_size) T(std::forward<U>(*rebased));
    } else {
        // Converted first, so that whatever the source refers to is read
        // while the old buffer is still alive.
        T converted(std::forward<U>(value));
        expandCapacity(static_cast<size_t>(m_size) + 1);
        new (m_buffer + m_size) T(std::move(converted));
    }
    ++m_size;
}

template<typename T, size_t inlineCapacity>
template<typename... Arguments>
NEVER_INLINE T& Vector<T, inlineCapacity>::constructAndAppendSlowCase(Arguments&&... arguments)
{
    T value(std::forward<Arguments>(arguments)...);
    expandCapacity(static_cast<size_t>(m_size) + 1);
    T* slot = new (m_buffer + m_size) T(std::move(value));
    ++m_size;
    return *slot;
}

template<typename T, size_t inlineCapacity>
template<typename U>
inline void Vector<T, inlineCapacity>::append(const U* data, size_t count)
{
    size_t newSize = static_cast<size_t>(m_size) + count;
    if (UNLIKELY(count > maxCapacity))
        vectorCapacityOverflow();
    if (UNLIKELY(newSize > capacity())) {
        if constexpr (VectorTraits<T>::canMoveWithMemcpy) {
            // Grown without handing the vector out of line (see append).
            VectorDetail::Storage old = storage();
            setStorage(VectorDetail::growBytewise(old, newSize, VectorGrowth::ByRule, sizeof(T), inlineBuffer(), inlineCapacity));
            if constexpr (std::is_same_v<std::remove_cv_t<U>, T>)
                data = VectorDetail::rebase(data, old.buffer, old.size, m_buffer, sizeof(T));
        } else if constexpr (std::is_same_v<std::remove_cv_t<U>, T>)
            data = expandCapacity(newSize, data);
        else
            expandCapacity(newSize);
    }
    VectorDetail::uninitializedCopy(data, count, m_buffer + m_size);
    m_size = static_cast<uint32_t>(newSize);
}

template<typename T, size_t inlineCapacity>
template<typename U, size_t otherCapacity>
void Vector<T, inlineCapacity>::appendVector(Vector<U, otherCapacity>&& other)
{
    if constexpr (std::is_same_v<U, T>) {
        if (isEmpty()) {
            *this = std::move(other);
            return;
        }
    }
    size_t newSize = static_cast<size_t>(m_size) + other.size();
    if (newSize > capacity())
        expandCapacity(newSize);
    for (size_t i = 0; i < other.size(); ++i)
        new (m_buffer + m_size + i) T(std::move(other.m_buffer[i]));
    m_size = static_cast<uint32_t>(newSize);
    other.clear();
}

template<typename T, size_t inlineCapacity>
template<typename U>
void Vector<T, inlineCapacity>::appendRangeExact(const U* data, size_t count)
{
    reserveCapacity(static_cast<size_t>(m_size) + count);
    VectorDetail::uninitializedCopy(data, count, m_buffer + m_size);
    m_size += static_cast<uint32_t>(count);
}

template<typename T, size_t inlineCapacity>
void Vector<T, inlineCapacity>::assignCopy(const T* data, size_t count)
{
    if (m_size > count)
        shrink(count);
    else if (count > capacity()) {
        clear();
        reserveCapacity(count);
    }
    for (size_t i = 0; i < m_size; ++i)
        m_buffer[i] = data[i];
    VectorDetail::uninitializedCopy(data + m_size, count - m_size, m_buffer + m_size);
    m_size = static_cast<uint32_t>(count);
}

template<typename T, size_t inlineCapacity>
template<size_t otherCapacity>
void Vector<T, inlineCapacity>::takeContentsOf(Vector<T, otherCapacity>& other)
{
    ASSERT(!m_size);
    if (other.usesInlineStorage() || !other.m_buffer) {
        // Elements on the other's inline storage move one by one.
        reserveCapacity(other.m_size);
        VectorDetail::relocate(other.m_buffer, other.m_size, m_buffer);
        m_size = other.m_size;
        other.m_size = 0;
        return;
    }
    if (!isInlineBuffer(m_buffer))
        freeMemory(m_buffer);
    m_buffer = other.m_buffer;
    setCapacity(other.capacity());
    m_size = other.m_size;
    other.m_buffer = other.inlineBuffer();
    other.setCapacity(otherCapacity);
    other.m_size = 0;
}

template<typename T, size_t inlineCapacity>
void Vector<T, inlineCapacity>::clear()
{
    VectorDetail::destroy(m_buffer, m_buffer + m_size);
    m_size = 0;
    resetToEmptyStorage();
}

template<typename T, size_t inlineCapacity>
void Vector<T, inlineCapacity>::resize(size_t n)
{
    if (n <= m_size) {
        shrink(n);
        return;
    }
    if (n > capacity())
        expandCapacity(n);
    VectorDetail::valueInitialize(m_buffer + m_size, m_buffer + n);
    m_size = static_cast<uint32_t>(n);
}

template<typename T, size_t inlineCapacity>
void Vector<T, inlineCapacity>::resizeToFit(size_t n)
{
    reserveCapacity(n);
    resize(n);
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE void Vector<T, inlineCapacity>::grow(size_t n)
{
    RELEASE_ASSERT(n >= m_size);
    if (n > capacity())
        expandCapacity(n);
    if constexpr (!VectorTraits<T>::isPlainData) {
        for (T* cursor = m_buffer + m_size; cursor != m_buffer + n; ++cursor)
            new (cursor) T();
    }
    m_size = static_cast<uint32_t>(n);
}

template<typename T, size_t inlineCapacity>
NEVER_INLINE void Vector<T, inlineCapacity>::fill(const T& value, size_t n)
{
    // The value may be one of the elements about to be destroyed.
    T copy(value);
    if (n < m_size)
        shrink(n);
    else if (n > capacity()) {
        clear();
        reserveCapacity(n);
    }
    for (size_t i = 0; i < m_size; ++i)
        m_buffer[i] = copy;
    VectorDetail::uninitializedFill(m_buffer + m_size, m_buffer + n, copy);
    m_size = static_cast<uint32_t>(n);
}

template<typename T, size_t inlineCapacity>
template<typename U>
void Vector<T, inlineCapacity>::insert(size_t position, U&& value)
{
    if (UNLIKELY(position > m_size))
        crash();
    // Taken first: the value may be one of the elements that move.
    T item(std::forward<U>(value));
    if (m_size == capacity())
        expandCapacity(static_cast<size_t>(m_size) + 1);
    T* spot = m_buffer + position;
    VectorDetail::relocateOverlapping(spot, m_size - position, spot + 1);
    new (spot) T(std::move(item));
    ++m_size;
}

template<typename T, size_t inlineCapacity>
template<typename U>
void Vector<T, inlineCapacity>::insert(size_t position, const U* data, size_t count)
{
    if (UNLIKELY(position > m_size))
        crash();
    if constexpr (std::is_same_v<std::remove_cv_t<U>, T>) {
        uintptr_t address = reinterpret_cast<uintptr_t>(data);
        uintptr_t start = reinterpret_cast<uintptr_t>(m_buffer);
        if (count && address >= start && address < start + capacity() * sizeof(T)) {
            // Inserting a piece of ourselves: take a copy before anything moves.
            Vector<T> copy(std::span<const T>(data, count));
            insert(position, copy.data(), count);
            return;
        }
    }
    if (UNLIKELY(count > maxCapacity))
        vectorCapacityOverflow();
    size_t newSize = static_cast<size_t>(m_size) + count;
    if (newSize > capacity())
        expandCapacity(newSize);
    T* spot = m_buffer + position;
    VectorDetail::relocateOverlapping(spot, m_size - position, spot + count);
    VectorDetail::uninitializedCopy(data, count, spot);
    m_size = static_cast<uint32_t>(newSize);
}

template<typename T, size_t inlineCapacity>
void Vector<T, inlineCapacity>::remove(size_t position, size_t count)
{
    if (UNLIKELY(position > m_size || count > m_size - position))
        crash();
    T* spot = m_buffer + position;
    VectorDetail::destroy(spot, spot + count);
    VectorDetail::relocateOverlapping(spot + count, m_size - position - count, spot);
    m_size -= static_cast<uint32_t>(count);
}

template<typename T, size_t inlineCapacity>
template<typename U>
bool Vector<T, inlineCapacity>::removeFirst(const U& value)
{
    return removeFirstMatching([&value](const T& element) { return element == value; });
}

template<typename T, size_t inlineCapacity>
template<typename U>
size_t Vector<T, inlineCapacity>::removeAll(const U& value)
{
    return removeAllMatching([&value](const T& element) { return element == value; });
}

template<typename T, size_t inlineCapacity>
template<typename Predicate>
bool Vector<T, inlineCapacity>::removeFirstMatching(const Predicate& predicate)
{
    size_t index = findIf(predicate);
    if (index == notFound)
        return false;
    remove(index);
    return true;
}

template<typename T, size_t inlineCapacity>
template<typename Predicate>
size_t Vector<T, inlineCapacity>::removeAllMatching(const Predicate& predicate)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_size; ++i) {
        if (predicate(m_buffer[i]))
            continue;
        if (kept != i)
            m_buffer[kept] = std::move(m_buffer[i]);
        ++kept;
    }
    size_t removed = m_size - kept;
    shrink(kept);
    return removed;
}

template<typename T, size_t inlineCapacity>
T* Vector<T, inlineCapacity>::releaseBuffer()
{
    if (!m_size) {
        clear();
        return nullptr;
    }
    T* result = m_buffer;
    if (usesInlineStorage()) {
        result = static_cast<T*>(mallocOrCrash(sizeInBytes()));
        VectorDetail::relocate(m_buffer, m_size, result);
    }
    m_buffer = inlineBuffer();
    setCapacity(inlineCapacity);
    m_size = 0;
    return result;
}

template<typename T, size_t inlineCapacity>
void Vector<T, inlineCapacity>::swap(Vector& other) noexcept
{
    if (&other == this)
        return;
    if constexpr (!inlineCapacity) {
        std::swap(m_buffer, other.m_buffer);
        std::swap(m_size, other.m_size);
        size_t capacity = this->capacity();
        setCapacity(other.capacity());
        other.setCapacity(capacity);
    } else {
        Vector temporary(std::move(other));
        other = std::move(*this);
        *this = std::move(temporary);
    }
}

template<typename T, size_t inlineCapacity>
inline void swap(Vector<T, inlineCapacity>& a, Vector<T, inlineCapacity>& b) noexcept
{
    a.swap(b);
}

template<typename T, size_t capacityA, typename U, size_t capacityB>
bool operator==(const Vector<T, capacityA>& a, const Vector<U, capacityB>& b)
{
    if (a.size() != b.size())
        return false;
    if constexpr (std::is_same_v<T, U> && VectorTraits<T>::canCompareWithMemcmp) {
        return !a.size() || !memcmp(a.data(), b.data(), a.sizeInBytes());
    } else {
        for (size_t i = 0; i < a.size(); ++i) {
            if (!(a.data()[i] == b.data()[i]))
                return false;
        }
        return true;
    }
}

// The instances most of the engine shares, made once in Vector.cpp.
extern template class Vector<uint8_t>;
extern template class Vector<char>;
extern template class Vector<char16_t>;
extern template class Vector<uint32_t>;
extern template void Vector<uint8_t>::appendSlowCase<uint8_t>(uint8_t&&);
extern template void Vector<char>::appendSlowCase<char>(char&&);
extern template void Vector<char16_t>::appendSlowCase<char16_t>(char16_t&&);
extern template void Vector<uint32_t>::appendSlowCase<uint32_t>(uint32_t&&);

} // namespace KTL

using KTL::Vector;
