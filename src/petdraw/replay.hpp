#pragma once
// Replays a display list onto a cairo context with the canvas's meaning.
// Sprite sheets come from the embedded page set, decoded once each.

#include <cairo.h>
#include <pango/pango.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cairo_ptr.hpp"
#include "common/gobject.hpp"
#include "common/result.hpp"
#include "petdraw/display_list.hpp"

namespace nappity::petdraw {

class Painter {
 public:
  // Answers a file's bytes by page-set path, or nothing.
  using Loader = std::function<std::optional<std::string>(std::string_view path)>;

  explicit Painter(Loader loader);
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Every sheet the list names can be drawn (decoding it now if needed).
  Status check(const DisplayList& list);

  // Draws on top of what the context holds, in the context's current user
  // space (logical pixels); leaves the context's state as it found it.
  void replay(cairo_t* cr, const DisplayList& list);

  // A premultiplied image of the sheet, or null when it cannot be decoded. The painter keeps it.
  cairo_surface_t* sheet(const std::string& src);

 private:
  // Where a shrunk cell lands within whole pixels, in quarter pixels.
  struct Place {
    int x, y;  // the left and top edge past the whole pixel
    int w, h;
    bool flip_x, flip_y;
    bool operator==(const Place&) const = default;
  };
  // A sheet's cell already shrunk and placed as it is drawn.
  struct Cell {
    // Kept on the target's side (an X server's pixmaps for a window), so a
    // cell serves targets of its kind only.
    cairo_surface_type_t kind;
    CairoDevicePtr device;
    // Only compared: sheets_ keeps it.
    const cairo_surface_t* sheet;
    int x, y, w, h;  // the cell's pixels in the sheet
    Place place;
    CairoSurfacePtr image;
    int iw, ih;
    unsigned long used;
  };
  // A line of text laid out once: a sleeper's marks are the same few words
  // picture after picture. Pango lays it out again when the context changes.
  struct Line {
    std::string family;
    double weight, size;
    std::string text;
    GObjectPtr<PangoLayout> layout;
    unsigned long used;
  };
  PangoLayout* line(std::string_view family, double weight, double size, const std::string& text);
  void fit_text(cairo_t* cr);
  const Cell* cell(cairo_surface_t* target, cairo_surface_t* sheet, int x, int y, int w, int h, const Place& place);

  Loader loader_;
  // A sheet that failed is kept as null.
  std::map<std::string, CairoSurfacePtr, std::less<>> sheets_;
  GObjectPtr<PangoContext> pango_;
  std::vector<Cell> cells_;
  std::vector<Line> lines_;
  // What the text context was last fitted to.
  cairo_matrix_t text_matrix_{};
  CairoFontOptionsPtr text_options_;
  unsigned long uses_ = 0;
};

// The page set the program carries.
std::optional<std::string> pageset_loader(std::string_view path);

// WebP bytes to a premultiplied cairo image; null for anything not a WebP
// image or larger than 8192 px a side.
CairoSurfacePtr decode_webp(std::string_view bytes);

}  // namespace nappity::petdraw
