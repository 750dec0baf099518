#include "petdraw/replay.hpp"

#include <pango/pangocairo.h>
#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "pageset/pageset.hpp"

namespace nappity::petdraw {

namespace {

constexpr int kMaxSheetSide = 8192;

// Shrunk cells kept; one larger than this is drawn straight from its sheet.
constexpr double kMostCellPixels = 512.0 * 512.0;
constexpr std::size_t kMostCells = 128;
// Lines of text kept laid out: the marks and a bubble or two.
constexpr std::size_t kMostLines = 16;
// Cells are placed to a quarter pixel.
constexpr double kQuarter = 4;
// cairo shrinks with its convolution below this scale, and samples bilinearly above.
constexpr double kConvolutionBelow = 0.75;
// Farther out than this, a picture is drawn straight from its sheet.
constexpr double kFarthest = 1 << 20;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

// What a canvas saves besides the transform and line settings, which cairo keeps.
struct State {
  Rgba fill, stroke;
  double alpha = 1;
  double font_weight = 400;
  double font_size = 10;
  std::string_view family = "sans-serif";
  TextAlign align = TextAlign::left;
  // A transform that cannot be inverted draws nothing until it is restored;
  // cairo itself would stop drawing altogether.
  bool singular = false;
};

// Text and images do not touch the current path on a canvas; in cairo,
// placing them does.
class PathKeeper {
 public:
  explicit PathKeeper(cairo_t* cr) : cr_(cr) {
    if (cairo_has_current_point(cr_)) path_.reset(cairo_copy_path(cr_));
    cairo_new_path(cr_);
  }
  ~PathKeeper() {
    cairo_new_path(cr_);
    if (path_) cairo_append_path(cr_, path_.get());
  }
  PathKeeper(const PathKeeper&) = delete;
  PathKeeper& operator=(const PathKeeper&) = delete;

 private:
  cairo_t* cr_;
  CairoPathPtr path_;
};

void set_source(cairo_t* cr, const Rgba& c, double alpha) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a * alpha);
}

// A sheet's cell as a pattern: only its rectangle is sampled, the edge pixels
// repeated outward so a neighbouring frame never bleeds in, and shrunk with
// cairo's good filter as a canvas smooths images.
CairoPatternPtr sheet_part(cairo_surface_t* sheet, int x, int y, int w, int h) {
  // The pattern takes a reference of its own to the part.
  const CairoSurfacePtr part(cairo_surface_create_for_rectangle(sheet, x, y, w, h));
  CairoPatternPtr pattern(cairo_pattern_create_for_surface(part.get()));
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
  return pattern;
}

// Applies m to the transform unless the result would not be invertible.
bool transform(cairo_t* cr, const cairo_matrix_t& m) {
  cairo_matrix_t now, next;
  cairo_get_matrix(cr, &now);
  cairo_matrix_multiply(&next, &m, &now);
  cairo_matrix_t inverse = next;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_matrix(cr, &next);
  return true;
}

// The canvas's sweep rules: a turn or more in the drawing direction is one
// full circle; anything else is reduced to less than a turn.
double sweep_end(double a0, double a1, bool ccw) {
  constexpr double turn = 2 * M_PI;
  if (!ccw && a1 - a0 >= turn) return a0 + turn;
  if (ccw && a0 - a1 >= turn) return a0 - turn;
  double d = std::fmod(ccw ? a0 - a1 : a1 - a0, turn);
  if (d < 0) d += turn;
  return ccw ? a0 - d : a0 + d;
}

void ellipse(cairo_t* cr, double x, double y, double rx, double ry, double rot, double a0, double a1, bool ccw) {
  const double end = sweep_end(a0, a1, ccw);
  cairo_matrix_t saved, unit;
  cairo_get_matrix(cr, &saved);
  cairo_matrix_init_translate(&unit, x, y);
  cairo_matrix_rotate(&unit, rot);
  cairo_matrix_scale(&unit, rx, ry);
  if (!transform(cr, unit)) {
    // Flat: the arc collapses onto a line through its ends.
    auto point = [&](double a) {
      const double px = rx * std::cos(a), py = ry * std::sin(a);
      cairo_line_to(cr, x + px * std::cos(rot) - py * std::sin(rot), y + px * std::sin(rot) + py * std::cos(rot));
    };
    point(a0);
    point(end);
    return;
  }
  if (ccw)
    cairo_arc_negative(cr, 0, 0, 1, a0, end);
  else
    cairo_arc(cr, 0, 0, 1, a0, end);
  cairo_set_matrix(cr, &saved);
}

void round_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_move_to(cr, x, y);
}

// CSS family list to Pango's: quotes dropped, generic names to fontconfig's aliases.
std::string pango_families(std::string_view css) {
  std::string out;
  std::size_t i = 0;
  while (i <= css.size()) {
    std::size_t j = i;
    char quote = 0;
    while (j < css.size() && (quote || css[j] != ',')) {
      if (css[j] == '"' || css[j] == '\'') quote = quote == css[j] ? 0 : (quote ? quote : css[j]);
      ++j;
    }
    std::string name;
    for (char c : css.substr(i, j - i))
      if (c != '"' && c != '\'') name += c;
    const auto a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
    name = a == std::string::npos ? "" : name.substr(a, b - a + 1);
    if (name == "system-ui" || name == "sans-serif" || name == "ui-sans-serif") name = "Sans";
    else if (name == "serif" || name == "ui-serif") name = "Serif";
    else if (name == "monospace" || name == "ui-monospace") name = "Monospace";
    if (!name.empty() && out.find(name) == std::string::npos) out += (out.empty() ? "" : ",") + name;
    i = j + 1;
  }
  return out.empty() ? "Sans" : out;
}

// Keeps a cache under `most` entries: the least recently used goes.
template <typename Entry>
void make_room(std::vector<Entry>& kept, std::size_t most) {
  if (kept.size() < most) return;
  kept.erase(std::min_element(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; }));
}

}  // namespace

std::optional<std::string> pageset_loader(std::string_view path) {
  const pageset::PageFile* file = pageset::find(path);
  if (!file) return std::nullopt;
  return pageset::decompress(*file);
}

CairoSurfacePtr decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return nullptr;
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) return nullptr;
  const int w = config.input.width, h = config.input.height;
  if (w <= 0 || h <= 0 || w > kMaxSheetSide || h > kMaxSheetSide) return nullptr;
  CairoSurfacePtr owned(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_surface_t* surface = owned.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface);
  // cairo's ARGB32 is a premultiplied native-endian word: B G R A in memory
  // on little-endian machines.
  config.output.colorspace = std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = cairo_image_surface_get_data(surface);
  config.output.u.RGBA.stride = cairo_image_surface_get_stride(surface);
  config.output.u.RGBA.size = static_cast<std::size_t>(config.output.u.RGBA.stride) * h;
  const bool ok = WebPDecode(data, bytes.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  if (!ok) return nullptr;
  cairo_surface_mark_dirty(surface);
  return owned;
}

Painter::Painter(Loader loader)
    : loader_(std::move(loader)),
      pango_(GObjectPtr<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()))) {
  // Unhinted outlines at fractional positions, as a browser canvas draws text.
  const CairoFontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  // The context keeps a copy.
  pango_cairo_context_set_font_options(pango_.get(), options.get());
  pango_context_set_round_glyph_positions(pango_.get(), FALSE);
}

cairo_surface_t* Painter::sheet(const std::string& src) {
  if (auto it = sheets_.find(src); it != sheets_.end()) return it->second.get();
  // A sheet that failed is remembered too, so it is never decoded again.
  CairoSurfacePtr surface;
  if (is_sheet_path(src))
    if (auto bytes = loader_(src)) surface = decode_webp(*bytes);
  return sheets_.emplace(src, std::move(surface)).first->second.get();
}

const Painter::Cell* Painter::cell(cairo_surface_t* target, cairo_surface_t* sheet, int x, int y, int w, int h,
                                   const Place& place) {
  const cairo_surface_type_t kind = cairo_surface_get_type(target);
  cairo_device_t* device = cairo_surface_get_device(target);
  for (auto& c : cells_)
    if (c.kind == kind && c.device.get() == device && c.sheet == sheet && c.x == x && c.y == y && c.w == w &&
        c.h == h && c.place == place) {
      c.used = ++uses_;
      return &c;
    }
  const int iw = static_cast<int>(std::ceil((place.x + place.w) / kQuarter));
  const int ih = static_cast<int>(std::ceil((place.y + place.h) / kQuarter));
  if (iw < 1 || ih < 1 || double(iw) * ih > kMostCellPixels) return nullptr;
  CairoSurfacePtr image(cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA, iw, ih));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Drawn as the canvas would, edges and all, only onto whole pixels of its own.
  const double left = place.x / kQuarter, top = place.y / kQuarter, dw = place.w / kQuarter, dh = place.h / kQuarter;
  const CairoPatternPtr pattern = sheet_part(sheet, x, y, w, h);
  cairo_matrix_t to_cell;
  cairo_matrix_init(&to_cell, (place.flip_x ? -w : w) / dw, 0, 0, (place.flip_y ? -h : h) / dh,
                    place.flip_x ? (left + dw) * w / dw : -left * w / dw, place.flip_y ? (top + dh) * h / dh : -top * h / dh);
  cairo_pattern_set_matrix(pattern.get(), &to_cell);
  {
    const CairoContextPtr cr(cairo_create(image.get()));
    cairo_set_source(cr.get(), pattern.get());
    cairo_rectangle(cr.get(), left, top, dw, dh);
    cairo_fill(cr.get());
  }
  make_room(cells_, kMostCells);
  cells_.push_back({kind, CairoDevicePtr(device ? cairo_device_reference(device) : nullptr), sheet, x, y, w, h, place,
                    std::move(image), iw, ih, ++uses_});
  return &cells_.back();
}

// Pango lays every line out again after any update of its context, even one
// that changes nothing: it is updated only when what it depends on changed.
void Painter::fit_text(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  CairoFontOptionsPtr options(cairo_font_options_create());
  cairo_surface_get_font_options(cairo_get_target(cr), options.get());
  const auto& t = text_matrix_;
  if (text_options_ && cairo_font_options_equal(options.get(), text_options_.get()) && m.xx == t.xx && m.yx == t.yx &&
      m.xy == t.xy && m.yy == t.yy)
    return;
  text_options_ = std::move(options);
  text_matrix_ = m;
  pango_cairo_update_context(cr, pango_.get());
}

PangoLayout* Painter::line(std::string_view family, double weight, double size, const std::string& text) {
  for (auto& l : lines_)
    if (l.size == size && l.weight == weight && l.text == text && l.family == family) {
      l.used = ++uses_;
      return l.layout.get();
    }
  const std::unique_ptr<PangoFontDescription, FreeWith<pango_font_description_free>> desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), pango_families(family).c_str());
  pango_font_description_set_weight(desc.get(), PangoWeight(std::lround(weight)));
  pango_font_description_set_absolute_size(desc.get(), size * PANGO_SCALE);
  auto layout = GObjectPtr<PangoLayout>::adopt(pango_layout_new(pango_.get()));
  // The layout keeps a copy of the description.
  pango_layout_set_font_description(layout.get(), desc.get());
  pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
  make_room(lines_, kMostLines);
  lines_.push_back({std::string(family), weight, size, text, std::move(layout), ++uses_});
  return lines_.back().layout.get();
}

Status Painter::check(const DisplayList& list) {
  for (std::size_t i = 0; i < list.ops.size(); ++i) {
    const Instr& in = list.ops[i];
    if (in.op != Op::image) continue;
    const std::string& src = list.strings[in.text];
    if (!sheet(src))
      return Status::fail("op " + std::to_string(i) + " (`image`): sheet `" + src +
                          "` is not in the page set or cannot be decoded");
  }
  return Status::ok({});
}

void Painter::replay(cairo_t* cr, const DisplayList& list) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  State st;
  std::vector<State> stack;
  for (const Instr& in : list.ops) {
    const double* a = list.numbers.data() + in.first;
    // Under a transform that cannot be inverted nothing is drawn or added.
    if (st.singular) {
      switch (in.op) {
        case Op::save: case Op::restore: case Op::begin_path: case Op::fill_style: case Op::stroke_style:
        case Op::line_width: case Op::global_alpha: case Op::line_cap: case Op::line_join: case Op::font:
        case Op::text_align:
          break;
        default:
          continue;
      }
    }
    switch (in.op) {
      case Op::save:
        stack.push_back(st);
        cairo_save(cr);
        break;
      case Op::restore:
        if (!stack.empty()) {
          st = stack.back();
          stack.pop_back();
          cairo_restore(cr);
        }
        break;
      case Op::translate: {
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, a[0], a[1]);
        st.singular = !transform(cr, m);
        break;
      }
      case Op::scale: {
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, a[0], a[1]);
        st.singular = !transform(cr, m);
        break;
      }
      case Op::rotate: {
        cairo_matrix_t m;
        cairo_matrix_init_rotate(&m, a[0]);
        st.singular = !transform(cr, m);
        break;
      }
      case Op::begin_path:
        cairo_new_path(cr);
        break;
      case Op::close_path:
        if (cairo_has_current_point(cr)) cairo_close_path(cr);
        break;
      case Op::move_to:
        cairo_move_to(cr, a[0], a[1]);
        break;
      case Op::line_to:
        // On a canvas, a line with no current point starts the subpath there.
        if (cairo_has_current_point(cr))
          cairo_line_to(cr, a[0], a[1]);
        else
          cairo_move_to(cr, a[0], a[1]);
        break;
      case Op::quadratic_curve_to: {
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, a[0], a[1]);
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        cairo_curve_to(cr, x0 + 2.0 / 3 * (a[0] - x0), y0 + 2.0 / 3 * (a[1] - y0), a[2] + 2.0 / 3 * (a[0] - a[2]),
                       a[3] + 2.0 / 3 * (a[1] - a[3]), a[2], a[3]);
        break;
      }
      case Op::arc:
        ellipse(cr, a[0], a[1], a[2], a[2], 0, a[3], a[4], a[5] != 0);
        break;
      case Op::ellipse:
        ellipse(cr, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7] != 0);
        break;
      case Op::rect:
        cairo_rectangle(cr, a[0], a[1], a[2], a[3]);
        break;
      case Op::round_rect:
        round_rect(cr, a[0], a[1], a[2], a[3], a[4]);
        break;
      case Op::fill:
        set_source(cr, st.fill, st.alpha);
        cairo_fill_preserve(cr);
        break;
      case Op::stroke:
        set_source(cr, st.stroke, st.alpha);
        cairo_stroke_preserve(cr);
        break;
      case Op::fill_style:
        st.fill = {a[0], a[1], a[2], a[3]};
        break;
      case Op::stroke_style:
        st.stroke = {a[0], a[1], a[2], a[3]};
        break;
      case Op::line_width:
        // Zero or less is ignored, as on a canvas.
        if (a[0] > 0) cairo_set_line_width(cr, a[0]);
        break;
      case Op::global_alpha:
        if (a[0] >= 0 && a[0] <= 1) st.alpha = a[0];
        break;
      case Op::line_cap:
        cairo_set_line_cap(cr, LineCap(in.choice) == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                               : LineCap(in.choice) == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                       : CAIRO_LINE_CAP_BUTT);
        break;
      case Op::line_join:
        cairo_set_line_join(cr, LineJoin(in.choice) == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                : LineJoin(in.choice) == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                         : CAIRO_LINE_JOIN_MITER);
        break;
      case Op::font:
        st.font_weight = a[0];
        st.font_size = a[1];
        st.family = list.strings[in.text];
        break;
      case Op::text_align:
        st.align = TextAlign(in.choice);
        break;
      case Op::fill_text: {
        std::string text = list.strings[in.text];
        // A canvas draws one line: breaks and tabs are spaces.
        for (char& c : text)
          if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        PathKeeper keep(cr);
        fit_text(cr);
        PangoLayout* layout = line(st.family, st.font_weight, st.font_size, text);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double width = double(logical.width) / PANGO_SCALE;
        const double shift = st.align == TextAlign::center ? -width / 2 : st.align == TextAlign::right ? -width : 0;
        cairo_move_to(cr, a[0] + shift, a[1] - double(pango_layout_get_baseline(layout)) / PANGO_SCALE);
        set_source(cr, st.fill, st.alpha);
        pango_cairo_show_layout(cr, layout);
        break;
      }
      case Op::image: {
        cairo_surface_t* img = sheet(list.strings[in.text]);
        if (!img) break;
        double sx = a[0], sy = a[1], sw = a[2], sh = a[3], dx = a[4], dy = a[5], dw = a[6], dh = a[7];
        // Rectangles are normalised, then the source is cut to the image and
        // the destination with it, as a canvas does.
        if (sw < 0) sx += sw, sw = -sw;
        if (sh < 0) sy += sh, sh = -sh;
        if (dw < 0) dx += dw, dw = -dw;
        if (dh < 0) dy += dh, dh = -dh;
        if (sw == 0 || sh == 0 || dw == 0 || dh == 0) break;
        const double iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
        const double kx = dw / sw, ky = dh / sh;
        if (sx < 0) dx -= sx * kx, dw += sx * kx, sw += sx, sx = 0;
        if (sy < 0) dy -= sy * ky, dh += sy * ky, sh += sy, sy = 0;
        if (sx + sw > iw) dw -= (sx + sw - iw) * kx, sw = iw - sx;
        if (sy + sh > ih) dh -= (sy + sh - ih) * ky, sh = ih - sy;
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) break;
        const double fx = std::floor(sx), fy = std::floor(sy);
        const int cw = static_cast<int>(std::ceil(sx + sw) - fx), ch = static_cast<int>(std::ceil(sy + sh) - fy);
        PathKeeper keep(cr);
        cairo_save(cr);
        // Shrinking with cairo's good filter is a convolution the X server
        // cannot do, so each picture would be filtered here and sent again. A
        // whole cell shrunk once to the size it is drawn at is instead copied
        // 1:1 at whole pixels, which the server does itself.
        cairo_surface_t* target = cairo_get_group_target(cr);
        double dsx = 1, dsy = 1;
        cairo_surface_get_device_scale(target, &dsx, &dsy);
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        double x0 = dx, y0 = dy, x1 = dx + dw, y1 = dy + dh;
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        const double ex = std::abs(x1 - x0) / sw, ey = std::abs(y1 - y0) / sh;
        const bool whole = sx == fx && sy == fy && sw == cw && sh == ch;
        const bool upright = std::abs(ctm.xy) < 1e-9 && std::abs(ctm.yx) < 1e-9;
        const bool near = std::max({std::abs(x0), std::abs(x1), std::abs(y0), std::abs(y1)}) < kFarthest;
        const Cell* shrunk = nullptr;
        double ox = 0, oy = 0;
        if (whole && upright && near && dsx == 1 && dsy == 1 && (ex < kConvolutionBelow || ey < kConvolutionBelow)) {
          const long left = std::lround(std::min(x0, x1) * kQuarter), top = std::lround(std::min(y0, y1) * kQuarter);
          ox = std::floor(left / kQuarter), oy = std::floor(top / kQuarter);
          const Place place{int(left - long(ox * kQuarter)), int(top - long(oy * kQuarter)),
                            int(std::lround(std::abs(x1 - x0) * kQuarter)), int(std::lround(std::abs(y1 - y0) * kQuarter)),
                            x1 < x0, y1 < y0};
          if (place.w > 0 && place.h > 0) shrunk = cell(target, img, int(fx), int(fy), cw, ch, place);
        }
        if (shrunk) {
          cairo_identity_matrix(cr);
          cairo_set_source_surface(cr, shrunk->image.get(), ox, oy);
          cairo_rectangle(cr, ox, oy, shrunk->iw, shrunk->ih);
        } else {
          const CairoPatternPtr pattern = sheet_part(img, int(fx), int(fy), cw, ch);
          cairo_matrix_t m;
          cairo_matrix_init_translate(&m, sx - fx, sy - fy);
          cairo_matrix_scale(&m, sw / dw, sh / dh);
          cairo_matrix_translate(&m, -dx, -dy);
          cairo_pattern_set_matrix(pattern.get(), &m);
          // The context takes a reference of its own.
          cairo_set_source(cr, pattern.get());
          cairo_rectangle(cr, dx, dy, dw, dh);
        }
        if (st.alpha >= 1) {
          cairo_fill(cr);
        } else {
          cairo_clip(cr);
          cairo_paint_with_alpha(cr, st.alpha);
        }
        cairo_restore(cr);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < stack.size(); ++i) cairo_restore(cr);
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace nappity::petdraw
