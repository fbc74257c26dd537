#include "runtime/global/RealmInspector.h"

#include "ktl/core/Assertions.h"
#include "runtime/console/ConsoleSink.h"
#include "runtime/global/JSGlobalObject.h"

#include <utility>

namespace ZVN {

WeakReference<ConsoleSink> realmConsoleSinkReference(const InspectorController* controller)
{
    RELEASE_ASSERT_WITH_MESSAGE(controller, "The realm has no inspector controller");
    return controller->consoleSinkReference();
}

void JSGlobalObject::setUpInspector()
{
    // The controller first: the target forwards to it, and the console sink
    // is the controller's.
    delete std::exchange(m_inspectorController, nullptr);
    m_inspectorController = createInspectorController(*this);

    releaseInspectorTarget(std::exchange(m_inspectorTarget, nullptr));
    m_inspectorTarget = createInspectorTarget(*this);

    m_consoleSink = realmConsoleSinkReference(m_inspectorController);
}

} // namespace ZVN
