#pragma once

// Under AddressSanitizer: property tables hold atoms only as 48-bit packed
// addresses, which LeakSanitizer cannot read, so the atoms of a VM that lives
// until the process ends would all be reported. This keeps the thread alive
// and, just before the leak check at exit, copies the addresses of its default
// and current tables' atoms where the check sees them (an earlier explicit
// check still reports an atom nothing holds). Does nothing in other builds.

namespace KTL {

class Thread;

void keepAtomsVisibleToLeakCheckAtExit(Thread&);

} // namespace KTL
