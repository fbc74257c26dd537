#pragma once

// A print stream over a C library file. It either adopts the file (closing it
// when destroyed) or borrows it (leaving it open). It never truncates long
// strings.

#include "ktl/print/PrintStream.h"

#include <cstdio>
#include <memory>

namespace KTL {

class FilePrintStream final : public PrintStream {
public:
    enum AdoptionMode : uint32_t {
        Adopt = 0,
        Borrow = 1,
    };

    FilePrintStream(FILE*, AdoptionMode = Adopt);
    ~FilePrintStream() final;

    // Null when the file cannot be opened. Destroying the stream closes it.
    static std::unique_ptr<FilePrintStream> open(const char* path, const char* mode);

    FILE* file() const { return m_file; }

    void vprintf(const char* format, va_list) final __attribute__((format(printf, 2, 0)));
    void flush() final;
    bool truncatesLongStrings() final;

private:
    FILE* m_file;
    AdoptionMode m_adoptionMode;
};

// Prints through the crash path's standard-error printer, which also reaches an
// attached debugger. For reports made while the process is failing.
class StderrPrintStream final : public PrintStream {
public:
    void vprintf(const char* format, va_list) final __attribute__((format(printf, 2, 0)));
};

} // namespace KTL

using KTL::FilePrintStream;
using KTL::StderrPrintStream;
