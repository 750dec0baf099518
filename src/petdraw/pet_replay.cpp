// pet-replay IN.json OUT_DIR: draws each recorded frame with the shell's own
// replay and writes OUT_DIR/frame-<i>.png (straight-alpha RGBA), so the
// page's canvas and the native layer can be compared pixel by pixel.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/cairo_ptr.hpp"
#include "petdraw/display_list.hpp"
#include "petdraw/replay.hpp"

namespace {

using json = nlohmann::ordered_json;
using nappity::petdraw::Painter;

// Bounds each side twice: as the input gives it, and again in device pixels once the scale is
// applied.
constexpr double kMaxSide = 8192;

int fail(const std::string& message) {
  std::fprintf(stderr, "pet-replay: %s\n", message.c_str());
  return 1;
}

// The type is tested first because get<double>() throws on a value that is not a number. A missing
// key reaches this as null and is refused the same way.
bool positive_number(const json& v, double most) {
  return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0 && v.get<double>() <= most;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: pet-replay IN.json OUT_DIR");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  // The false turns off exceptions, so malformed text comes back as a discarded value for the next
  // line to test.
  const json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) return fail(std::string(argv[1]) + " is not JSON");
  if (!doc.is_object() || !doc.contains("frames") || !doc["frames"].is_array())
    return fail("the input must be an object with an array `frames`");

  const std::filesystem::path out_dir(argv[2]);
  std::error_code ec;
  // An existing directory is no error here, so a second run can write into the same place; only
  // `ec` tells failure.
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return fail("cannot create " + out_dir.string() + ": " + ec.message());

  Painter painter(nappity::petdraw::pageset_loader);
  const json& frames = doc["frames"];
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const json& f = frames[i];
    const std::string at = "frame " + std::to_string(i);
    if (!f.is_object()) return fail(at + " must be an object");
    // These checks must come before the lookups below: on a const object, operator[] needs the key
    // to exist.
    if (!positive_number(f.value("width", json()), kMaxSide) || !positive_number(f.value("height", json()), kMaxSide) ||
        !positive_number(f.value("scale", json()), 16))
      return fail(at + ": `width`, `height` and `scale` must be positive numbers (sides up to 8192, scale up to 16)");
    const double scale = f["scale"].get<double>();
    const int w = static_cast<int>(std::lround(f["width"].get<double>() * scale));
    const int h = static_cast<int>(std::lround(f["height"].get<double>() * scale));
    // Sides that pass alone can still fail here: 8192 at scale 2 gives 16384 px, and 0.4 at scale
    // 1 rounds to 0.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return fail(at + ": the image would be empty or wider than 8192 px");
    auto list = nappity::petdraw::decode_ops(f.value("ops", json()));
    if (!list) return fail(at + ": " + list.error());
    // Replay passes over a sheet it cannot decode, so without this check the PNG would just lack
    // that image.
    if (auto ok = painter.check(list.value()); !ok) return fail(at + ": " + ok.error());

    const nappity::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    {
      const nappity::CairoContextPtr cr(cairo_create(surface.get()));
      // The list stays in page units: at scale 2, a rect 10 wide covers 20 px.
      cairo_scale(cr.get(), scale, scale);
      painter.replay(cr.get(), list.value());
    }
    const std::string file = (out_dir / ("frame-" + std::to_string(i) + ".png")).string();
    // Cairo keeps ARGB32 premultiplied and divides the alpha out again while writing the PNG.
    const cairo_status_t written = cairo_surface_write_to_png(surface.get(), file.c_str());
    if (written != CAIRO_STATUS_SUCCESS) return fail("cannot write " + file + ": " + cairo_status_to_string(written));
  }
  return 0;
}
