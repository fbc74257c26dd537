#include "ktl/core/Config.h"

#include "ktl/core/Compiler.h"

KTL_EXPORT KTL::Config g_config {};
