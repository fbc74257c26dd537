#include "ktl/os/OSServices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace KTL::OS {

// Reads the start of a small system file (one read) into buffer and ends it
// with a NUL; answers the number of bytes read, 0 when there is nothing to read.
static size_t readSystemFile(const char* path, char* buffer, size_t bufferSize)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t length = read(fd, buffer, bufferSize - 1);
    close(fd);
    if (length <= 0)
        return 0;
    buffer[length] = 0;
    return static_cast<size_t>(length);
}

bool isDebuggerAttached()
{
    // A traced process shows its tracer's pid in /proc/self/status.
    char buffer[4096];
    if (!readSystemFile("/proc/self/status", buffer, sizeof(buffer)))
        return false;
    const char* field = strstr(buffer, "TracerPid:");
    if (!field)
        return false;
    field += strlen("TracerPid:");
    while (*field == ' ' || *field == '\t')
        ++field;
    return *field && *field != '0';
}

void writeToDebugger(const char*)
{
    // There is no debugger output channel here; standard error carries the text.
}

void terminateProcess(int exitStatus)
{
    _exit(exitStatus);
}

size_t systemPageSize()
{
    // Asked once: the memory layer takes it on every call.
    static const size_t pageSize = [] {
        long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<size_t>(size) : 0;
    }();
    return pageSize;
}

int32_t currentProcessID()
{
    return static_cast<int32_t>(getpid());
}

uint64_t minimumMappingAddress()
{
    // The kernel refuses mappings below vm.mmap_min_addr; 65536 is its usual value.
    constexpr uint64_t fallback = 65536;
    char buffer[32];
    size_t length = readSystemFile("/proc/sys/vm/mmap_min_addr", buffer, sizeof(buffer));
    uint64_t value = 0;
    size_t i = 0;
    for (; i < length && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
        if (value > (UINT64_MAX - 9) / 10)
            return fallback;
        value = value * 10 + static_cast<uint64_t>(buffer[i] - '0');
    }
    if (!i)
        return fallback;
    return value;
}

void systemRandomBytes(void* buffer, size_t length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length) {
        ssize_t result = getrandom(bytes, length, 0);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            abort();
        }
        bytes += result;
        length -= static_cast<size_t>(result);
    }
}

} // namespace KTL::OS
