#include "ktl/os/OSMemory.h"

#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/print/DataLog.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/mman.h>

namespace KTL::SystemMemory {

// A commit that fails for lack of memory is tried again this many times, after
// a pause each time, before the caller hears of it.
static constexpr unsigned commitRetryCount = 10;
static constexpr long commitRetryPauseNanoseconds = 50 * 1000 * 1000;

namespace {

// The pages that hold a byte of a range.
struct PageRange {
    uintptr_t begin { 0 };
    size_t length { 0 };

    void* start() const { return reinterpret_cast<void*>(begin); }
};

} // namespace

static bool pagesOf(const void* start, size_t size, PageRange& range)
{
    uintptr_t page = pageSize();
    uintptr_t first = reinterpret_cast<uintptr_t>(start);
    uintptr_t end;
    if (__builtin_add_overflow(first, size, &end) || __builtin_add_overflow(end, page - 1, &end))
        return false;
    range.begin = first & ~(page - 1);
    range.length = (end & ~(page - 1)) - range.begin;
    return true;
}

static int reservationProtection(bool writable, bool executable)
{
    // A reservation's pages are always readable once committed.
    int protection = PROT_READ;
    if (writable)
        protection |= PROT_WRITE;
    if (executable)
        protection |= PROT_EXEC;
    return protection;
}

// Maps anonymous memory, at exactly the hint when there is one; null when the
// system refuses or the place is taken.
static void* mapAnonymous(void* hint, size_t length, int protection, int flags)
{
    flags |= MAP_PRIVATE | MAP_ANONYMOUS;
    if (hint)
        flags |= MAP_FIXED_NOREPLACE;
    void* result = mmap(hint, length, protection, flags, -1, 0);
    if (result == MAP_FAILED)
        return nullptr;
    if (hint && result != hint) {
        // A kernel that does not know the no-replace flag takes the address as
        // a mere suggestion.
        munmap(result, length);
        errno = EEXIST;
        return nullptr;
    }
    return result;
}

static void* mapReservation(void* hint, size_t length)
{
    return mapAnonymous(hint, length, PROT_NONE, MAP_NORESERVE);
}

// Whether every page of the range is mapped: an asynchronous sync does nothing
// to anonymous memory but still refuses a range with a hole.
static bool isFullyMapped(const PageRange& range)
{
    if (!msync(range.start(), range.length, MS_ASYNC))
        return true;
    return errno != ENOMEM;
}

static void pauseBeforeRetry()
{
    timespec remaining { 0, commitRetryPauseNanoseconds };
    while (nanosleep(&remaining, &remaining) && errno == EINTR) { }
}

void* reserveAligned(size_t size, size_t alignment, void* hint, bool, bool)
{
    // The access mode only matters to commits, which name their own.
    size_t page = pageSize();
    if (!size || !alignment || (alignment & (alignment - 1)))
        return nullptr;
    if (alignment < page)
        alignment = page;

    PageRange range;
    if (!pagesOf(hint, size, range))
        return nullptr;
    size_t length = range.length;
    // Any page-aligned place in a reservation this long has an aligned start
    // with length bytes after it.
    size_t extra = alignment - page;
    size_t reservedLength;
    if (__builtin_add_overflow(length, extra, &reservedLength))
        return nullptr;

    void* reservation = mapReservation(hint ? range.start() : nullptr, reservedLength);
    if (!reservation)
        return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(reservation);
    uintptr_t aligned = (base + alignment - 1) & ~(alignment - 1);
    // Trim what lies around the aligned range, so that a release of the range
    // leaves nothing behind.
    if (aligned != base)
        munmap(reservation, aligned - base);
    uintptr_t tail = aligned + length;
    if (tail != base + reservedLength)
        munmap(reinterpret_cast<void*>(tail), base + reservedLength - tail);
    return reinterpret_cast<void*>(aligned);
}

void* reserveAndCommit(size_t size, void* hint, bool writable, bool executable)
{
    PageRange range;
    RELEASE_ASSERT(size && pagesOf(hint, size, range));
    void* result = mapAnonymous(hint ? range.start() : nullptr, range.length, reservationProtection(writable, executable), 0);
    RELEASE_ASSERT(result);
    return result;
}

void decommit(void* start, size_t size)
{
    if (!size)
        return;
    PageRange range;
    RELEASE_ASSERT(pagesOf(start, size, range));
    // Inaccessible first, so that nothing can dirty the pages again between
    // the two steps.
    RELEASE_ASSERT(!mprotect(range.start(), range.length, PROT_NONE));
    RELEASE_ASSERT(!madvise(range.start(), range.length, MADV_DONTNEED));
}

void releaseReservation(void* start, size_t size)
{
    if (!size)
        return;
    PageRange range;
    RELEASE_ASSERT(pagesOf(start, size, range));
    RELEASE_ASSERT(!munmap(start, range.begin + range.length - reinterpret_cast<uintptr_t>(start)));
}

// Reserved and committed pages alike become inaccessible, also when the
// range holds both: Linux has no cheap query for where a run of pages in one
// state ends (only a read of /proc/self/maps), and one mprotect gives the
// whole range the access asked for.
static bool makeInaccessible(const PageRange& range, int& error)
{
    if (isFullyMapped(range)) {
        // Committed pages keep their contents; reserved ones need nothing more.
        if (!mprotect(range.start(), range.length, PROT_NONE))
            return true;
        error = errno;
        return false;
    }
    // A free range becomes a reservation; one that is partly mapped is refused.
    if (mapReservation(range.start(), range.length))
        return true;
    error = errno;
    return false;
}

static bool setAccess(void* start, size_t size, bool readable, bool writable, int& error)
{
    if (!size)
        return true;
    PageRange range;
    if (!pagesOf(start, size, range)) {
        error = EINVAL;
        return false;
    }
    if (!readable && !writable)
        return makeInaccessible(range, error);
    if (!readable) {
        // No protection is writable without being readable.
        error = EINVAL;
        return false;
    }

    int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    for (unsigned attempt = 0;; ++attempt) {
        // Committing needs reserved pages. A hole is a wrong address, not a
        // lack of memory, so it is refused at once and nothing is changed.
        if (!isFullyMapped(range)) {
            error = ENOMEM;
            return false;
        }
        if (!mprotect(range.start(), range.length, protection))
            return true;
        error = errno;
        if ((error != ENOMEM && error != EAGAIN) || attempt == commitRetryCount)
            return false;
        pauseBeforeRetry();
    }
}

bool setAccess(void* start, size_t size, bool readable, bool writable)
{
    int error = 0;
    return setAccess(start, size, readable, writable, error);
}

void setAccessOrCrash(void* start, size_t size, bool readable, bool writable)
{
    int error = 0;
    if (LIKELY(setAccess(start, size, readable, writable, error)))
        return;
    dataLog("mprotect failed: ", error, "\n");
    crash();
}

bool commitExecutable(void* start, size_t size)
{
    if (!size)
        return true;
    PageRange range;
    if (!pagesOf(start, size, range) || !isFullyMapped(range))
        return false;
    return !mprotect(range.start(), range.length, PROT_READ | PROT_WRITE | PROT_EXEC);
}

bool discardContents(void* start, size_t size)
{
    // Only pages wholly inside the range: the contents of a page shared with
    // a neighbour are not the caller's to give up.
    uintptr_t page = pageSize();
    uintptr_t first = reinterpret_cast<uintptr_t>(start);
    uintptr_t end;
    if (__builtin_add_overflow(first, size, &end) || __builtin_add_overflow(first, page - 1, &first))
        return false;
    first &= ~(page - 1);
    end &= ~(page - 1);
    if (end <= first)
        return true;
    return !madvise(reinterpret_cast<void*>(first), end - first, MADV_FREE);
}

} // namespace KTL::SystemMemory
