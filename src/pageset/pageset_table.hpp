#pragma once
// Shared between the generated table and the lookup code.
#include "pageset/pageset.hpp"

namespace nappity::pageset::detail {
extern const PageFile kFiles[];
extern const std::size_t kFileCount;
}  // namespace nappity::pageset::detail
