#pragma once

// A proxy: an object whose internal methods call functions ("traps") of a
// handler object, falling back to the target object where the handler has
// none. Revoking stores null over the handler; every later operation throws.
//
//   0 header   8 butterfly (null)   16 target   24 handler (null: revoked)
//   32 flags (bit 0 callable, bit 1 constructible)
//   36 trap-offset cache, five 32-bit offsets by HandlerTrapKind
//   56 handler structure ID and 60 handler prototype structure ID the
//      cache was filled under (0: never filled)
//
// Callability and constructibility are fixed at creation from the target.
// The five hottest traps remember where a plain handler keeps them, so that
// a repeated lookup is two structure comparisons and one load.

#include "runtime/function/CallData.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/StructureID.h"

#include <cstdint>

namespace ZVN {

class PropertyDescriptor;

enum class HandlerTrapKind : uint8_t {
    Has = 0,
    Get = 1,
    GetOwnPropertyDescriptor = 2,
    OwnKeys = 3,
    Set = 4,
};

class ProxyObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    static constexpr uint8_t plainInlineTypeFlags = 0x1c;
    static constexpr uint16_t plainOutOfLineTypeFlags = 0x250a;
    static constexpr uint8_t callableInlineTypeFlags = 0x1e;
    static constexpr uint16_t callableOutOfLineTypeFlags = 0x250b;
    static constexpr unsigned numberOfCachedTraps = 5;
    static constexpr int32_t trapNotLookedUp = INT32_MIN;
    static constexpr int32_t trapAbsent = -1;

    // The realm's plain or callable proxy structure: no prototype, no
    // indexed storage, no inline slots.
    static Structure* createProxyStructure(VM&, JSGlobalObject*, bool callable);

    // A new proxy over target and handler; with an exception pending (and a
    // garbage cell) when either is not an object.
    static ProxyObject* create(JSGlobalObject*, JSValue target, JSValue handler);

    JSValue target() const { return m_target; }
    JSValue handler() const { return m_handler; }
    bool isRevoked() const { return m_handler.isNull(); }
    bool isCallable() const { return m_flags & callableBit; }
    bool isConstructible() const { return m_flags & constructibleBit; }
    // Stores null over the handler; the target and the cache stay.
    void revoke(VM&);

    int32_t cachedTrapOffset(HandlerTrapKind kind) const { return m_trapOffsetCache[static_cast<unsigned>(kind)]; }
    StructureID cachedHandlerStructureID() const { return m_cachedHandlerStructureID; }
    StructureID cachedHandlerPrototypeStructureID() const { return m_cachedHandlerPrototypeStructureID; }

    static constexpr ptrdiff_t offsetOfTarget() { return 16; }
    static constexpr ptrdiff_t offsetOfHandler() { return 24; }
    static constexpr ptrdiff_t offsetOfFlags() { return 32; }
    static constexpr ptrdiff_t offsetOfTrapOffsetCache() { return 36; }
    static constexpr ptrdiff_t offsetOfCachedHandlerStructureID() { return 56; }
    static constexpr ptrdiff_t offsetOfCachedHandlerPrototypeStructureID() { return 60; }

    // The trap named name on handler, through the offset cache; null when
    // the handler has none or an exception is pending. On success callData
    // says how to call it.
    JSObject* lookUpHandlerTrap(JSGlobalObject*, JSObject* handler, CallData&, PropertyName, HandlerTrapKind);

    static void callTargetFor(JSCell*, CallData&);
    static void constructTargetFor(JSCell*, CallData&);
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    static bool preventExtensions(JSObject*, JSGlobalObject*);
    static bool isExtensible(JSObject*, JSGlobalObject*);
    static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue prototype, bool shouldThrowIfCantSet);
    static JSValue getPrototypeOf(JSObject*, JSGlobalObject*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    // The common start of a trap path on a key: the stack check, then a
    // private name (which never reaches the handler: false with nothing
    // thrown), then revocation. Whether the path goes on to the trap.
    bool mayRunKeyedTrap(JSGlobalObject*, PropertyName);
    bool getOwnPropertyCommon(JSGlobalObject*, PropertyName, PropertySlot&);
    bool putIndexCommon(JSGlobalObject*, JSValue receiver, uint32_t index, JSValue, bool shouldThrow);
    void runOwnKeysTrap(JSGlobalObject*, PropertyNameArray&);

private:
    friend struct ProxyObjectLayoutChecks;
    static constexpr uint8_t callableBit = 1;
    static constexpr uint8_t constructibleBit = 2;

    explicit ProxyObject(VM&, Structure*);

    bool runGetTrap(JSGlobalObject*, PropertyName, PropertySlot&);
    bool runHasTrap(JSGlobalObject*, PropertyName, PropertySlot&);
    bool runGetOwnPropertyDescriptorTrap(JSGlobalObject*, PropertyName, PropertySlot&);
    bool runSetTrap(JSGlobalObject*, PropertyName, JSValue, JSValue receiver, bool shouldThrow, PutPropertySlot*);
    bool runDeletePropertyTrap(JSGlobalObject*, PropertyName, DeletePropertySlot*, const uint32_t* index);

    JSValue m_target;
    JSValue m_handler;
    uint8_t m_flags { 0 };
    int32_t m_trapOffsetCache[numberOfCachedTraps];
    StructureID m_cachedHandlerStructureID;
    StructureID m_cachedHandlerPrototypeStructureID;
};

// The host entries of a callable and a constructible proxy.
EncodedJSValue proxyCallEntry(JSGlobalObject*, CallFrame*);
EncodedJSValue proxyConstructEntry(JSGlobalObject*, CallFrame*);

// FromPropertyDescriptor: a new plain object with the descriptor's fields,
// in the order value, writable, get, set, enumerable, configurable.
JSObject* fromPropertyDescriptor(JSGlobalObject*, const PropertyDescriptor&);
JSObject* fromPropertyDescriptorGeneral(JSGlobalObject*, const PropertyDescriptor&);

// The invariant checks of a get, a false has and a true set trap result
// against the target; each returns with an exception pending on failure.
void checkGetTrapResult(JSGlobalObject*, JSValue trapResult, JSObject* target, PropertyName);
void checkNegativeHasTrapResult(JSGlobalObject*, JSObject* target, PropertyName);
void checkPositiveSetTrapResult(JSGlobalObject*, JSObject* target, PropertyName, JSValue);

// IsArray through proxies: the first target that is not a proxy decides; a
// revoked proxy on the way throws "<operation> cannot be called on a Proxy
// that has been revoked".
bool isArraySlow(JSGlobalObject*, ProxyObject*, ASCIILiteral operationName);

} // namespace ZVN
