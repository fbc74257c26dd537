#include "ktl/print/FilePrintStream.h"

#include "ktl/core/Assertions.h"

namespace KTL {

FilePrintStream::FilePrintStream(FILE* file, AdoptionMode adoptionMode)
    : m_file(file)
    , m_adoptionMode(adoptionMode)
{
}

FilePrintStream::~FilePrintStream()
{
    if (m_adoptionMode == Adopt)
        fclose(m_file);
}

std::unique_ptr<FilePrintStream> FilePrintStream::open(const char* path, const char* mode)
{
    FILE* file = fopen(path, mode);
    if (!file)
        return nullptr;
    return std::make_unique<FilePrintStream>(file, Adopt);
}

void FilePrintStream::vprintf(const char* format, va_list arguments)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vfprintf(m_file, format, arguments);
#pragma GCC diagnostic pop
}

void FilePrintStream::flush()
{
    fflush(m_file);
}

bool FilePrintStream::truncatesLongStrings()
{
    return false;
}

void StderrPrintStream::vprintf(const char* format, va_list arguments)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vprintfStderr(format, arguments);
#pragma GCC diagnostic pop
}

} // namespace KTL
