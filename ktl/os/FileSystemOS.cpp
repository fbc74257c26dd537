#include "ktl/os/FileSystemOS.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KTL::OS {

PlatformFileHandle openFile(const char* path, FileAccess access, FileDisposition disposition, FileOpenError* error)
{
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    switch (disposition) {
    case FileDisposition::OpenExisting:
        break;
    case FileDisposition::CreateOrTruncate:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FileDisposition::OpenOrCreate:
        flags |= O_CREAT;
        break;
    case FileDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileDisposition::CreateNewPrivate:
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    mode_t mode = disposition == FileDisposition::CreateNewPrivate ? 0600 : 0666;
    int fd;
    do
        fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    if (error)
        *error = fd >= 0 ? FileOpenError::None : errno == EEXIST ? FileOpenError::AlreadyExists
                                                                 : FileOpenError::Other;
    return fd >= 0 ? fd : invalidPlatformFileHandle;
}

void closeFile(PlatformFileHandle handle)
{
    if (handle != invalidPlatformFileHandle)
        close(handle);
}

int64_t readFromFile(PlatformFileHandle handle, void* buffer, size_t length)
{
    ssize_t result;
    do
        result = read(handle, buffer, length);
    while (result < 0 && errno == EINTR);
    return result;
}

int64_t writeToFile(PlatformFileHandle handle, const void* data, size_t length)
{
    ssize_t result;
    do
        result = write(handle, data, length);
    while (result < 0 && errno == EINTR);
    return result;
}

bool fileSize(PlatformFileHandle handle, uint64_t& size)
{
    struct stat information;
    if (fstat(handle, &information))
        return false;
    if (information.st_size < 0)
        return false;
    size = static_cast<uint64_t>(information.st_size);
    return true;
}

void* mapFileView(PlatformFileHandle handle, size_t size, bool writable)
{
    int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* result = mmap(nullptr, size, protection, MAP_SHARED, handle, 0);
    return result == MAP_FAILED ? nullptr : result;
}

void unmapFileView(void* start, size_t size)
{
    if (start)
        munmap(start, size);
}

const char* temporaryDirectory()
{
    const char* directory = getenv("TMPDIR");
    if (directory && *directory)
        return directory;
    return "/tmp";
}

} // namespace KTL::OS
