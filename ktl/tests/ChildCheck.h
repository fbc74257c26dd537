#pragma once

// For scenarios that change process-wide state and so run in a fresh
// death-test child: a failed check reports on standard error and exits the
// child with status 1; a child that gets to its end exits with 0.

#include <cstdio>
#include <unistd.h>

#define CHILD_CHECK(condition)                                                      \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
            _exit(1);                                                               \
        }                                                                           \
    } while (0)
