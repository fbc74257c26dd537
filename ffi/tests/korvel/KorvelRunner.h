#pragma once

// korvel's groups in their fixed order and the runner that frames each
// selected group with its header and result line. korvel runs them with its
// VM; korvel_vmless runs the ones that need none. A group function is the
// same in both.

#include <cstdint>
#include <span>

namespace ZVN::Korvel {

struct Group {
    // Printed and matched by the filter, parentheses included.
    const char* name;
    void (*run)();
    // Whether the group needs korvel's VM and global object.
    bool needsVM;
};

// Every group built so far, in korvel's order.
std::span<const Group> groups();

// Whether the filter selects the group: no filter or an empty one selects
// every group; otherwise the filter must occur in the name, ASCII letters
// compared without regard to case.
bool filterSelects(const char* filter, const char* groupName);

// Runs every selected group of the list in order, each framed by its header
// and its result line ("PASS: " when the group added no failure). A failed
// check never stops the run.
void runGroups(std::span<const Group>, const char* filter);

} // namespace ZVN::Korvel
