#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A field of /proc/self/status in kilobytes ("VmSize", "VmData", ...), 0 when absent.
inline uint64_t statusFieldInKilobytes(const char* name)
{
    FILE* status = fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    uint64_t value = 0;
    char line[256];
    size_t nameLength = strlen(name);
    while (fgets(line, sizeof(line), status)) {
        if (!strncmp(line, name, nameLength) && line[nameLength] == ':') {
            value = strtoull(line + nameLength + 1, nullptr, 10);
            break;
        }
    }
    fclose(status);
    return value;
}
