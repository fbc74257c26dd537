#include "ktl/os/OSServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

} // namespace KTL::OS
