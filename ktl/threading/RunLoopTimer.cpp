#include "ktl/threading/RunLoopTimer.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"

#include <cstring>

namespace KTL {

// TimerNode

void TimerNode::deref()
{
    if (m_strongCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (TimerNode* left = std::exchange(m_left, nullptr))
        TimerTree::releaseLink(left);
    if (TimerNode* right = std::exchange(m_right, nullptr))
        TimerTree::releaseLink(right);
    if (m_linkCount.load(std::memory_order_acquire)) {
        // Still reachable through a stale link: keep the memory, zeroed, for
        // good.
        memset(static_cast<void*>(this), 0, sizeof(*this));
        return;
    }
    delete this;
}

// The tree. Every write of a child link or of the root goes through setLink,
// which keeps the targets' link counts.

static constexpr uintptr_t redBit = 1;

struct TimerTreeAccess {
    static TimerNode*& left(TimerNode* node) { return node->m_left; }
    static TimerNode*& right(TimerNode* node) { return node->m_right; }
    static TimerNode* parent(TimerNode* node) { return reinterpret_cast<TimerNode*>(node->m_parentAndColor & ~redBit); }
    static void setParent(TimerNode* node, TimerNode* parent)
    {
        node->m_parentAndColor = reinterpret_cast<uintptr_t>(parent) | (node->m_parentAndColor & redBit);
    }
    static bool isRed(TimerNode* node) { return node && (node->m_parentAndColor & redBit); }
    static void setRed(TimerNode* node, bool red)
    {
        node->m_parentAndColor = (node->m_parentAndColor & ~redBit) | (red ? redBit : 0);
    }
    static double key(TimerNode* node) { return node->m_fireTime.rawSeconds(); }
    static uint32_t links(TimerNode* node) { return node->m_linkCount.load(std::memory_order_relaxed); }
    static void addLink(TimerNode* node) { node->m_linkCount.fetch_add(1, std::memory_order_relaxed); }
};

namespace {

using A = TimerTreeAccess;

ALWAYS_INLINE TimerNode*& leftOf(TimerNode* node) { return A::left(node); }
ALWAYS_INLINE TimerNode*& rightOf(TimerNode* node) { return A::right(node); }

void setLink(TimerNode*& slot, TimerNode* target)
{
    if (target)
        A::addLink(target);
    if (TimerNode* old = std::exchange(slot, target))
        TimerTree::releaseLink(old);
}

[[noreturn]] NEVER_INLINE void treeCorrupted(int line)
{
    crashWithInfo(line, __FILE__, "RunLoopTimer tree");
}

// The link from the parent (or the root) that points at the node.
TimerNode*& slotOf(TimerNode*& root, TimerNode* node)
{
    TimerNode* parent = A::parent(node);
    if (!parent)
        return root;
    return leftOf(parent) == node ? leftOf(parent) : rightOf(parent);
}

// The two sides of a node. Every rebalancing case has a mirror image with the
// sides swapped, so each is written once for a side given at compile time.
enum class Side : bool {
    Left,
    Right,
};
constexpr Side opposite(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

template<Side side>
ALWAYS_INLINE TimerNode*& childOn(TimerNode* node)
{
    if constexpr (side == Side::Left)
        return leftOf(node);
    else
        return rightOf(node);
}

// Turns the subtree at x toward side: x's child on the other side takes its
// place and x becomes that child's child on side.
template<Side side>
void rotate(TimerNode*& root, TimerNode* x)
{
    constexpr Side other = opposite(side);
    TimerNode* y = childOn<other>(x);
    TimerNode*& slot = slotOf(root, x);
    setLink(slot, y);
    setLink(childOn<other>(x), childOn<side>(y));
    if (TimerNode* child = childOn<other>(x))
        A::setParent(child, x);
    A::setParent(y, A::parent(x));
    setLink(childOn<side>(y), x);
    A::setParent(x, y);
}

// Puts `replacement` (may be null) where `node` hangs.
void transplant(TimerNode*& root, TimerNode* node, TimerNode* replacement)
{
    TimerNode*& slot = slotOf(root, node);
    TimerNode* parent = A::parent(node);
    setLink(slot, replacement);
    if (replacement)
        A::setParent(replacement, parent);
}

// One round of repair after an insertion, for a red parent p that is g's
// child on side: either the red moves up to g, or one or two rotations end
// the repair.
template<Side side>
ALWAYS_INLINE void repairAfterInsertion(TimerNode*& root, TimerNode*& z, TimerNode* p, TimerNode* g)
{
    constexpr Side other = opposite(side);
    TimerNode* uncle = childOn<other>(g);
    if (A::isRed(uncle)) {
        A::setRed(p, false);
        A::setRed(uncle, false);
        A::setRed(g, true);
        z = g;
        return;
    }
    if (z == childOn<other>(p)) {
        z = p;
        rotate<side>(root, z);
        p = A::parent(z);
    }
    A::setRed(p, false);
    A::setRed(g, true);
    rotate<other>(root, g);
}

// One round of repair after a removal left the subtree at x, xParent's child
// on side, one black short: either the shortage moves up to xParent, or
// rotations around the sibling end the repair (x becomes the root).
template<Side side>
ALWAYS_INLINE void repairAfterRemoval(TimerNode*& root, TimerNode*& x, TimerNode*& xParent)
{
    constexpr Side other = opposite(side);
    TimerNode* w = childOn<other>(xParent);
    if (!w)
        treeCorrupted(__LINE__);
    if (A::isRed(w)) {
        A::setRed(w, false);
        A::setRed(xParent, true);
        rotate<side>(root, xParent);
        w = childOn<other>(xParent);
    }
    if (!A::isRed(leftOf(w)) && !A::isRed(rightOf(w))) {
        A::setRed(w, true);
        x = xParent;
        xParent = A::parent(x);
        return;
    }
    if (!A::isRed(childOn<other>(w))) {
        A::setRed(childOn<side>(w), false);
        A::setRed(w, true);
        rotate<other>(root, w);
        w = childOn<other>(xParent);
    }
    A::setRed(w, A::isRed(xParent));
    A::setRed(xParent, false);
    A::setRed(childOn<other>(w), false);
    rotate<side>(root, xParent);
    x = root;
}

} // namespace

void TimerTree::releaseLink(TimerNode* node)
{
    uint32_t count = node->m_linkCount.load(std::memory_order_relaxed);
    do {
        if (!count)
            crashWithInfo(__LINE__, __FILE__, "TimerNode::releaseLink");
    } while (!node->m_linkCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
}

TimerNode* TimerTree::leftmost(TimerNode* root)
{
    if (!root)
        return nullptr;
    TimerNode* node = root;
    for (unsigned steps = 0; leftOf(node); node = leftOf(node)) {
        if (++steps > TimerNode::maxTreeSteps)
            treeCorrupted(__LINE__);
    }
    return node;
}

void TimerTree::insert(TimerNode*& root, TimerNode* node)
{
    TimerNode* parent = nullptr;
    bool goLeft = false;
    double key = A::key(node);
    unsigned steps = 0;
    for (TimerNode* current = root; current;) {
        if (++steps > TimerNode::maxTreeSteps)
            treeCorrupted(__LINE__);
        parent = current;
        // Equal times (and unordered ones) go right, after the earlier ones.
        goLeft = key < A::key(current);
        current = goLeft ? leftOf(current) : rightOf(current);
    }
    node->m_parentAndColor = reinterpret_cast<uintptr_t>(parent);
    A::setRed(node, true);
    if (!parent)
        setLink(root, node);
    else
        setLink(goLeft ? leftOf(parent) : rightOf(parent), node);

    TimerNode* z = node;
    for (steps = 0; A::isRed(A::parent(z));) {
        if (++steps > TimerNode::maxTreeSteps)
            treeCorrupted(__LINE__);
        TimerNode* p = A::parent(z);
        TimerNode* g = A::parent(p);
        if (!g)
            treeCorrupted(__LINE__);
        if (p == leftOf(g))
            repairAfterInsertion<Side::Left>(root, z, p, g);
        else
            repairAfterInsertion<Side::Right>(root, z, p, g);
    }
    if (!root)
        treeCorrupted(__LINE__);
    A::setRed(root, false);
}

void TimerTree::remove(TimerNode*& root, TimerNode* z)
{
    TimerNode* x;
    TimerNode* xParent;
    bool removedBlack = !A::isRed(z);
    if (!leftOf(z)) {
        x = rightOf(z);
        xParent = A::parent(z);
        transplant(root, z, x);
        setLink(rightOf(z), nullptr);
    } else if (!rightOf(z)) {
        x = leftOf(z);
        xParent = A::parent(z);
        transplant(root, z, x);
        setLink(leftOf(z), nullptr);
    } else {
        // Two children: the in-order successor takes the node's place.
        TimerNode* y = rightOf(z);
        for (unsigned steps = 0; leftOf(y); y = leftOf(y)) {
            if (++steps > TimerNode::maxTreeSteps)
                treeCorrupted(__LINE__);
        }
        removedBlack = !A::isRed(y);
        x = rightOf(y);
        if (A::parent(y) == z) {
            xParent = y;
        } else {
            xParent = A::parent(y);
            transplant(root, y, x);
            setLink(rightOf(y), rightOf(z));
            A::setParent(rightOf(y), y);
        }
        transplant(root, z, y);
        setLink(leftOf(y), leftOf(z));
        A::setParent(leftOf(y), y);
        A::setRed(y, A::isRed(z));
        setLink(leftOf(z), nullptr);
        setLink(rightOf(z), nullptr);
    }
    z->m_parentAndColor = 0;

    if (!removedBlack)
        return;
    for (unsigned steps = 0; x != root && !A::isRed(x);) {
        if (++steps > TimerNode::maxTreeSteps || !xParent)
            treeCorrupted(__LINE__);
        if (x == leftOf(xParent))
            repairAfterRemoval<Side::Left>(root, x, xParent);
        else
            repairAfterRemoval<Side::Right>(root, x, xParent);
    }
    if (x)
        A::setRed(x, false);
}

static unsigned validateSubtree(TimerNode* node, TimerNode* parent, unsigned& blackHeight)
{
    if (!node) {
        blackHeight = 1;
        return 0;
    }
    RELEASE_ASSERT(A::parent(node) == parent);
    RELEASE_ASSERT(A::links(node) == 1);
    if (A::isRed(node))
        RELEASE_ASSERT(!A::isRed(leftOf(node)) && !A::isRed(rightOf(node)));
    if (leftOf(node))
        RELEASE_ASSERT(!(A::key(node) < A::key(leftOf(node))));
    if (rightOf(node))
        RELEASE_ASSERT(!(A::key(rightOf(node)) < A::key(node)));
    unsigned leftHeight;
    unsigned rightHeight;
    unsigned count = validateSubtree(leftOf(node), node, leftHeight) + validateSubtree(rightOf(node), node, rightHeight) + 1;
    RELEASE_ASSERT(leftHeight == rightHeight);
    blackHeight = leftHeight + (A::isRed(node) ? 0 : 1);
    return count;
}

unsigned TimerTree::validate(TimerNode* root)
{
    if (root)
        RELEASE_ASSERT(!A::isRed(root));
    unsigned blackHeight;
    return validateSubtree(root, nullptr, blackHeight);
}

unsigned RunLoop::validateTimersForTesting()
{
    Locker locker { m_loopLock };
    return TimerTree::validate(m_timerRoot);
}

// RunLoopTimer

RunLoopTimer::RunLoopTimer(Ref<RunLoop>&& runLoop, ASCIILiteral description)
    : m_runLoop(std::move(runLoop))
    , m_description(description)
    , m_node(adoptRef(*new TimerNode(this)))
{
}

RunLoopTimer::~RunLoopTimer()
{
    if (m_node->isActive() && !m_runLoop->isCurrent())
        crashWithInfo(__LINE__, __FILE__, "RunLoopTimer::~RunLoopTimer");
    Locker locker { m_runLoop->m_loopLock };
    waitForFiringToEnd(locker);
    stopWithLoopLockHeld();
    // A loop that collected this timer keeps the node; it sees it inactive.
    m_node->m_owner = nullptr;
}

void RunLoopTimer::operator delete(RunLoopTimer* timer, std::destroying_delete_t)
{
    // Before the subclasses' destructors: fired() may still be using them.
    {
        Locker locker { timer->m_runLoop->m_loopLock };
        timer->waitForFiringToEnd(locker);
    }
    void* block = dynamic_cast<void*>(timer);
    timer->~RunLoopTimer();
    freeMemory(block);
}

void RunLoopTimer::waitForFiringToEnd(const AbstractLocker&)
{
    // On the loop's own thread, a firing under way is further up this very
    // stack.
    RunLoop& loop = m_runLoop.get();
    if (!m_node->m_isFiring || loop.isCurrent())
        return;
    while (m_node->m_isFiring)
        loop.m_timerFiredCondition.wait(loop.m_loopLock);
}

void RunLoopTimer::start(Seconds interval, bool repeating)
{
    RunLoop& loop = m_runLoop.get();
    TimerNode& node = m_node.get();
    Locker locker { loop.m_loopLock };
    if (node.m_isInTree) {
        TimerTree::remove(loop.m_timerRoot, &node);
        node.m_isInTree = false;
    }
    node.m_isActive.exchange(0, std::memory_order_acq_rel);
    node.m_repeatInterval = interval.value();
    node.m_isRepeating = repeating;
    node.m_fireTime = MonotonicTime::now() + interval;
    node.m_isActive.exchange(1, std::memory_order_acq_rel);
    if (!node.m_isInTree) {
        TimerTree::insert(loop.m_timerRoot, &node);
        node.m_isInTree = true;
    }
    // A loop sleeping towards a later deadline must recompute it.
    loop.m_hasPendingWake = true;
    loop.m_wakeCondition.notifyOne();
}

void RunLoopTimer::stop()
{
    Locker locker { m_runLoop->m_loopLock };
    if (m_node->isActive() && !m_runLoop->isCurrent())
        crashWithInfo(__LINE__, __FILE__, "RunLoopTimer::stop");
    stopWithLoopLockHeld();
}

void RunLoopTimer::stopWithLoopLockHeld()
{
    TimerNode& node = m_node.get();
    if (node.m_isInTree) {
        TimerTree::remove(m_runLoop->m_timerRoot, &node);
        node.m_isInTree = false;
    }
    node.m_isActive.exchange(0, std::memory_order_acq_rel);
}

// DispatchTimer

DispatchTimer::DispatchTimer(RunLoop& runLoop)
    : RunLoopTimer(Ref<RunLoop>(runLoop), "DispatchTimer"_s)
{
}

Ref<DispatchTimer> DispatchTimer::create(RunLoop& runLoop)
{
    return adoptRef(*new DispatchTimer(runLoop));
}

void DispatchTimer::fired()
{
    m_function();
}

Ref<DispatchTimer> RunLoop::dispatchAfterWithTimer(Seconds delay, DispatchFunction&& function)
{
    if (!function)
        crashWithInfo(__LINE__, __FILE__, "RunLoop::dispatchAfter");
    if (delay.value() < 0)
        delay = Seconds(0);
    Ref<DispatchTimer> timer = DispatchTimer::create(*this);
    // The closure keeps the timer alive until it has run, and then lets it go,
    // possibly destroying the timer together with the closure itself.
    timer->setFunction([timer = RefPtr<DispatchTimer>(timer.ptr()), function = std::move(function)]() mutable {
        function();
        RefPtr<DispatchTimer> protector = std::move(timer);
        protector->stop();
    });
    timer->start(delay, false);
    return timer;
}

void RunLoop::dispatchAfter(Seconds delay, DispatchFunction&& function)
{
    dispatchAfterWithTimer(delay, std::move(function));
}

} // namespace KTL
