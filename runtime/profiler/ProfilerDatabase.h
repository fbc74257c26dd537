#pragma once

// The profiler's database of one VM: the compilations of its code blocks and
// the events recorded for them, saved as a file when the process exits. Its
// number comes from the counter that numbers the VMs.
//
// Stand-in until the profiler is built: it records no compilations or events
// and, registered to be saved at exit, keeps the file name but writes nothing.

#include "ktl/core/Allocation.h"
#include "ktl/text/CString.h"

#include <cstdint>

namespace ZVN {

class VM;

namespace Profiler {

class Database {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit Database(VM&);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    uint64_t databaseID() const { return m_databaseID; }
    VM& vm() const { return m_vm; }

    // The file the database is saved to at process exit.
    void registerToSaveAtExit(const CString& fileName) { m_atExitSaveFileName = fileName; }
    const CString& atExitSaveFileName() const { return m_atExitSaveFileName; }

private:
    uint64_t m_databaseID;
    VM& m_vm;
    CString m_atExitSaveFileName;
};

} // namespace Profiler
} // namespace ZVN
