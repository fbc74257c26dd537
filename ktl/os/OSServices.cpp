#include "ktl/os/OSServices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace KTL::OS {

bool isDebuggerAttached()
{
    // A traced process shows its tracer's pid in /proc/self/status.
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t length = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (length <= 0)
        return false;
    buffer[length] = 0;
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
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

uint64_t minimumMappingAddress()
{
    // The kernel refuses mappings below vm.mmap_min_addr; 65536 is its usual value.
    constexpr uint64_t fallback = 65536;
    int fd = open("/proc/sys/vm/mmap_min_addr", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fallback;
    char buffer[32];
    ssize_t length = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (length <= 0)
        return fallback;
    uint64_t value = 0;
    ssize_t i = 0;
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
