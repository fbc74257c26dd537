#include "inspector/remote/RemoteInspectorHub.h"

#include "inspector/remote/InspectionTarget.h"
#include "ktl/threading/Locker.h"

#include <mutex>
#include <new>
#include <utility>

namespace ZVN {

using KTL::JSONImpl::Object;

RemoteInspectorHub& RemoteInspectorHub::singleton()
{
    alignas(RemoteInspectorHub) static unsigned char storage[sizeof(RemoteInspectorHub)];
    static std::once_flag once;
    std::call_once(once, [] {
        RemoteInspectorHub* hub = new (storage) RemoteInspectorHub;
        Locker locker { hub->m_lock };
        hub->m_enabled = true;
    });
    return *std::launder(reinterpret_cast<RemoteInspectorHub*>(storage));
}

static bool isUsableIdentifier(uint32_t identifier)
{
    return identifier && identifier != UINT32_MAX;
}

void RemoteInspectorHub::registerTarget(InspectionTarget& target)
{
    Locker locker { m_lock };
    uint32_t identifier;
    do
        identifier = m_nextTargetIdentifier++;
    while (!isUsableIdentifier(identifier) || m_targets.contains(identifier));
    target.setTargetIdentifier(identifier);
    m_targets.set(identifier, &target);
    if (RefPtr<Object> listing = listingFor(target))
        m_listings.set(identifier, std::move(listing));
    pushListingsSoon();
}

void RemoteInspectorHub::unregisterTarget(InspectionTarget& target)
{
    Locker locker { m_lock };
    uint32_t identifier = target.targetIdentifier();
    if (!identifier)
        return;
    m_targets.remove(identifier);
    m_listings.remove(identifier);
    pushListingsSoon();
}

RefPtr<Object> RemoteInspectorHub::listingFor(const InspectionTarget& target) const
{
    // No automation target exists in this program; it would be listed as
    // "automation" with its pairing.
    if (target.kind() == TargetKind::Automation)
        return nullptr;
    return listingForDebuggableTarget(static_cast<const DebuggableTarget&>(target));
}

RefPtr<Object> RemoteInspectorHub::listingForDebuggableTarget(const DebuggableTarget& target)
{
    TargetKind kind = target.kind();
    if (target.inspectability() || kind == TargetKind::ServiceWorker)
        return nullptr;
    Ref<Object> listing = Object::create();
    listing->setString("name"_s, target.name());
    listing->setString("url"_s, target.url());
    uint32_t identifier = target.targetIdentifier();
    if (identifier <= INT32_MAX)
        listing->setInteger("targetID"_s, static_cast<int32_t>(identifier));
    else
        listing->setDouble("targetID"_s, identifier);
    listing->setBoolean("hasLocalDebugger"_s, target.hasLocalDebugger());
    switch (kind) {
    case TargetKind::WebPageLegacy:
    case TargetKind::WebPage:
        listing->setString("type"_s, "web-page"_s);
        break;
    case TargetKind::JavaScript:
        listing->setString("type"_s, "javascript"_s);
        break;
    case TargetKind::WasmDebugger:
        listing->setString("type"_s, "wasm-debugger"_s);
        break;
    default:
        break;
    }
    return listing;
}

bool RemoteInspectorHub::enabled() const
{
    Locker locker { m_lock };
    return m_enabled;
}

InspectionTarget* RemoteInspectorHub::target(uint32_t targetIdentifier) const
{
    Locker locker { m_lock };
    if (!isUsableIdentifier(targetIdentifier))
        return nullptr;
    return m_targets.get(targetIdentifier);
}

RefPtr<Object> RemoteInspectorHub::listing(uint32_t targetIdentifier) const
{
    Locker locker { m_lock };
    if (!isUsableIdentifier(targetIdentifier))
        return nullptr;
    return m_listings.get(targetIdentifier);
}

void RemoteInspectorHub::setNextTargetIdentifier(uint32_t identifier)
{
    Locker locker { m_lock };
    m_nextTargetIdentifier = identifier;
}

} // namespace ZVN
