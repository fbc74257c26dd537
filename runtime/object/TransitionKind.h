#pragma once

#include "runtime/object/IndexingType.h"

#include <cstdint>

namespace ZVN {

// What a transition changed, kept in bits 13-17 of the target structure's bit
// field. The names are those the structure dump prints.
enum class TransitionKind : uint8_t {
    Unknown = 0,
    PropertyAddition = 1,
    PropertyDeletion = 2,
    PropertyAttributeChange = 3,
    AllocateUndecided = 4,
    AllocateInt32 = 5,
    AllocateDouble = 6,
    AllocateContiguous = 7,
    AllocateArrayStorage = 8,
    AllocateSlowPutArrayStorage = 9,
    SwitchToSlowPutArrayStorage = 10,
    AddIndexedAccessors = 11,
    PreventExtensions = 12,
    Seal = 13,
    Freeze = 14,
    BecomePrototype = 15,
    ChangePrototype = 16,
    SetBrand = 17,
    MakePropertiesImmutable = 18,
};

const char* transitionKindName(TransitionKind);

// The indexing mode a structure of this mode gets from a transition of kind.
IndexingType indexingModeAfterTransition(TransitionKind, IndexingType);

} // namespace ZVN
