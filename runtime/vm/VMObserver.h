#pragma once

// An object that joins a VM's observer list (VM::observers): the FFI contexts
// of its realms, the inspector's heap domain. The list is only joined and
// left; no VM event calls the hooks yet.

#include "ktl/core/Compiler.h"

namespace ZVN {

class AbstractSlotVisitor;
class JSGlobalObject;
class SlotVisitor;
class VM;

class VMObserver {
public:
    virtual ~VMObserver() = default;
    virtual void willCollect() { }
    // Memory the observer holds only for speed may be given back now.
    virtual void releaseIdleMemory() { }
};

// A realm's FFI state (the FFI's FFIContext) as the realm sees it: owned by
// the realm, which marks the cells it keeps alive among its own fields.
class RealmFFIState : public VMObserver {
public:
    virtual void markKeptCells(JSGlobalObject*, SlotVisitor&) = 0;
    virtual void markKeptCells(JSGlobalObject*, AbstractSlotVisitor&) = 0;
};

// Appends the observer; removes its first occurrence.
void addVMObserver(VM&, VMObserver*);
void removeVMObserver(VM&, VMObserver*);

} // namespace ZVN
