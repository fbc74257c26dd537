#pragma once

// The engine's small file layer: paths as Strings, opening in a few fixed
// modes, uniquely named temporary files, reading a whole file and mapping a
// file into memory. Every operation reports failure through its result.

#include "ktl/containers/Vector.h"
#include "ktl/os/FileSystemOS.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace KTL::FileSystem {

using PlatformFileHandle = OS::PlatformFileHandle;
constexpr PlatformFileHandle invalidPlatformFileHandle = OS::invalidPlatformFileHandle;
inline bool isHandleValid(PlatformFileHandle handle) { return handle != invalidPlatformFileHandle; }

// Read: read access, an existing file only. Truncate: write access, an
// existing file emptied, a missing one created. ReadWrite: both accesses, an
// existing file unchanged, a missing one created.
enum class FileOpenMode : uint8_t { Read = 0,
    Truncate = 1,
    ReadWrite = 2 };
enum class FailIfFileExists : bool { No,
    Yes };

// ReadOnly: a read-only view. Writable and ReadWrite: a readable and
// writable view whose changes reach the file.
enum class MappedFileMode : uint8_t { ReadOnly = 0,
    Writable = 1,
    ReadWrite = 2 };

// A mapped view of a whole file; the view is removed when the object dies.
// An empty file maps to a null start and size 0.
class MappedFileData {
public:
    MappedFileData() = default;
    MappedFileData(MappedFileData&& other)
        : m_start(std::exchange(other.m_start, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    MappedFileData& operator=(MappedFileData&& other)
    {
        if (this != &other) {
            OS::unmapFileView(m_start, m_size);
            m_start = std::exchange(other.m_start, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    MappedFileData(const MappedFileData&) = delete;
    MappedFileData& operator=(const MappedFileData&) = delete;
    ~MappedFileData() { OS::unmapFileView(m_start, m_size); }

    void* data() const { return m_start; }
    uint64_t size() const { return m_size; }
    std::span<uint8_t> span() const { return { static_cast<uint8_t*>(m_start), static_cast<size_t>(m_size) }; }

private:
    friend std::optional<MappedFileData> mapFile(PlatformFileHandle, MappedFileMode);
    MappedFileData(void* start, uint64_t size)
        : m_start(start)
        , m_size(size)
    {
    }

    void* m_start { nullptr };
    uint64_t m_size { 0 };
};

// The path in UTF-8 (unpaired surrogates become U+FFFD); a null String gives
// the empty CString.
CString fileSystemRepresentation(const String& path);

// The invalid handle on failure or for a mode outside FileOpenMode. With
// FailIfFileExists::Yes the file is always created new.
PlatformFileHandle openFile(const String& path, FileOpenMode, FailIfFileExists = FailIfFileExists::No);

// A new file named by eight random characters of 0-9a-z and ".tmp" in the
// temporary folder, open for reading and writing; a null path and the
// invalid handle on failure.
std::pair<String, PlatformFileHandle> openTemporaryFile();
// The same with a name that begins with the prefix, for prefixes that come
// from outside: path separators, "..", NUL and other control characters are
// dropped from it and it is cut to 64 characters; the file is created
// readable and writable by the owner only, never through a link.
std::pair<String, PlatformFileHandle> openTemporaryFile(StringView prefix);

// The file directory/name+suffix opened for reading and writing, created when
// missing and emptied when it exists (so that a reused name leaves nothing of
// an earlier file behind); a new temporary file when the directory is empty.
PlatformFileHandle openFileInDirectory(StringView directory, StringView name, StringView suffix);

// The file's whole contents read from the current position. No value for the
// invalid handle, an unknown size, an empty file or a short read; a file of
// 2^31 bytes or more ends the process.
std::optional<Vector<uint8_t>> readEntireFile(PlatformFileHandle);

std::optional<MappedFileData> mapFile(PlatformFileHandle, MappedFileMode);

// path + "/" + component, no separator after an empty path or one that ends
// in "/"; a component that starts with "/" replaces the path.
String pathByAppendingComponent(StringView path, StringView component);

// Closes the file; the invalid handle is ignored.
inline void closeFile(PlatformFileHandle handle) { OS::closeFile(handle); }
// Bytes written at the current position, -1 on failure.
inline int64_t writeToFile(PlatformFileHandle handle, std::span<const uint8_t> data) { return OS::writeToFile(handle, data.data(), data.size()); }

} // namespace KTL::FileSystem
