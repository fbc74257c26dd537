#pragma once

// Turns the collector off for one test that does not survive automatic
// collection yet: it keeps cells only where the collector does not look, or
// allocates while a cell is half made. Each use names the fault.

#include "runtime/options/Options.h"

namespace ZVN {

class CollectionsOffForTesting {
public:
    CollectionsOffForTesting()
        : m_saved(Options::useGC())
    {
        Options::useGC() = false;
    }
    ~CollectionsOffForTesting() { Options::useGC() = m_saved; }
    CollectionsOffForTesting(const CollectionsOffForTesting&) = delete;
    CollectionsOffForTesting& operator=(const CollectionsOffForTesting&) = delete;

private:
    bool m_saved;
};

} // namespace ZVN
