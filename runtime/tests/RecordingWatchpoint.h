#pragma once

#include "ktl/print/StringPrintStream.h"
#include "runtime/bytecode/WatchpointClients.h"

#include <string>
#include <vector>

namespace ZVN {

// Records the details of the fires of the set it watches.
class RecordingWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    RecordingWatchpoint()
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
    {
    }
    void handleFire(VM&, const FireDetail& detail) override
    {
        StringPrintStream out;
        detail.dump(out);
        CString text = out.toCString();
        details.emplace_back(text.data(), text.length());
    }
    std::vector<std::string> details;
};

} // namespace ZVN
