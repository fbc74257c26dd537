#pragma once

// Files through the operating system: opening with an access and a rule for
// existing and missing files, reading, writing, sizes, mapped views and the
// temporary folder. Handles are file descriptors; -1 (all bits set) is no file.

#include <cstddef>
#include <cstdint>

namespace KTL::OS {

using PlatformFileHandle = int;
constexpr PlatformFileHandle invalidPlatformFileHandle = -1;

enum class FileAccess : uint8_t { Read,
    Write,
    ReadWrite };

// What an open does with an existing file and with a missing one.
enum class FileDisposition : uint8_t {
    OpenExisting, // existing: opened; missing: failure
    CreateOrTruncate, // existing: emptied; missing: created
    OpenOrCreate, // existing: opened unchanged; missing: created
    CreateNew, // existing: failure (AlreadyExists); missing: created
    // As CreateNew, readable and writable by the owner only (0600), and
    // never through a link at the last component.
    CreateNewPrivate,
};

enum class FileOpenError : uint8_t { None,
    AlreadyExists,
    Other };

// New files get the normal permissions (0666 less the umask). The handle is
// not inherited by programs the process starts.
PlatformFileHandle openFile(const char* path, FileAccess, FileDisposition, FileOpenError* = nullptr);
void closeFile(PlatformFileHandle);
// Bytes transferred from or to the current position: 0 at the end of the
// file, -1 on failure. Interrupted calls are retried.
int64_t readFromFile(PlatformFileHandle, void* buffer, size_t length);
int64_t writeToFile(PlatformFileHandle, const void* data, size_t length);
// False when the system cannot report the size.
bool fileSize(PlatformFileHandle, uint64_t& size);
// A shared view of the file's first `size` bytes; null on failure.
void* mapFileView(PlatformFileHandle, size_t size, bool writable);
void unmapFileView(void* start, size_t size);
// TMPDIR when set and not empty, otherwise "/tmp".
const char* temporaryDirectory();

} // namespace KTL::OS
