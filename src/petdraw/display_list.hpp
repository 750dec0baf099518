#pragma once
// The pet's picture as the overlay page records it: a list of 2D drawing
// operations with the canvas's meaning, decoded once into a compact form
// that the replay walks without looking at JSON again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace nappity::petdraw {

inline constexpr std::size_t kMaxOps = 8192;
inline constexpr std::size_t kMaxTextChars = 256;
inline constexpr double kMaxNumber = 1e6;
inline constexpr int kMaxSaveDepth = 64;

enum class Op : std::uint8_t {
  save,
  restore,
  translate,
  scale,
  rotate,
  begin_path,
  close_path,
  move_to,
  line_to,
  quadratic_curve_to,
  arc,
  ellipse,
  rect,
  round_rect,
  fill,
  stroke,
  fill_style,
  stroke_style,
  line_width,
  global_alpha,
  line_cap,
  line_join,
  font,
  text_align,
  fill_text,
  image,
};

enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };
enum class TextAlign : std::uint8_t { left, center, right };

// One operation: its numbers are numbers[first, first + arity), its text (the
// text of fillText, the family of font, the sheet of image) is strings[text].
struct Instr {
  Op op;
  std::uint8_t choice = 0;  // LineCap, LineJoin or TextAlign
  std::uint32_t first = 0;
  std::uint32_t text = 0;
};

struct DisplayList {
  std::vector<Instr> ops;
  std::vector<double> numbers;
  std::vector<std::string> strings;
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// Bounds of a frame's later pictures: a second or two of a still or walking
// pet at its frame pace, or one breath of a resting pet played over and over,
// never a long film.
inline constexpr std::size_t kMaxLater = 60;
inline constexpr int kMaxLaterMs = 4000;

// A picture the shell shows on its own `in_ms` after the frame that carries
// it, so the page need not wake for each one.
struct Later {
  int in_ms = 0;
  std::optional<Box> box;
  DisplayList list;
};

// The arguments of the command pet_frame.
struct Frame {
  std::optional<Box> box;
  std::optional<Box> card;
  // The pet is after the pointer: where the desktop shows a program the
  // pointer only over its own surfaces, the overlay takes it everywhere.
  bool reach = false;
  DisplayList list;
  // Later pictures of the same frame (same card and reach), in time order.
  std::vector<Later> then;
  // When set, the frame and its later pictures start again every `loop_ms`
  // until the next frame comes: a resting pet's breath needs no page awake.
  int loop_ms = 0;
};

// Every refusal names the operation and what is wrong with it.
Result<DisplayList> decode_ops(const nlohmann::ordered_json& ops);
Result<Frame> decode_frame(const nlohmann::ordered_json& args);

// The sheet paths a list may name: page-set paths under /pets/ ending in .webp.
bool is_sheet_path(std::string_view src);

}  // namespace nappity::petdraw
