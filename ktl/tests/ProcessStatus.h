#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The protection of the mapping that holds address, as /proc/self/maps shows
// it ("rw-p", "---p", ...), or "" when nothing is mapped there.
inline std::string protectionAt(const void* address)
{
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps)
        return "?";
    uintptr_t target = reinterpret_cast<uintptr_t>(address);
    std::string result;
    char line[512];
    while (fgets(line, sizeof(line), maps)) {
        unsigned long start, end;
        char permissions[8];
        if (sscanf(line, "%lx-%lx %7s", &start, &end, permissions) == 3 && target >= start && target < end) {
            result = permissions;
            break;
        }
    }
    fclose(maps);
    return result;
}
