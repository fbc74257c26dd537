#include "ffi/tests/korvel/KorvelRunner.h"

#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"

#include <cstring>

namespace ZVN::Korvel {

static constexpr Group s_groups[] = {
    { "testTypeTraits()", testTypeTraits, false },
    { "testSignatures()", testSignatures, false },
    { "testFixtureTable()", testFixtureTable, false },
    { "testCallLayoutGoldens()", testCallLayoutGoldens, false },
    { "testCallLayoutAgainstReferenceModel()", testCallLayoutAgainstReferenceModel, false },
    { "testDoubleToInt64()", testDoubleToInt64, false },
    { "testConversions()", testConversions, true },
    { "testInvokeThunkDifferential()", testInvokeThunkDifferential, false },
    { "testCanaries()", testCanaries, true },
    { "testJSFFIFunctionEndToEnd()", testJSFFIFunctionEndToEnd, true },
    { "testCallbackThunkEndToEnd()", testCallbackThunkEndToEnd, true },
};

std::span<const Group> groups()
{
    return s_groups;
}

static inline char foldASCIICase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool filterSelects(const char* filter, const char* groupName)
{
    if (!filter || !*filter)
        return true;
    size_t filterLength = strlen(filter);
    size_t nameLength = strlen(groupName);
    if (filterLength > nameLength)
        return false;
    for (size_t start = 0; start + filterLength <= nameLength; ++start) {
        size_t i = 0;
        while (i < filterLength && foldASCIICase(groupName[start + i]) == foldASCIICase(filter[i]))
            ++i;
        if (i == filterLength)
            return true;
    }
    return false;
}

void runGroups(std::span<const Group> groupList, const char* filter)
{
    for (const Group& group : groupList) {
        if (!filterSelects(filter, group.name))
            continue;
        uint32_t failuresBefore = s_failureCount;
        printGroupHeader(group.name);
        group.run();
        printGroupResult(s_failureCount == failuresBefore, group.name);
    }
}

} // namespace ZVN::Korvel
