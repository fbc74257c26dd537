#include "inspector/remote/InspectionTarget.h"

#include "inspector/remote/RemoteInspectorHub.h"

namespace ZVN {

InspectionTarget::~InspectionTarget()
{
    RemoteInspectorHub::singleton().unregisterTarget(*this);
}

bool DebuggableTarget::allowsRemoteControl() const
{
    if (!m_inspectability)
        return true;
    return hasLocalDebugger();
}

} // namespace ZVN
