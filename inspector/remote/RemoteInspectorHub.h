#pragma once

// The process-wide remote inspector: it keeps every registered inspection
// target under a 32-bit identifier together with the target's listing (a
// JSON object), made on first use and never destroyed.
//
// Stand-in: there is no client connection, socket endpoint, target
// connection, event handling or listing refresh yet, so listings are never
// pushed to a client and no front end attaches through the hub; nothing here
// opens a socket.

#include "ktl/containers/HashMap.h"
#include "ktl/core/RefPtr.h"
#include "ktl/json/JSONValues.h"
#include "ktl/threading/Lock.h"

#include <cstdint>
#include <optional>

namespace ZVN {

class DebuggableTarget;
class InspectionTarget;

class RemoteInspectorHub final {
public:
    static RemoteInspectorHub& singleton();

    // Gives the target the next free identifier (never 0 or 0xFFFFFFFF, never
    // one in use), lists it and builds its listing.
    void registerTarget(InspectionTarget&);
    // Nothing for a target that was never registered.
    void unregisterTarget(InspectionTarget&);

    // Null for a target the hub does not list: one that is not inspectable,
    // or a service worker.
    static RefPtr<KTL::JSONImpl::Object> listingForDebuggableTarget(const DebuggableTarget&);

    bool enabled() const;
    // The registered target under the identifier, or null.
    InspectionTarget* target(uint32_t targetIdentifier) const;
    // The target's last listing, or null.
    RefPtr<KTL::JSONImpl::Object> listing(uint32_t targetIdentifier) const;
    // The identifier the next registration tries first.
    void setNextTargetIdentifier(uint32_t identifier);

private:
    RemoteInspectorHub() = default;
    RefPtr<KTL::JSONImpl::Object> listingFor(const InspectionTarget&) const;
    // Nothing while there is no client connection.
    void pushListingsSoon() { }

    mutable Lock m_lock;
    HashMap<uint32_t, InspectionTarget*> m_targets;
    HashMap<uint32_t, RefPtr<KTL::JSONImpl::Object>> m_listings;
    uint32_t m_nextTargetIdentifier { 1 };
    bool m_enabled { false };
};

} // namespace ZVN
