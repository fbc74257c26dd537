#pragma once

// Marks an outermost entry of host code into a VM: the VM points at it while
// it lives, and the VM's entry and exit services run around it when any is
// due.

namespace ZVN {

class JSGlobalObject;
class VM;

class VMEntryScope {
public:
    VMEntryScope(VM&, JSGlobalObject*);
    ~VMEntryScope();
    VMEntryScope(const VMEntryScope&) = delete;
    VMEntryScope& operator=(const VMEntryScope&) = delete;

    VM& vm() const { return m_vm; }
    JSGlobalObject* globalObject() const { return m_globalObject; }
    // The microtask drain records the realm of the jobs it runs.
    void setGlobalObject(JSGlobalObject* globalObject) { m_globalObject = globalObject; }

    // Adds the calling thread to the process-wide WebAssembly thread group
    // (for its fault handler); installed by the WebAssembly library when it
    // registers the handler, and called on a thread's first entry into any VM
    // while useWasm holds.
    using AddThreadToWasmGroupHook = void (*)();
    static void setAddThreadToWasmGroupHook(AddThreadToWasmGroupHook);

private:
    VM& m_vm;
    JSGlobalObject* m_globalObject;
};

} // namespace ZVN
