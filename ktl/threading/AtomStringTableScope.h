#pragma once

// Makes a given atom table the calling thread's table for a scope. An engine
// instance remembers the table of the thread that created it and uses it (or
// passes it explicitly to the atom operations that take a table) while it runs
// on that thread; the previous table comes back at the end of the scope.

#include "ktl/text/AtomStringTable.h"
#include "ktl/threading/Thread.h"

namespace KTL {

class AtomStringTableScope {
public:
    explicit AtomStringTableScope(AtomStringTable& table)
        : m_thread(Thread::current())
        , m_previous(m_thread.setCurrentAtomStringTable(&table))
    {
    }

    ~AtomStringTableScope() { m_thread.setCurrentAtomStringTable(m_previous); }

    AtomStringTableScope(const AtomStringTableScope&) = delete;
    AtomStringTableScope& operator=(const AtomStringTableScope&) = delete;

private:
    Thread& m_thread;
    AtomStringTable* m_previous;
};

// The table an engine instance remembers when it is created: the creating
// thread's own table.
inline AtomStringTable& atomStringTableOfCurrentThread()
{
    return *Thread::current().atomStringTable();
}

} // namespace KTL

using KTL::atomStringTableOfCurrentThread;
using KTL::AtomStringTableScope;
