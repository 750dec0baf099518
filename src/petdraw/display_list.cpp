/*
 * Turns the JSON description of a drawing into a checked display list. decode_frame reads the
 * frame and its later pictures, handing each `ops` array to decode_ops and each rectangle to
 * decode_box. decode_ops looks operations up in one table, checks their arguments against the
 * kinds given there, and packs numbers and strings into arrays that the instructions index. The
 * first fault ends the decoding with a message, so the caller gets a complete result or none.
 */
#include "petdraw/display_list.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

namespace nappity::petdraw {

using json = nlohmann::ordered_json;

namespace {

// Argument kinds, one letter each: n number, s text, c choice (an enum given
// by name), f 0 or 1.
struct OpSpec {
  std::string_view name;
  Op op;
  // Its length is also the exact number of arguments; none are optional.
  std::string_view args;
};

// The size must match the entries: too small does not compile, and too large leaves a blank entry
// that an operation named "" would match.
constexpr std::array<OpSpec, 26> kSpecs{{
    {"save", Op::save, ""},
    {"restore", Op::restore, ""},
    {"translate", Op::translate, "nn"},
    {"scale", Op::scale, "nn"},
    {"rotate", Op::rotate, "n"},
    {"beginPath", Op::begin_path, ""},
    {"closePath", Op::close_path, ""},
    {"moveTo", Op::move_to, "nn"},
    {"lineTo", Op::line_to, "nn"},
    {"quadraticCurveTo", Op::quadratic_curve_to, "nnnn"},
    {"arc", Op::arc, "nnnnnf"},
    {"ellipse", Op::ellipse, "nnnnnnnf"},
    {"rect", Op::rect, "nnnn"},
    {"roundRect", Op::round_rect, "nnnnn"},
    {"fill", Op::fill, ""},
    {"stroke", Op::stroke, ""},
    {"fillStyle", Op::fill_style, "nnnn"},
    {"strokeStyle", Op::stroke_style, "nnnn"},
    {"lineWidth", Op::line_width, "n"},
    {"globalAlpha", Op::global_alpha, "n"},
    {"lineCap", Op::line_cap, "c"},
    {"lineJoin", Op::line_join, "c"},
    {"font", Op::font, "nns"},
    {"textAlign", Op::text_align, "c"},
    {"fillText", Op::fill_text, "snn"},
    {"image", Op::image, "snnnnnnnn"},
}};

const OpSpec* spec_of(std::string_view name) {
  for (const auto& s : kSpecs)
    if (s.name == name) return &s;
  return nullptr;
}

// Answers the enum's value as a plain byte, so that one field of the instruction serves three
// enums and its op tells which one is meant. "start" and "end" are taken as left and right, as in
// left-to-right text.
std::optional<std::uint8_t> choice_of(Op op, std::string_view v) {
  switch (op) {
    case Op::line_cap:
      if (v == "butt") return std::uint8_t(LineCap::butt);
      if (v == "round") return std::uint8_t(LineCap::round);
      if (v == "square") return std::uint8_t(LineCap::square);
      break;
    case Op::line_join:
      if (v == "miter") return std::uint8_t(LineJoin::miter);
      if (v == "round") return std::uint8_t(LineJoin::round);
      if (v == "bevel") return std::uint8_t(LineJoin::bevel);
      break;
    case Op::text_align:
      if (v == "left" || v == "start") return std::uint8_t(TextAlign::left);
      if (v == "center") return std::uint8_t(TextAlign::center);
      if (v == "right" || v == "end") return std::uint8_t(TextAlign::right);
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Code points of valid UTF-8 (the JSON parser has already refused anything else).
std::size_t chars_of(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool finite_in_range(const json& v) {
  // Must come first, because get<double> throws on a string, an array or null.
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::fabs(d) <= kMaxNumber;
}

// What each operation asks of its numbers beyond the common range.
std::string check_numbers(Op op, const double* a) {
  auto colour = [&]() -> std::string {
    for (int i = 0; i < 3; ++i)
      if (a[i] < 0 || a[i] > 255) return "colour channels must be 0 to 255";
    if (a[3] < 0 || a[3] > 1) return "alpha must be 0 to 1";
    return {};
  };
  switch (op) {
    case Op::arc:
      if (a[2] < 0) return "radius must not be negative";
      break;
    case Op::ellipse:
      if (a[2] < 0 || a[3] < 0) return "radii must not be negative";
      break;
    case Op::round_rect:
      if (a[4] < 0) return "radius must not be negative";
      break;
    case Op::fill_style:
    case Op::stroke_style:
      return colour();
    case Op::font:
      if (a[0] < 100 || a[0] > 900) return "weight must be 100 to 900";
      if (a[1] <= 0) return "size must be positive";
      break;
    default:
      break;
  }
  return {};
}

// The Result tells whether the input was valid, the optional inside it whether there is a box. A
// missing key and an explicit null both succeed with no box.
Result<std::optional<Box>> decode_box(const json& args, const char* key) {
  using R = Result<std::optional<Box>>;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return R::ok(std::nullopt);
  const std::string what = std::string("`") + key + "` ";
  if (!it->is_array() || it->size() != 4) return R::fail(what + "must be [x, y, w, h] or null");
  for (const auto& v : *it)
    if (!finite_in_range(v)) return R::fail(what + "must hold finite numbers of at most 1e6");
  Box b{(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(), (*it)[3].get<double>()};
  if (b.w < 0 || b.h < 0) return R::fail(what + "must not have a negative size");
  return R::ok(b);
}

}  // namespace

bool is_sheet_path(std::string_view src) {
  constexpr std::string_view prefix = "/pets/", suffix = ".webp";
  // Prefix and suffix together are 11 bytes, so "/pets/.webp" is refused: at least one character
  // must stand between them.
  if (src.size() > kMaxTextChars || src.size() <= prefix.size() + suffix.size()) return false;
  if (!src.starts_with(prefix) || !src.ends_with(suffix)) return false;
  // Single dots and slashes are allowed further down, so subfolders work, but a path must not
  // climb out of /pets/.
  if (src.find("..") != std::string_view::npos || src.find("//") != std::string_view::npos) return false;
  // Unsigned, because std::isalnum is undefined for negative values other than EOF.
  for (unsigned char c : src)
    if (!std::isalnum(c) && c != '/' && c != '.' && c != '-' && c != '_') return false;
  return true;
}

Result<DisplayList> decode_ops(const json& ops) {
  using R = Result<DisplayList>;
  if (!ops.is_array()) return R::fail("`ops` must be an array");
  // Checked before the reserve below, so that the input cannot ask for memory beyond the limit.
  if (ops.size() > kMaxOps) return R::fail("too many ops: " + std::to_string(ops.size()) + ", at most 8192");

  DisplayList list;
  list.ops.reserve(ops.size());
  int depth = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const json& o = ops[i];
    const std::string at = "op " + std::to_string(i);
    if (!o.is_array() || o.empty() || !o[0].is_string()) return R::fail(at + " must be an array starting with its name");
    const std::string& name = o[0].get_ref<const std::string&>();
    const OpSpec* spec = spec_of(name);
    if (!spec) return R::fail(at + ": unknown op `" + name.substr(0, 64) + "`");
    const std::string here = at + " (`" + std::string(spec->name) + "`)";
    // The name counts as an element too: ["moveTo", 3, 4] has size 3 against the two letters "nn".
    if (o.size() != spec->args.size() + 1)
      return R::fail(here + " takes " + std::to_string(spec->args.size()) + " arguments, not " +
                     std::to_string(o.size() - 1));

    Instr in{spec->op};
    // Where this operation's numbers begin in the shared array. After a translate and a rotate,
    // which add two and one, the next operation gets 3. The count is not stored here, since the op
    // fixes it.
    in.first = static_cast<std::uint32_t>(list.numbers.size());
    for (std::size_t k = 0; k < spec->args.size(); ++k) {
      const json& v = o[k + 1];
      switch (spec->args[k]) {
        case 'n':
        case 'f':
          if (!finite_in_range(v)) return R::fail(here + ": arguments must be finite numbers of at most 1e6");
          if (spec->args[k] == 'f' && v.get<double>() != 0 && v.get<double>() != 1)
            return R::fail(here + ": the direction must be 0 or 1");
          list.numbers.push_back(v.get<double>());
          break;
        case 's': {
          if (!v.is_string()) return R::fail(here + ": text argument must be a string");
          const auto& s = v.get_ref<const std::string&>();
          if (chars_of(s) > kMaxTextChars) return R::fail(here + ": text longer than 256 characters");
          if (spec->op == Op::image && !is_sheet_path(s))
            return R::fail(here + ": the sheet must be a page-set path under /pets/ ending in .webp");
          // An instruction has one text index and one choice, so a table entry can use at most one
          // 's' and one 'c'; a second would overwrite the first.
          in.text = static_cast<std::uint32_t>(list.strings.size());
          list.strings.push_back(s);
          break;
        }
        case 'c': {
          auto c = v.is_string() ? choice_of(spec->op, v.get_ref<const std::string&>()) : std::nullopt;
          if (!c) return R::fail(here + ": unknown value");
          in.choice = *c;
          break;
        }
      }
    }
    // The pointer is formed only now, after the last push_back, which may have moved the array.
    if (auto e = check_numbers(spec->op, list.numbers.data() + in.first); !e.empty()) return R::fail(here + ": " + e);
    // The short circuit lets depth grow only on a save. States still saved at the end of the list
    // are accepted.
    if (spec->op == Op::save && ++depth > kMaxSaveDepth) return R::fail(here + ": saved states nested deeper than 64");
    // A restore with nothing saved does nothing, as on a canvas.
    if (spec->op == Op::restore && depth > 0) --depth;
    list.ops.push_back(in);
  }
  return R::ok(std::move(list));
}

Result<Frame> decode_frame(const json& args) {
  using R = Result<Frame>;
  if (!args.is_object()) return R::fail("the frame must be an object");
  Frame f;
  auto box = decode_box(args, "box");
  if (!box) return R::fail(box.error());
  auto card = decode_box(args, "card");
  if (!card) return R::fail(card.error());
  // When absent, `reach` keeps the default of Frame. Unlike for the boxes, null is refused.
  if (auto reach = args.find("reach"); reach != args.end()) {
    if (!reach->is_boolean()) return R::fail("`reach` must be true or false");
    f.reach = reach->get<bool>();
  }
  auto ops = args.find("ops");
  if (ops == args.end()) return R::fail("`ops` is missing");
  auto list = decode_ops(*ops);
  if (!list) return R::fail(list.error());
  f.box = box.value();
  f.card = card.value();
  f.list = std::move(list.value());
  if (auto then = args.find("then"); then != args.end()) {
    if (!then->is_array() || then->size() > kMaxLater)
      return R::fail("`then` must be a list of at most " + std::to_string(kMaxLater) + " pictures");
    // Starting at 0 makes the first later picture wait at least 1 ms. Times must then rise
    // strictly: 100, 250 passes, 100, 100 does not.
    int last = 0;
    for (const auto& later : *then) {
      // Each accepted picture adds one entry, so the size so far is the index of the one being
      // read.
      const std::string where = "`then`[" + std::to_string(f.then.size()) + "]: ";
      if (!later.is_object()) return R::fail(where + "must be an object");
      auto in = later.find("in");
      // Compared as long long before the value is narrowed: 4294967297 cast to int first would
      // become 1.
      if (in == later.end() || !in->is_number_integer() || in->get<long long>() <= last ||
          in->get<long long>() > kMaxLaterMs)
        return R::fail(where + "`in` must be a whole number of ms, later than the one before and at most " +
                       std::to_string(kMaxLaterMs));
      // A later picture has only a box and operations of its own; a `card` or `reach` inside it is
      // not read.
      auto lbox = decode_box(later, "box");
      if (!lbox) return R::fail(where + lbox.error());
      auto lops = later.find("ops");
      if (lops == later.end()) return R::fail(where + "`ops` is missing");
      // The limits on operations and save depth apply to each list separately, not to the frame as
      // a whole.
      auto llist = decode_ops(*lops);
      if (!llist) return R::fail(where + llist.error());
      last = static_cast<int>(in->get<long long>());
      f.then.push_back({last, lbox.value(), std::move(llist.value())});
    }
  }
  if (auto loop = args.find("loop"); loop != args.end()) {
    // The loop has to end after the last picture has been shown: with pictures at 100 and 250 it
    // must be at least 251. Without later pictures, 1 is the least.
    const int last = f.then.empty() ? 0 : f.then.back().in_ms;
    if (!loop->is_number_integer() || loop->get<long long>() <= last || loop->get<long long>() > kMaxLaterMs)
      return R::fail("`loop` must be a whole number of ms, later than the last picture and at most " +
                     std::to_string(kMaxLaterMs));
    f.loop_ms = static_cast<int>(loop->get<long long>());
  }
  return R::ok(std::move(f));
}

}  // namespace nappity::petdraw
