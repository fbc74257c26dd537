#pragma once

// Address space that its users manage page by page, outside the general
// allocator: the collected heap's own buffers, the structure region, array
// buffers and WebAssembly memories.
//
// A range is first reserved (address space only, inaccessible, no memory behind
// it), then committed page by page with an access mode, decommitted (its memory
// goes back to the system and its pages read as zero when committed again) and
// finally released. Addresses and sizes need not be page-aligned: unless said
// otherwise, an operation covers every page that holds a byte of the range.

#include <cstddef>

namespace KTL::SystemMemory {

// A reserved range of size bytes whose start is a multiple of alignment (a
// power of two; smaller alignments than a page count as a page), or null when
// the system refuses. With a hint, the system must place the reservation there
// and the range starts at the first aligned address from the hint on. Only the
// requested range stays reserved, so releasing it gives everything back.
// The access mode is that of later commits; a reservation is inaccessible.
void* reserveAligned(size_t size, size_t alignment, void* hint, bool writable, bool executable);

// A reserved and committed range, readable, and writable or executable as
// asked; at exactly the hint when one is given. Crashes when the system refuses.
void* reserveAndCommit(size_t size, void* hint, bool writable, bool executable);

// Gives the pages' memory back; they stay reserved and inaccessible and read as
// zero when committed again. A size of 0 does nothing; aborts when the system
// refuses (a range that is not reserved).
void decommit(void* start, size_t size);

// Gives the range back to the system; start must be the start of a page. A
// size of 0 does nothing; aborts when the system refuses.
void releaseReservation(void* start, size_t size);

// True when the range now has the requested access. Readable or writable
// commits the pages (they must be reserved), retrying for a while when the
// system is out of memory. Neither makes reserved or committed pages
// inaccessible, keeping their contents, and reserves a range that is wholly
// free; a range that is partly reserved and partly free gives false. Writable
// without readable is no valid mode and gives false. A size of 0 is true at once.
bool setAccess(void* start, size_t size, bool readable, bool writable);

// Commits the pages of a reserved range readable, writable and executable.
// False when the system refuses (a range that is not reserved, or a system
// that allows no page to be both writable and executable).
bool commitExecutable(void* start, size_t size);

// As setAccess; on failure prints "mprotect failed: " with the system's error
// number to the data log and crashes.
void setAccessOrCrash(void* start, size_t size, bool readable, bool writable);

// Marks the contents of the committed pages that lie wholly inside the range
// as discardable: the pages stay accessible and the system may replace their
// contents by zeros at any time. False when the system refuses.
bool discardContents(void* start, size_t size);

} // namespace KTL::SystemMemory

namespace SystemMemory = KTL::SystemMemory;
