#include "ktl/system/FreeSpaceAllocator.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/threading/Lock.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace KTL {

namespace {

// Bounds on tree work: a balanced tree over a 64-bit address space is far
// shallower, so passing them means the tree is corrupt.
constexpr unsigned maximumTreeDepth = 128;
constexpr unsigned maximumRebalancingRounds = 128;
constexpr unsigned maximumSuccessorSteps = 129;

// An intrusive red-black tree over nodes that carry RedBlackTreeLinks.
// Traits give links(node) and key(node); equal keys go right. Every link
// store goes through the setters below, which keep the link counts.
template<typename Traits>
class RedBlackTree {
public:
    using Node = typename Traits::Node;

    static void insert(Node*& root, Node* node)
    {
        Node* parent = nullptr;
        Node* cursor = root;
        auto key = Traits::key(node);
        unsigned depth = 0;
        while (cursor) {
            if (++depth > maximumTreeDepth)
                crashWithInfo(__LINE__, nullptr, nullptr);
            parent = cursor;
            cursor = key < Traits::key(cursor) ? left(cursor) : right(cursor);
        }
        setParent(node, parent);
        setRed(node, true);
        if (!parent)
            setRoot(root, node);
        else if (key < Traits::key(parent))
            setLeft(parent, node);
        else
            setRight(parent, node);

        unsigned rounds = 0;
        while (node != root && isRed(parent = parentOf(node))) {
            if (++rounds > maximumRebalancingRounds)
                crashWithInfo(__LINE__, nullptr, nullptr);
            Node* grandparent = parentOf(parent);
            if (parent == left(grandparent))
                repairAfterInsertion<Side::Left>(root, node, parent, grandparent);
            else
                repairAfterInsertion<Side::Right>(root, node, parent, grandparent);
        }
        setRed(root, false);
    }

    static void remove(Node*& root, Node* node)
    {
        Node* replacement = node; // the node that leaves its place
        Node* child;
        Node* childParent;
        if (!left(node))
            child = right(node);
        else if (!right(node))
            child = left(node);
        else {
            replacement = right(node);
            unsigned steps = 0;
            while (left(replacement)) {
                if (++steps > maximumSuccessorSteps)
                    crashWithInfo(__LINE__, nullptr, nullptr);
                replacement = left(replacement);
            }
            child = right(replacement);
        }

        bool removedRed;
        if (replacement != node) {
            // The successor takes the node's place and colour.
            setParent(left(node), replacement);
            setLeft(replacement, left(node));
            if (replacement != right(node)) {
                childParent = parentOf(replacement);
                if (child)
                    setParent(child, childParent);
                setLeft(childParent, child);
                setRight(replacement, right(node));
                setParent(right(node), replacement);
            } else
                childParent = replacement;
            replaceChild(root, parentOf(node), node, replacement);
            setParent(replacement, parentOf(node));
            removedRed = isRed(replacement);
            setRed(replacement, isRed(node));
        } else {
            childParent = parentOf(node);
            if (child)
                setParent(child, childParent);
            replaceChild(root, childParent, node, child);
            removedRed = isRed(node);
        }

        if (!removedRed)
            rebalanceAfterRemoval(root, child, childParent);

        setLeft(node, nullptr);
        setRight(node, nullptr);
        setParent(node, nullptr);
        setRed(node, false);
    }

    static Node* left(const Node* node) { return Traits::links(node).left; }
    static Node* right(const Node* node) { return Traits::links(node).right; }
    static Node* parentOf(const Node* node) { return reinterpret_cast<Node*>(Traits::links(node).parentAndColor & ~uintptr_t(1)); }
    static bool isRed(const Node* node) { return node && (Traits::links(node).parentAndColor & 1); }

    static void increment(Node* node)
    {
        if (node)
            Traits::links(node).linkCount.fetch_add(1, std::memory_order_relaxed);
    }
    static void decrement(Node* node)
    {
        if (node && !Traits::links(node).linkCount.fetch_sub(1, std::memory_order_relaxed))
            crash();
    }
    static void setLeft(Node* node, Node* child) { store(Traits::links(node).left, child); }
    static void setRight(Node* node, Node* child) { store(Traits::links(node).right, child); }
    static void setRoot(Node*& root, Node* node) { store(root, node); }
    static void setParent(Node* node, Node* parent)
    {
        auto& word = Traits::links(node).parentAndColor;
        Node* old = parentOf(node);
        if (old == parent)
            return;
        increment(parent);
        word = reinterpret_cast<uintptr_t>(parent) | (word & 1);
        decrement(old);
    }
    static void setRed(Node* node, bool red)
    {
        auto& word = Traits::links(node).parentAndColor;
        word = (word & ~uintptr_t(1)) | (red ? 1 : 0);
    }

private:
    static void store(Node*& link, Node* target)
    {
        Node* old = link;
        if (old == target)
            return;
        increment(target);
        link = target;
        decrement(old);
    }

    static void replaceChild(Node*& root, Node* parent, Node* oldChild, Node* newChild)
    {
        if (!parent)
            setRoot(root, newChild);
        else if (left(parent) == oldChild)
            setLeft(parent, newChild);
        else
            setRight(parent, newChild);
    }

    // The two sides of a node. Every rebalancing case has a mirror image with
    // the sides swapped, so each is written once for a side given at compile
    // time and inlines to the same code as a hand-written mirror.
    enum class Side : bool {
        Left,
        Right,
    };
    static constexpr Side opposite(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

    template<Side side>
    static Node* childOn(const Node* node)
    {
        if constexpr (side == Side::Left)
            return left(node);
        else
            return right(node);
    }
    template<Side side>
    static void setChildOn(Node* node, Node* target)
    {
        if constexpr (side == Side::Left)
            setLeft(node, target);
        else
            setRight(node, target);
    }

    // Turns the subtree at node toward side: the child on the other side
    // takes the node's place and the node becomes its child on side.
    template<Side side>
    static void rotate(Node*& root, Node* node)
    {
        constexpr Side other = opposite(side);
        Node* pivot = childOn<other>(node);
        Node* inner = childOn<side>(pivot);
        setChildOn<other>(node, inner);
        if (inner)
            setParent(inner, node);
        Node* parent = parentOf(node);
        setParent(pivot, parent);
        replaceChild(root, parent, node, pivot);
        setChildOn<side>(pivot, node);
        setParent(node, pivot);
    }

    // One round of repair after an insertion, for a red parent that is the
    // grandparent's child on side: either the red moves up to the
    // grandparent, or one or two rotations end the repair.
    template<Side side>
    static ALWAYS_INLINE void repairAfterInsertion(Node*& root, Node*& node, Node* parent, Node* grandparent)
    {
        constexpr Side other = opposite(side);
        Node* uncle = childOn<other>(grandparent);
        if (isRed(uncle)) {
            setRed(parent, false);
            setRed(uncle, false);
            setRed(grandparent, true);
            node = grandparent;
            return;
        }
        if (node == childOn<other>(parent)) {
            node = parent;
            rotate<side>(root, node);
            parent = parentOf(node);
        }
        setRed(parent, false);
        setRed(grandparent, true);
        rotate<other>(root, grandparent);
    }

    // One round of repair after a removal left the subtree at node, parent's
    // child on side, one black short: either the shortage moves up to the
    // parent, or rotations around the sibling end the repair (node becomes
    // the root).
    template<Side side>
    static ALWAYS_INLINE void repairAfterRemoval(Node*& root, Node*& node, Node*& parent)
    {
        constexpr Side other = opposite(side);
        Node* sibling = childOn<other>(parent);
        if (isRed(sibling)) {
            setRed(sibling, false);
            setRed(parent, true);
            rotate<side>(root, parent);
            sibling = childOn<other>(parent);
        }
        if (!isRed(left(sibling)) && !isRed(right(sibling))) {
            setRed(sibling, true);
            node = parent;
            parent = parentOf(parent);
            return;
        }
        if (!isRed(childOn<other>(sibling))) {
            setRed(childOn<side>(sibling), false);
            setRed(sibling, true);
            rotate<other>(root, sibling);
            sibling = childOn<other>(parent);
        }
        setRed(sibling, isRed(parent));
        setRed(parent, false);
        if (Node* far = childOn<other>(sibling))
            setRed(far, false);
        rotate<side>(root, parent);
        node = root;
    }

    static void rebalanceAfterRemoval(Node*& root, Node* node, Node* parent)
    {
        unsigned rounds = 0;
        while (node != root && !isRed(node)) {
            if (++rounds > maximumRebalancingRounds)
                crashWithInfo(__LINE__, nullptr, nullptr);
            if (node == left(parent))
                repairAfterRemoval<Side::Left>(root, node, parent);
            else
                repairAfterRemoval<Side::Right>(root, node, parent);
        }
        if (node)
            setRed(node, false);
    }
};

struct RecordTreeTraits {
    using Node = FreeSpaceRecord;
    static RedBlackTreeLinks<FreeSpaceRecord>& links(const FreeSpaceRecord* record) { return const_cast<FreeSpaceRecord*>(record)->links; }
    static uintptr_t key(const FreeSpaceRecord* record) { return record->size(); }
};
using RecordTree = RedBlackTree<RecordTreeTraits>;

} // namespace

struct HandleTreeTraits {
    using Node = ExecutableMemoryHandle;
    static RedBlackTreeLinks<ExecutableMemoryHandle>& links(const ExecutableMemoryHandle* handle) { return const_cast<ExecutableMemoryHandle*>(handle)->m_trackerLinks; }
    static uintptr_t key(const ExecutableMemoryHandle* handle) { return handle->m_start; }
};
using HandleTree = RedBlackTree<HandleTreeTraits>;

// Handle tracker.

void HandleTracker::insert(ExecutableMemoryHandle* handle)
{
    HandleTree::insert(m_root, handle);
}

void HandleTracker::remove(ExecutableMemoryHandle* handle)
{
    HandleTree::remove(m_root, handle);
}

ExecutableMemoryHandle* HandleTracker::first(ExecutableMemoryHandle* node)
{
    if (!node)
        return nullptr;
    while (HandleTree::left(node))
        node = HandleTree::left(node);
    return node;
}

ExecutableMemoryHandle* HandleTracker::next(ExecutableMemoryHandle* node)
{
    if (HandleTree::right(node))
        return first(HandleTree::right(node));
    ExecutableMemoryHandle* parent = HandleTree::parentOf(node);
    while (parent && node == HandleTree::right(parent)) {
        node = parent;
        parent = HandleTree::parentOf(parent);
    }
    return parent;
}

// Handles.

void ExecutableMemoryHandle::destroy(ExecutableMemoryHandle* handle)
{
    FreeSpaceAllocator* allocator = handle->m_allocator;
    allocator->lock().lock();
    allocator->release(handle);
    allocator->lock().unlock();
    // Links still held on other handles give up their counts.
    HandleTree::setLeft(handle, nullptr);
    HandleTree::setRight(handle, nullptr);
    HandleTree::setParent(handle, nullptr);
    handle->~ExecutableMemoryHandle();
    freeMemory(handle);
}

// The allocator.

static uint32_t log2OfPowerOfTwo(uint64_t value)
{
    RELEASE_ASSERT(value && !(value & (value - 1)));
    return static_cast<uint32_t>(__builtin_ctzll(value));
}

FreeSpaceAllocator::FreeSpaceAllocator(uint64_t granule, uint64_t pageSize, Lock& lock, HandleTracker* tracker)
    : m_granule(granule)
    , m_pageSize(pageSize)
    , m_log2Granule(log2OfPowerOfTwo(granule))
    , m_log2PageSize(log2OfPowerOfTwo(pageSize))
    , m_lock(&lock)
    , m_tracker(tracker)
{
}

FreeSpaceAllocator::~FreeSpaceAllocator()
{
    for (auto& entry : m_recordsByStart)
        RecordTree::decrement(entry.value);
    for (auto& entry : m_recordsByEnd)
        RecordTree::decrement(entry.value);
    m_recordsByStart.clear();
    m_recordsByEnd.clear();
    m_pageUseCounts.clear();

    // Take the tree apart from the leaves up.
    FreeSpaceRecord* node = m_freeSpaceRoot;
    while (node) {
        if (FreeSpaceRecord* left = RecordTree::left(node)) {
            node = left;
            continue;
        }
        if (FreeSpaceRecord* right = RecordTree::right(node)) {
            node = right;
            continue;
        }
        FreeSpaceRecord* parent = RecordTree::parentOf(node);
        if (!parent)
            RecordTree::setRoot(m_freeSpaceRoot, nullptr);
        else if (RecordTree::left(parent) == node)
            RecordTree::setLeft(parent, nullptr);
        else
            RecordTree::setRight(parent, nullptr);
        RecordTree::setParent(node, nullptr);
        deleteRecord(node);
        node = parent;
    }
}

FreeSpaceRecord* FreeSpaceAllocator::createRecord(uintptr_t start, uintptr_t end)
{
    auto* record = new (mallocOrCrash(sizeof(FreeSpaceRecord))) FreeSpaceRecord;
    record->start = start;
    record->end = end;
    return record;
}

void FreeSpaceAllocator::deleteRecord(FreeSpaceRecord* record)
{
    if (record->links.linkCount.load(std::memory_order_relaxed)) {
        // Something still points here: leave harmless zeros rather than freed memory.
        memset(static_cast<void*>(record), 0, sizeof(*record));
        return;
    }
    record->~FreeSpaceRecord();
    freeMemory(record);
}

void FreeSpaceAllocator::addToMap(RecordMap& map, uint64_t key, FreeSpaceRecord* record)
{
    auto result = map.add(key, record);
    RELEASE_ASSERT(result.isNewEntry);
    RecordTree::increment(record);
}

void FreeSpaceAllocator::removeFromMap(RecordMap& map, uint64_t key)
{
    FreeSpaceRecord* record = map.take(key);
    RecordTree::decrement(record);
}

void FreeSpaceAllocator::addInitialSpace(void* start, size_t size)
{
    if (isProcessConfigFrozen())
        crashWithInfo(__LINE__, nullptr, nullptr);
    m_lock->lock();
    m_reservedBytes += size;
    if (size)
        returnFreeSpace(reinterpret_cast<uintptr_t>(start), size);
    m_lock->unlock();
    if (isProcessConfigFrozen())
        crashWithInfo(__LINE__, nullptr, nullptr);
}

RefPtr<ExecutableMemoryHandle> FreeSpaceAllocator::allocate(size_t size)
{
    ASSERT(m_lock->isHeld());
    if (!size)
        return nullptr;
    // Rounding up to the granule would overflow.
    if (UNLIKELY(size >= UINT64_MAX - m_granule))
        abort();
    uintptr_t rounded = (size + m_granule - 1) & ~(m_granule - 1);

    uintptr_t start = takeFreeSpace(rounded);
    if (!start) {
        size_t pageCount = (rounded >> m_log2PageSize) + ((rounded & (m_pageSize - 1)) ? 1 : 0);
        void* space = provideMoreSpace(pageCount);
        if (!space)
            return nullptr;
        uint64_t provided = static_cast<uint64_t>(pageCount) << m_log2PageSize;
        // A hook that shrank the count below the request would hand out space it does not own.
        RELEASE_ASSERT(provided >= rounded);
        start = reinterpret_cast<uintptr_t>(space);
        m_reservedBytes += provided;
        if (provided > rounded)
            returnFreeSpace(start + rounded, provided - rounded);
    }

    notePagesInUse(start, rounded);
    m_allocatedBytes += rounded;

    auto* handle = new (mallocOrCrash(sizeof(ExecutableMemoryHandle))) ExecutableMemoryHandle(this, start, start + rounded);
    if (m_tracker)
        m_tracker->insert(handle);
    return adoptRef(handle);
}

uintptr_t FreeSpaceAllocator::takeFreeSpace(uintptr_t size)
{
    // Best fit: an exact size ends the walk; otherwise the smallest larger one.
    FreeSpaceRecord* candidate = nullptr;
    FreeSpaceRecord* node = m_freeSpaceRoot;
    unsigned depth = 0;
    while (node) {
        if (++depth > maximumTreeDepth)
            crashWithInfo(__LINE__, nullptr, nullptr);
        uintptr_t nodeSize = node->size();
        if (nodeSize == size) {
            candidate = node;
            break;
        }
        if (nodeSize < size)
            node = RecordTree::right(node);
        else {
            candidate = node;
            node = RecordTree::left(node);
        }
    }
    if (!candidate)
        return 0;
    if (candidate->size() < size)
        crashWithInfo(__LINE__, nullptr, nullptr);
    RecordTree::remove(m_freeSpaceRoot, candidate);

    uintptr_t start = candidate->start;
    uintptr_t end = candidate->end;
    if (end - start == size) {
        removeFromMap(m_recordsByStart, start);
        removeFromMap(m_recordsByEnd, end);
        deleteRecord(candidate);
        return start;
    }

    // Cut from whichever end of the range the allocation spans fewer pages at.
    uintptr_t pagesAtEnd = ((end - 1) >> m_log2PageSize) - ((end - size) >> m_log2PageSize) + 1;
    uintptr_t pagesAtStart = ((start + size - 1) >> m_log2PageSize) - (start >> m_log2PageSize) + 1;
    uintptr_t result;
    if (pagesAtEnd < pagesAtStart) {
        result = end - size;
        removeFromMap(m_recordsByEnd, end);
        candidate->end = result;
        addToMap(m_recordsByEnd, result, candidate);
    } else {
        result = start;
        uintptr_t newStart = start + size;
        if (newStart <= start || newStart >= end)
            crashWithInfo(__LINE__, nullptr, nullptr);
        removeFromMap(m_recordsByStart, start);
        candidate->start = newStart;
        addToMap(m_recordsByStart, newStart, candidate);
    }
    RecordTree::insert(m_freeSpaceRoot, candidate);
    return result;
}

void FreeSpaceAllocator::returnFreeSpace(uintptr_t start, uintptr_t size)
{
    uintptr_t end = start + size;
    FreeSpaceRecord* left = nullptr;
    FreeSpaceRecord* right = nullptr;
    auto leftEntry = m_recordsByEnd.find(start);
    if (leftEntry != m_recordsByEnd.end()) {
        left = leftEntry->value;
        if (!left)
            crashWithInfo(__LINE__, nullptr, nullptr);
    }
    auto rightEntry = m_recordsByStart.find(end);
    if (rightEntry != m_recordsByStart.end()) {
        right = rightEntry->value;
        if (!right)
            crashWithInfo(__LINE__, nullptr, nullptr);
    }

    if (!left && !right) {
        FreeSpaceRecord* record = createRecord(start, end);
        RecordTree::insert(m_freeSpaceRoot, record);
        addToMap(m_recordsByStart, start, record);
        addToMap(m_recordsByEnd, end, record);
        return;
    }
    if (!left) {
        RecordTree::remove(m_freeSpaceRoot, right);
        removeFromMap(m_recordsByStart, end);
        right->start = start;
        addToMap(m_recordsByStart, start, right);
        RecordTree::insert(m_freeSpaceRoot, right);
        return;
    }
    if (!right) {
        RecordTree::remove(m_freeSpaceRoot, left);
        removeFromMap(m_recordsByEnd, start);
        left->end = end;
        RecordTree::insert(m_freeSpaceRoot, left);
        addToMap(m_recordsByEnd, end, left);
        return;
    }
    RecordTree::remove(m_freeSpaceRoot, left);
    RecordTree::remove(m_freeSpaceRoot, right);
    uintptr_t rightEnd = right->end;
    removeFromMap(m_recordsByEnd, start);
    removeFromMap(m_recordsByStart, end);
    removeFromMap(m_recordsByEnd, rightEnd);
    left->end = rightEnd;
    RecordTree::insert(m_freeSpaceRoot, left);
    addToMap(m_recordsByEnd, rightEnd, left);
    deleteRecord(right);
}

// Walks the pages [start, start + size) touches and hands each run of
// consecutive pages whose state changes (those visit returns true for) to
// flush, as its address and page count, so the owner hears once a run rather
// than once a page.
template<typename Visit, typename Flush>
static ALWAYS_INLINE void forEachChangedPageRun(uintptr_t start, uintptr_t size, unsigned log2PageSize, const Visit& visit, const Flush& flush)
{
    uintptr_t firstPage = start >> log2PageSize;
    uintptr_t lastPage = (start + size - 1) >> log2PageSize;
    uintptr_t runStart = 0;
    size_t runLength = 0;
    for (uintptr_t page = firstPage; page <= lastPage; ++page) {
        if (!visit(page)) {
            if (runLength) {
                flush(reinterpret_cast<void*>(runStart << log2PageSize), runLength);
                runLength = 0;
            }
            continue;
        }
        if (!runLength)
            runStart = page;
        ++runLength;
    }
    if (runLength)
        flush(reinterpret_cast<void*>(runStart << log2PageSize), runLength);
}

void FreeSpaceAllocator::notePagesInUse(uintptr_t start, uintptr_t size)
{
    auto firstUse = [&](uintptr_t page) {
        auto entry = m_pageUseCounts.find(page);
        if (entry != m_pageUseCounts.end()) {
            ++entry->value;
            return false;
        }
        m_pageUseCounts.add(page, 1);
        m_committedBytes += m_pageSize;
        return true;
    };
    forEachChangedPageRun(start, size, m_log2PageSize, firstUse, [&](void* runStart, size_t pageCount) { commitPages(runStart, pageCount); });
}

void FreeSpaceAllocator::notePagesOutOfUse(uintptr_t start, uintptr_t size)
{
    auto lastUse = [&](uintptr_t page) {
        auto entry = m_pageUseCounts.find(page);
        // Every page of a live handle has a count.
        if (entry == m_pageUseCounts.end() || !entry->value)
            crashWithInfo(__LINE__, nullptr, nullptr);
        if (--entry->value)
            return false;
        m_pageUseCounts.remove(entry);
        m_committedBytes -= m_pageSize;
        return true;
    };
    forEachChangedPageRun(start, size, m_log2PageSize, lastUse, [&](void* runStart, size_t pageCount) { decommitPages(runStart, pageCount); });
}

void FreeSpaceAllocator::release(ExecutableMemoryHandle* handle)
{
    ASSERT(m_lock->isHeld());
    uintptr_t start = handle->m_start;
    uintptr_t end = handle->m_end;
    if (end != start) {
        notePagesOutOfUse(start, end - start);
        m_allocatedBytes -= end - start;
        returnFreeSpace(start, end - start);
    }
    if (m_tracker)
        m_tracker->remove(handle);
}

bool FreeSpaceAllocator::isConsistent() const
{
    // Walk the tree: shape, colours, black heights, parent links and order.
    size_t treeCount = 0;
    bool ok = true;
    auto check = [&](auto& self, FreeSpaceRecord* node, FreeSpaceRecord* parent) -> int {
        if (!node)
            return 1;
        ++treeCount;
        if (RecordTree::parentOf(node) != parent)
            ok = false;
        FreeSpaceRecord* left = RecordTree::left(node);
        FreeSpaceRecord* right = RecordTree::right(node);
        if (RecordTree::isRed(node) && (RecordTree::isRed(left) || RecordTree::isRed(right)))
            ok = false;
        if (left && left->size() > node->size())
            ok = false;
        if (right && right->size() < node->size())
            ok = false;
        // One link from the parent (or the root), one from each child, one from each map.
        uint32_t expected = 1 + (left ? 1 : 0) + (right ? 1 : 0) + 2;
        if (node->links.linkCount.load() != expected)
            ok = false;
        if (m_recordsByStart.get(node->start) != node || m_recordsByEnd.get(node->end) != node)
            ok = false;
        if (node->start >= node->end)
            ok = false;
        // Free ranges never touch.
        if (m_recordsByEnd.contains(node->start) || m_recordsByStart.contains(node->end))
            ok = false;
        int leftHeight = self(self, left, node);
        int rightHeight = self(self, right, node);
        if (leftHeight != rightHeight)
            ok = false;
        return leftHeight + (RecordTree::isRed(node) ? 0 : 1);
    };
    if (RecordTree::isRed(m_freeSpaceRoot))
        ok = false;
    check(check, m_freeSpaceRoot, nullptr);
    if (treeCount != m_recordsByStart.size() || treeCount != m_recordsByEnd.size())
        ok = false;
    if (m_committedBytes != static_cast<uint64_t>(m_pageUseCounts.size()) * m_pageSize)
        ok = false;
    return ok;
}

} // namespace KTL
