#pragma once

// Conversions between path Strings and the standard library's paths, both
// through UTF-8. Kept apart from FileSystem.h because <filesystem> is heavy.

#include "ktl/text/String.h"

#include <filesystem>

namespace KTL::FileSystem {

std::filesystem::path toFilesystemPath(const String&);
// The null String when the path's bytes are not well-formed UTF-8.
String fromFilesystemPath(const std::filesystem::path&);

} // namespace KTL::FileSystem
