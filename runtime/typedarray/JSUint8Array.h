#pragma once

// Uint8Array instances: the Uint8 instance of the typed array template.

#include "runtime/typedarray/JSTypedArrayOf.h"
