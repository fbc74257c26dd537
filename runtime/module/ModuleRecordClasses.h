#pragma once

// The module records below the abstract one: the cyclic record that takes
// part in depth-first linking and evaluation, the record of a module written
// in script (a cyclic record) and the synthetic record (a leaf).
//
// Stand-ins: the class records and the realm's structures only; creation,
// linking and evaluation are not built yet.

#include "runtime/module/AbstractModuleRecord.h"

namespace ZVN {

class CyclicModuleRecord : public AbstractModuleRecord {
public:
    DECLARE_INFO;
};

class JSModuleRecord final : public CyclicModuleRecord {
public:
    DECLARE_INFO;
    // Without a prototype.
    static Structure* createStructure(VM&, JSGlobalObject*);
};

class SyntheticModuleRecord final : public AbstractModuleRecord {
public:
    DECLARE_INFO;
    // Without a prototype.
    static Structure* createStructure(VM&, JSGlobalObject*);
};

} // namespace ZVN
