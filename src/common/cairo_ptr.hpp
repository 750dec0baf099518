#pragma once
// Owners of cairo's reference-counted objects: each holds the one reference it was made with
// (a `_create` result or one taken with `_reference`) and drops it once.

#include <cairo.h>

#include <memory>

#include "common/gobject.hpp"

namespace nappity {

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, FreeWith<cairo_surface_destroy>>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, FreeWith<cairo_pattern_destroy>>;
using CairoContextPtr = std::unique_ptr<cairo_t, FreeWith<cairo_destroy>>;
using CairoDevicePtr = std::unique_ptr<cairo_device_t, FreeWith<cairo_device_destroy>>;
using CairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, FreeWith<cairo_font_options_destroy>>;
using CairoPathPtr = std::unique_ptr<cairo_path_t, FreeWith<cairo_path_destroy>>;

}  // namespace nappity
