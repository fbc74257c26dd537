#include "ktl/system/FileSystem.h"

#include "ktl/core/Assertions.h"
#include "ktl/random/CryptographicallyRandomNumber.h"
#include "ktl/system/FileSystemPath.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/StringConcatenate.h"

#include <climits>
#include <cstring>

namespace KTL::FileSystem {

CString fileSystemRepresentation(const String& path)
{
    return path.utf8();
}

static PlatformFileHandle openFileWithDisposition(const String& path, OS::FileAccess access, OS::FileDisposition disposition, OS::FileOpenError* error = nullptr)
{
    CString representation = fileSystemRepresentation(path);
    // A NUL inside the path would name a different, shorter path.
    if (!representation.data() || memchr(representation.data(), 0, representation.length())) {
        if (error)
            *error = OS::FileOpenError::Other;
        return invalidPlatformFileHandle;
    }
    return OS::openFile(representation.data(), access, disposition, error);
}

PlatformFileHandle openFile(const String& path, FileOpenMode mode, FailIfFileExists failIfExists)
{
    OS::FileAccess access;
    OS::FileDisposition disposition;
    switch (mode) {
    case FileOpenMode::Read:
        access = OS::FileAccess::Read;
        disposition = OS::FileDisposition::OpenExisting;
        break;
    case FileOpenMode::Truncate:
        access = OS::FileAccess::Write;
        disposition = OS::FileDisposition::CreateOrTruncate;
        break;
    case FileOpenMode::ReadWrite:
        access = OS::FileAccess::ReadWrite;
        disposition = OS::FileDisposition::OpenOrCreate;
        break;
    default:
        return invalidPlatformFileHandle;
    }
    if (failIfExists == FailIfFileExists::Yes)
        disposition = OS::FileDisposition::CreateNew;
    return openFileWithDisposition(path, access, disposition);
}

// Draws temporary paths until `create` answers that it is done; the last path
// drawn, or the null String when no path could be made.
template<typename CreationStep>
static String generateTemporaryPath(const CreationStep& create, const Vector<LChar>& prefix = {})
{
    const char* folderBytes = OS::temporaryDirectory();
    size_t folderLength = strlen(folderBytes);
    if (!folderLength || folderLength >= PATH_MAX)
        return String();
    String folder = String::fromUTF8(folderBytes, folderLength);
    if (folder.isNull())
        return String();

    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr unsigned alphabetSize = sizeof(alphabet) - 1;
    while (true) {
        uint16_t random[8];
        fillCryptographicallyRandomBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(random), sizeof(random)));
        Vector<LChar> name = prefix;
        for (unsigned i = 0; i < 8; ++i)
            name.append(static_cast<LChar>(alphabet[random[i] % alphabetSize]));
        for (char c : { '.', 't', 'm', 'p' })
            name.append(static_cast<LChar>(c));
        String path = pathByAppendingComponent(folder, StringView(std::span<const LChar>(name.data(), name.size())));
        if (path.isEmpty())
            return String();
        if (create(path))
            return path;
    }
}

std::pair<String, PlatformFileHandle> openTemporaryFile()
{
    PlatformFileHandle handle = invalidPlatformFileHandle;
    String path = generateTemporaryPath([&](const String& candidate) {
        closeFile(std::exchange(handle, invalidPlatformFileHandle));
        OS::FileOpenError error;
        handle = openFileWithDisposition(candidate, OS::FileAccess::ReadWrite, OS::FileDisposition::CreateNew, &error);
        // Only a name clash is worth another name.
        return error != OS::FileOpenError::AlreadyExists;
    });
    if (!isHandleValid(handle))
        return { String(), invalidPlatformFileHandle };
    return { path, handle };
}

std::pair<String, PlatformFileHandle> openTemporaryFile(StringView prefix)
{
    static constexpr size_t maximumPrefixLength = 64;
    // Only printable ASCII other than the separators survives; then every
    // ".." goes, so that the name can never climb out of the folder.
    Vector<LChar> kept;
    for (unsigned i = 0; i < prefix.length(); ++i) {
        UChar c = prefix[i];
        if (c < 0x20 || c >= 0x7f || c == '/' || c == '\\')
            continue;
        if (c == '.' && !kept.isEmpty() && kept.last() == '.')
            kept.takeLast();
        else
            kept.append(static_cast<LChar>(c));
    }
    if (kept.size() > maximumPrefixLength)
        kept.shrink(maximumPrefixLength);

    PlatformFileHandle handle = invalidPlatformFileHandle;
    String path = generateTemporaryPath(
        [&](const String& candidate) {
            closeFile(std::exchange(handle, invalidPlatformFileHandle));
            OS::FileOpenError error;
            handle = openFileWithDisposition(candidate, OS::FileAccess::ReadWrite, OS::FileDisposition::CreateNewPrivate, &error);
            return error != OS::FileOpenError::AlreadyExists;
        },
        kept);
    if (!isHandleValid(handle))
        return { String(), invalidPlatformFileHandle };
    return { path, handle };
}

PlatformFileHandle openFileInDirectory(StringView directory, StringView name, StringView suffix)
{
    if (directory.isEmpty())
        return openTemporaryFile().second;
    String path = makeString(directory, "/"_s, name, suffix);
    return openFileWithDisposition(path, OS::FileAccess::ReadWrite, OS::FileDisposition::CreateOrTruncate);
}

std::optional<Vector<uint8_t>> readEntireFile(PlatformFileHandle handle)
{
    if (!isHandleValid(handle))
        return std::nullopt;
    uint64_t size;
    if (!OS::fileSize(handle, size))
        return std::nullopt;
    if (size >= (uint64_t(1) << 63) || !size)
        return std::nullopt;
    if (size >= (uint64_t(1) << 31))
        crash();

    Vector<uint8_t> contents;
    contents.reserveCapacity(static_cast<size_t>(size));
    contents.grow(static_cast<size_t>(size));
    size_t total = 0;
    while (total < size) {
        int64_t bytesRead = OS::readFromFile(handle, contents.data() + total, static_cast<size_t>(size) - total);
        if (bytesRead <= 0)
            break;
        total += static_cast<size_t>(bytesRead);
    }
    if (total != size)
        return std::nullopt;
    return contents;
}

std::optional<MappedFileData> mapFile(PlatformFileHandle handle, MappedFileMode mode)
{
    if (!isHandleValid(handle))
        return std::nullopt;
    uint64_t size;
    if (!OS::fileSize(handle, size) || size >= (uint64_t(1) << 63))
        return std::nullopt;
    if (!size)
        return MappedFileData();
    bool writable;
    switch (mode) {
    case MappedFileMode::ReadOnly:
        writable = false;
        break;
    case MappedFileMode::Writable:
    case MappedFileMode::ReadWrite:
        writable = true;
        break;
    default:
        return std::nullopt;
    }
    void* start = OS::mapFileView(handle, static_cast<size_t>(size), writable);
    if (!start)
        return std::nullopt;
    return MappedFileData(start, size);
}

static std::filesystem::path pathFromUTF8(const CString& bytes)
{
    return std::filesystem::path(std::string(bytes.data() ? bytes.data() : "", bytes.length()));
}

String pathByAppendingComponent(StringView path, StringView component)
{
    std::filesystem::path result = pathFromUTF8(path.utf8());
    result /= pathFromUTF8(component.utf8());
    return fromFilesystemPath(result);
}

std::filesystem::path toFilesystemPath(const String& path)
{
    return pathFromUTF8(fileSystemRepresentation(path));
}

String fromFilesystemPath(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    return String::fromUTF8(bytes.data(), bytes.size());
}

} // namespace KTL::FileSystem
