/*
 * Checks the two halves of the pet's drawing path: JSON decoded into a display list, and that list
 * replayed through cairo. The decoder tests sit on both sides of each limit, matching parts of the
 * error text for refusals and reading indexes and values for what is accepted. The replay tests go
 * through one helper that decodes, checks and replays onto an in-memory canvas, whose pixels or
 * ink bounds are then compared with worked-out numbers, with the sheet itself, with a plain cairo
 * drawing or with a fresh painter. Tests that keep one painter across several drawings do so on
 * purpose, since what it holds from one picture must not change the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "petdraw/display_list.hpp"
#include "petdraw/replay.hpp"

// Fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace nappity::petdraw {
namespace {

using json = nlohmann::ordered_json;

// Operations are parsed from text because nlohmann's brace lists are ambiguous: {{"lineWidth", 2}}
// would become an object with the key lineWidth, not an array holding one operation.
json ops_of(const char* text) { return json::parse(text); }

// `error` is only a part of the expected message, so a case can pin the operation's index, the
// reason or both without repeating the whole text.
struct Refused {
  const char* name;
  json frame;
  const char* error;
};

TEST(DecodeFrame, RefusesWhatBreaksTheLimitsWithAClearReason) {
  // Each of these goes one past its limit: 8193 operations against 8192, 65 saves against 64, 257
  // characters against 256. Operations are counted from 0, so the 65th save is reported as op 64.
  json too_many = json::array();
  for (int i = 0; i < 8193; ++i) too_many.push_back(json::array({"beginPath"}));
  json too_deep = json::array();
  for (int i = 0; i < 65; ++i) too_deep.push_back(json::array({"save"}));
  const std::string long_text(257, 'z');

  // In the cases with `then`, the extra pair of braces makes an array holding one object. Times
  // must strictly rise: a second picture at 200 after one at 200 is refused, and so is a loop of
  // 200 when the last picture is at 200.
  const Refused cases[] = {
      {"not an object", json::array(), "must be an object"},
      {"no ops", {{"box", nullptr}}, "`ops` is missing"},
      {"ops not array", {{"ops", "fill"}}, "`ops` must be an array"},
      {"too many ops", {{"ops", too_many}}, "too many ops: 8193"},
      {"unknown op", {{"ops", ops_of(R"([["fill"],["drawFocusIfNeeded"]])")}}, "op 1: unknown op `drawFocusIfNeeded`"},
      {"op not an array", {{"ops", ops_of(R"([{"op":"fill"}])")}}, "op 0 must be an array"},
      {"missing argument", {{"ops", ops_of(R"([["moveTo",1]])")}}, "op 0 (`moveTo`) takes 2 arguments, not 1"},
      {"extra argument", {{"ops", ops_of(R"([["fill","evenodd"]])")}}, "takes 0 arguments, not 1"},
      {"number as text", {{"ops", ops_of(R"([["lineTo","1",2]])")}}, "finite numbers of at most 1e6"},
      {"number too large", {{"ops", ops_of(R"([["translate",1000001,0]])")}}, "finite numbers of at most 1e6"},
      {"ccw not a flag", {{"ops", ops_of(R"([["arc",0,0,5,0,3,2]])")}}, "direction must be 0 or 1"},
      {"negative radius", {{"ops", ops_of(R"([["arc",0,0,-5,0,3,0]])")}}, "radius must not be negative"},
      {"negative ellipse radius", {{"ops", ops_of(R"([["ellipse",0,0,5,-1,0,0,3,0]])")}}, "radii must not be negative"},
      {"colour channel", {{"ops", ops_of(R"([["fillStyle",256,0,0,1]])")}}, "colour channels must be 0 to 255"},
      {"colour alpha", {{"ops", ops_of(R"([["strokeStyle",0,0,0,1.5]])")}}, "alpha must be 0 to 1"},
      {"font weight", {{"ops", ops_of(R"([["font",50,12,"sans-serif"]])")}}, "weight must be 100 to 900"},
      {"font size", {{"ops", ops_of(R"([["font",400,0,"sans-serif"]])")}}, "size must be positive"},
      {"unknown align", {{"ops", ops_of(R"([["textAlign","middle"]])")}}, "op 0 (`textAlign`): unknown value"},
      {"unknown cap", {{"ops", ops_of(R"([["lineCap",1]])")}}, "unknown value"},
      {"text too long", {{"ops", json::array({json::array({"fillText", long_text, 0, 0})})}}, "longer than 256"},
      {"sheet outside pets", {{"ops", ops_of(R"([["image","/index.html",0,0,1,1,0,0,1,1]])")}}, "under /pets/"},
      {"sheet climbing out", {{"ops", ops_of(R"([["image","/pets/../x.webp",0,0,1,1,0,0,1,1]])")}}, "under /pets/"},
      {"sheet not webp", {{"ops", ops_of(R"([["image","/pets/cat.png",0,0,1,1,0,0,1,1]])")}}, "ending in .webp"},
      {"sheet with a query", {{"ops", ops_of(R"([["image","/pets/cat.webp?x",0,0,1,1,0,0,1,1]])")}}, "under /pets/"},
      {"saves too deep", {{"ops", too_deep}}, "op 64 (`save`): saved states nested deeper than 64"},
      {"box too short", {{"box", {1, 2, 3}}, {"ops", json::array()}}, "`box` must be [x, y, w, h] or null"},
      {"box negative", {{"box", {1, 2, -3, 4}}, {"ops", json::array()}}, "`box` must not have a negative size"},
      {"card not numbers", {{"card", {1, 2, "3", 4}}, {"ops", json::array()}}, "`card` must hold finite numbers"},
      {"reach not a flag", {{"reach", 1}, {"ops", json::array()}}, "`reach` must be true or false"},
      {"then not a list", {{"ops", json::array()}, {"then", json::object()}}, "`then` must be a list"},
      {"then without time", {{"ops", json::array()}, {"then", {{{"ops", json::array()}}}}}, "`then`[0]: `in` must be"},
      {"then out of order",
       {{"ops", json::array()}, {"then", {{{"in", 200}, {"ops", json::array()}}, {{"in", 200}, {"ops", json::array()}}}}},
       "`then`[1]: `in` must be"},
      {"then too late", {{"ops", json::array()}, {"then", {{{"in", 4001}, {"ops", json::array()}}}}}, "at most 4000"},
      {"loop not after the last picture",
       {{"ops", json::array()}, {"then", {{{"in", 200}, {"ops", json::array()}}}}, {"loop", 200}},
       "`loop` must be"},
      {"loop too long", {{"ops", json::array()}, {"loop", 4001}}, "at most 4000"},
      {"loop not whole", {{"ops", json::array()}, {"loop", 3400.5}}, "`loop` must be"},
      {"then bad op", {{"ops", json::array()}, {"then", {{{"in", 50}, {"ops", ops_of(R"([["fill",1]])")}}}}},
       "`then`[0]: op 0 (`fill`)"},
      {"then bad box", {{"ops", json::array()}, {"then", {{{"in", 50}, {"box", {1, 2}}, {"ops", json::array()}}}}},
       "`then`[0]: `box` must be"},
  };
  // A case that is wrongly accepted ends the test at once, since there is no error to read from
  // it; a wrong message is only recorded and the other cases still run.
  for (const auto& c : cases) {
    auto r = decode_frame(c.frame);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
  }
}

// Builds one list that is full in several ways at once: saves nested to exactly 64 two times over,
// a text of the greatest length, numbers of the greatest size, and beginPath as filler up to
// exactly kMaxOps. The order in which operations are added matters, because the checks at the end
// find two of them by index.
TEST(DecodeFrame, AcceptsEveryOpAtTheLimits) {
  json ops = json::array();
  for (int i = 0; i < 64; ++i) ops.push_back(json::array({"save"}));
  for (int i = 0; i < 65; ++i) ops.push_back(json::array({"restore"}));  // one more than saved: a no-op
  for (int i = 0; i < 64; ++i) ops.push_back(json::array({"save"}));     // depth counts down again after restores
  const std::string cjk = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "貓";  // 256 characters, 768 bytes
    return s;
  }();
  for (const auto& op : ops_of(R"([
      ["translate",1e6,-1e6],["scale",-1,0.5],["rotate",0.3],["beginPath"],["moveTo",0,0],["lineTo",1,1],
      ["quadraticCurveTo",1,2,3,4],["arc",0,0,5,0,6.3,1],["ellipse",0,0,5,0,0.1,0,3,0],["rect",0,0,-4,4],
      ["roundRect",0,0,10,10,3],["closePath"],["fill"],["stroke"],["fillStyle",255,0,0,0.5],
      ["strokeStyle",0,0,0,1],["lineWidth",2],["globalAlpha",0.4],["lineCap","round"],["lineJoin","bevel"],
      ["font",600,14,"system-ui, \"PingFang TC\", sans-serif"],["textAlign","end"],
      ["image","/pets/cat.webp",0,0,180,146,-30,-48,60,48.7]])"))
    ops.push_back(op);
  // This passes only if the limit counts characters: counted in bytes, the same text would be 768
  // against a limit of 256.
  ops.push_back(json::array({"fillText", cjk, 1, 2}));
  while (ops.size() < kMaxOps) ops.push_back(json::array({"beginPath"}));

  // A null card is accepted and means no card, the same as leaving the key out; `reach` is left
  // out here and must come back false.
  auto r = decode_frame(json{{"box", {0, 0, 10.5, 20}}, {"card", nullptr}, {"ops", ops}});
  ASSERT_TRUE(r) << r.error();
  const Frame& f = r.value();
  EXPECT_EQ(f.box, (Box{0, 0, 10.5, 20}));
  EXPECT_FALSE(f.card);
  EXPECT_FALSE(f.reach);
  EXPECT_TRUE(decode_frame(json{{"reach", true}, {"ops", json::array()}}).value().reach);
  // The first picture has a box and the second a null one, so a box must not carry over from one
  // picture to the next. With no `loop` given, loop_ms stays 0, which means the frame is not
  // repeated.
  auto later = decode_frame(json{{"ops", json::array()},
                                 {"then", {{{"in", 200}, {"box", {1, 2, 3, 4}}, {"ops", ops_of(R"([["fill"]])")}},
                                           {{"in", 3000}, {"box", nullptr}, {"ops", json::array()}}}}});
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later.value().then.size(), 2u);
  EXPECT_EQ(later.value().then[0].in_ms, 200);
  EXPECT_EQ(later.value().then[0].box, (Box{1, 2, 3, 4}));
  EXPECT_EQ(later.value().then[0].list.ops.size(), 1u);
  EXPECT_FALSE(later.value().then[1].box);
  EXPECT_EQ(later.value().loop_ms, 0);
  // 3400 fits between its two bounds: later than the last picture at 200 and no more than 4000.
  auto loop = decode_frame(json{{"ops", json::array()}, {"then", {{{"in", 200}, {"ops", json::array()}}}}, {"loop", 3400}});
  ASSERT_TRUE(loop) << loop.error();
  EXPECT_EQ(loop.value().loop_ms, 3400);
  EXPECT_EQ(f.list.ops.size(), kMaxOps);
  // The saves and restores take the first 64 + 65 + 64 = 193 places, and textAlign is number 21,
  // counted from 0, in the text list, so it sits at index 214. Adding an operation before it means
  // changing these sums.
  const Instr& align = f.list.ops[64 + 65 + 64 + 21];
  EXPECT_EQ(align.op, Op::text_align);
  // The page's "end" is stored as right. `choice` is a bare byte shared by three enums, so it has
  // to be read with the one that belongs to the operation.
  EXPECT_EQ(TextAlign(align.choice), TextAlign::right);
  const Instr& image = f.list.ops[64 + 65 + 64 + 22];
  EXPECT_EQ(f.list.strings[image.text], "/pets/cat.webp");
  // An image has eight numbers, source rectangle then destination, so offset 7 is the destination
  // height. The path is kept among the strings and takes no place in the numbers.
  EXPECT_DOUBLE_EQ(f.list.numbers[image.first + 7], 48.7);
}

// ---------- replay, checked by pixels ----------

struct Canvas {
  // The destructor releases this raw pointer, so a Canvas is passed by reference: a copy would
  // release the same surface a second time.
  cairo_surface_t* surface;
  // Cairo clears a new ARGB32 image, so every pixel starts as 0, 0, 0, 0 and any alpha found later
  // was drawn.
  explicit Canvas(int w = 64, int h = 64) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~Canvas() { cairo_surface_destroy(surface); }
  // Premultiplied A, R, G, B.
  std::array<int, 4> at(int x, int y) const {
    // Cairo may still hold drawing back; without the flush the bytes read below could be out of
    // date.
    cairo_surface_flush(surface);
    // The stride is in bytes and may exceed 4 * w, so the row is found by bytes first and only
    // then read as 32-bit pixels. Each pixel is one native-endian word, so these shifts hold on
    // either byte order.
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }
  // Bounding box of pixels with alpha above 32: x0, y0, x1, y1 (inclusive), or -1s.
  std::array<int, 4> ink() const {
    std::array<int, 4> b{-1, -1, -1, -1};
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y)[0] > 32) {
          // Rows are visited from top to bottom, so the first inked row is the top and the latest
          // one the bottom. The left edge needs a comparison, because a lower row can begin
          // further left.
          if (b[0] < 0 || x < b[0]) b[0] = x;
          if (b[1] < 0) b[1] = y;
          b[2] = std::max(b[2], x);
          b[3] = y;
        }
    return b;
  }
};

// The ASSERTs leave only this helper, not the test that called it, so after a refused list the
// caller goes on with an untouched canvas.
void draw(Painter& painter, Canvas& canvas, const char* ops, double scale = 1) {
  auto list = decode_ops(json::parse(ops));
  ASSERT_TRUE(list) << list.error();
  ASSERT_TRUE(painter.check(list.value())) << painter.check(list.value()).error();
  cairo_t* cr = cairo_create(canvas.surface);
  cairo_scale(cr, scale, scale);
  painter.replay(cr, list.value());
  // A cairo context keeps its first error and ignores the drawing that follows, so one look at the
  // end covers the whole replay.
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
}

using Px = std::array<int, 4>;

TEST(Replay, StateStackPathsAndAlphaFollowTheCanvas) {
  Painter painter(pageset_loader);
  Canvas c;
  draw(painter, c, R"([
    ["save"], ["translate",32,0], ["fillStyle",255,0,0,1], ["restore"],
    ["beginPath"], ["rect",0,0,8,8], ["fill"],
    ["fillText","x",40,40], ["fillStyle",0,0,255,1], ["fill"],
    ["save"], ["scale",0,1], ["rect",16,0,8,8], ["fill"], ["restore"],
    ["beginPath"], ["globalAlpha",0.5], ["fillStyle",0,255,0,1], ["rect",0,16,8,8], ["fill"],
    ["globalAlpha",1], ["beginPath"], ["lineWidth",0], ["strokeStyle",0,0,0,1],
    ["moveTo",0,40.5], ["lineTo",20,40.5], ["stroke"],
    ["beginPath"], ["fillStyle",0,0,0,1], ["arc",48,56,6,1,13.6,0], ["fill"]
  ])");
  // The restore brought back black and no translation; the path survived the
  // text and the first fill, so the second fill repainted it blue.
  EXPECT_EQ(c.at(4, 4), (Px{255, 0, 0, 255}));
  // If the translation by 32 had outlived the restore, the first square would cover x 32 to 39 and
  // this pixel would be blue.
  EXPECT_EQ(c.at(36, 4), (Px{0, 0, 0, 0}));
  // Nothing under a flat transform, and drawing went on after its restore.
  EXPECT_EQ(c.at(20, 4), (Px{0, 0, 0, 0}));
  // A scale of 0 given straight to cairo would put the context into a lasting error, so this later
  // square shows that it was avoided. Half of 255 is 127.5, hence 128 in alpha and, since pixels
  // are premultiplied, in green too.
  const Px half = c.at(4, 20);
  EXPECT_NEAR(half[0], 128, 1);
  EXPECT_NEAR(half[2], 128, 1);
  // lineWidth 0 was ignored: a 1 px line was drawn.
  EXPECT_EQ(c.at(10, 40)[0], 255);
  // More than a turn clockwise is a full circle, not a sliver.
  EXPECT_EQ(c.at(44, 56)[0], 255);
  // The arc sweeps 13.6 - 1 = 12.6 radians, just over two turns (12.566). Taken modulo a turn,
  // only about 0.034 would remain, a sliver that could not cover the points left of, right of and
  // above the centre.
  EXPECT_EQ(c.at(51, 56)[0], 255);
  EXPECT_EQ(c.at(48, 52)[0], 255);
}

TEST(Replay, SheetFramesAreDrawnFromTheRightRectangleAndMirrored) {
  Painter painter(pageset_loader);
  cairo_surface_t* sheet = painter.sheet("/pets/cat.webp");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(sheet), 1024);
  EXPECT_EQ(cairo_image_surface_get_height(sheet), 850);

  // The cat's first walking frame, drawn 1:1 and mirrored as a left-facing pet.
  Canvas plain(200, 160), mirrored(200, 160);
  draw(painter, plain, R"([["image","/pets/cat.webp",0,0,180,146,10,5,180,146]])");
  draw(painter, mirrored, R"([["translate",200,0],["scale",-1,1],["image","/pets/cat.webp",0,0,180,146,10,5,180,146]])");
  // The sheet's pixels are read directly below, so it needs the same flush as a canvas.
  cairo_surface_flush(sheet);
  const auto* data = cairo_image_surface_get_data(sheet);
  const int stride = cairo_image_surface_get_stride(sheet);
  int compared = 0, opaque = 0;
  for (int y = 0; y < 146; y += 7)
    for (int x = 0; x < 180; x += 5) {
      const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
      const Px want{int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      // The mirrored list sends x to 200 - x. The pixel spanning 10 + x to 11 + x therefore lands
      // on 189 - x to 190 - x, which is column 189 - x.
      const Px got = plain.at(10 + x, 5 + y), flip = mirrored.at(189 - x, 5 + y);
      for (int k = 0; k < 4; ++k) {
        // Sheet and canvas are both premultiplied, so channels compare directly; the slack of 2 is
        // for rounding.
        ASSERT_NEAR(got[k], want[k], 2) << x << "," << y;
        ASSERT_NEAR(flip[k], want[k], 2) << x << "," << y;
      }
      ++compared;
      opaque += want[0] == 255;
    }
  EXPECT_GT(opaque, compared / 10);  // the frame is not empty
  // Nothing outside the destination, and the neighbouring frame did not bleed in.
  EXPECT_EQ(plain.at(5, 80)[0], 0);
  // The destination covers columns 10 to 189, so 5 and 191 lie just outside it on either side.
  EXPECT_EQ(plain.at(191, 80)[0], 0);
}

// A shrunk sheet frame is drawn from a cell kept between pictures: wherever
// it lands, mirrored or not, again or elsewhere, it matches cairo shrinking
// the sheet itself, to within the quarter pixel the cells are placed by.
TEST(Replay, ShrunkSheetFramesMatchTheSheetShrunkInPlace) {
  Painter painter(pageset_loader);
  cairo_surface_t* sheet = painter.sheet("/pets/cat.webp");
  ASSERT_NE(sheet, nullptr);
  struct Case {
    // Position and width are in the list's units, before `scale`. The height follows from the
    // width to keep the frame's 180 by 146 shape: 60 gives about 48.67.
    double x, y, w, scale;
    bool mirrored;
  };
  // The order matters, as one painter draws them all. The third case repeats the first after a
  // mirrored one, the fourth moves the same size elsewhere, the fifth changes the size, and the
  // last reaches 40 * 1.5 = 60 device pixels, the width of the first, by way of the scale.
  const Case cases[] = {{20.3, 10.6, 60, 1, false}, {20.3, 10.6, 60, 1, true},  {20.3, 10.6, 60, 1, false},
                        {41.85, 7.1, 60, 1, false}, {33.5, 12.25, 61.2, 1, true}, {15.2, 6.4, 40, 1.5, false}};
  for (const Case& c : cases) {
    const double h = c.w * 146 / 180;
    Canvas got(160, 110), want(160, 110);
    const std::string flip = c.mirrored ? R"(["translate",160,0],["scale",-1,1],)" : "";
    const std::string ops = "[" + flip + R"(["image","/pets/cat.webp",0,0,180,146,)" + std::to_string(c.x) + "," +
                            std::to_string(c.y) + "," + std::to_string(c.w) + "," + std::to_string(h) + "]]";
    draw(painter, got, ops.c_str(), c.scale);

    cairo_t* cr = cairo_create(want.surface);
    cairo_scale(cr, c.scale, c.scale);
    if (c.mirrored) cairo_translate(cr, 160, 0), cairo_scale(cr, -1, 1);
    // Cutting the frame out as its own surface, with its edge pixels repeated outwards, keeps the
    // filter from mixing in the neighbouring frame while it shrinks.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(sheet, 0, 0, 180, 146);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_matrix_t m;
    // A pattern matrix goes from the drawing to the source, the reverse of a drawing transform,
    // and the translation added last is applied first. For x = 20.3 and w = 60, 20.3 maps to 0 and
    // 80.3 maps to 60 * 180 / 60 = 180.
    cairo_matrix_init_scale(&m, 180 / c.w, 146 / h);
    cairo_matrix_translate(&m, -c.x, -c.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, c.x, c.y, c.w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(part);

    long sum = 0, count = 0;
    int worst = 0;
    for (int y = 0; y < 110; ++y)
      for (int x = 0; x < 160; ++x) {
        const Px a = got.at(x, y), b = want.at(x, y);
        // Pixels clear in both pictures are left out; counting the empty background would pull the
        // mean down and hide real differences.
        if (a[0] == 0 && b[0] == 0) continue;
        for (int k = 0; k < 4; ++k) {
          sum += std::abs(a[k] - b[k]);
          worst = std::max(worst, std::abs(a[k] - b[k]));
        }
        ++count;
      }
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " width " << c.w << " scale " << c.scale
                                    << (c.mirrored ? " mirrored" : ""));
    // This must come before the mean: it rules out two blank pictures agreeing, and a division by
    // zero.
    ASSERT_GT(count, 500);
    EXPECT_LT(double(sum) / (4 * count), 4.5);
    // Single pixels need far more room than the mean: a quarter-pixel shift across a hard edge
    // from clear to opaque changes a channel by about 255 / 4 = 64.
    EXPECT_LT(worst, 72);
  }
}

TEST(Replay, TextSitsOnItsBaselineAndFollowsTheAlignment) {
  Painter painter(pageset_loader);
  Canvas left(120, 60), center(120, 60);
  draw(painter, left, R"([["font",600,20,"system-ui, \"PingFang TC\", sans-serif"],["fillText","zz",60,40]])");
  // The alignment set after the text must not move what is already drawn.
  draw(painter, center,
       R"([["font",600,20,"system-ui"],["textAlign","center"],["fillText","zz",60,40],["textAlign","start"]])");
  const auto l = left.ink(), c = center.ink();
  ASSERT_GE(l[0], 0);
  ASSERT_GE(c[0], 0);
  // Left-aligned ink starts at x; "z" stands on the baseline, no higher than the size.
  EXPECT_NEAR(l[0], 60, 3);
  // Rows are counted from the top and the baseline is the line y = 40, so the last row above it is
  // 39.
  EXPECT_NEAR(l[3], 39, 1);
  EXPECT_GT(l[1], 40 - 20);
  // Centred ink straddles x.
  EXPECT_NEAR((c[0] + c[2]) / 2.0, 60, 3);
  // Alignment moves text only sideways, so both drawings must end on the same row.
  EXPECT_EQ(c[3], l[3]);
}

TEST(Replay, TextKeptLaidOutDrawsAsTextLaidOutAfresh) {
  // One painter draws them in turn, as a window does picture after picture:
  // each must match what a painter that never drew before makes of it.
  struct Case {
    const char* ops;
    double scale;
  };
  // Each later case differs from the first in one respect: the text, size, weight, family, scale
  // or alignment, which also moves x. A kept layout that was matched without regard to one of them
  // would give the wrong ink here.
  const Case cases[] = {
      {R"([["font",600,20,"system-ui"],["fillText","zz",10,40]])", 1},
      {R"([["font",600,20,"system-ui"],["fillText","zzzz",10,40]])", 1},
      {R"([["font",600,12,"system-ui"],["fillText","zz",10,40]])", 1},
      {R"([["font",400,20,"system-ui"],["fillText","zz",10,40]])", 1},
      {R"([["font",600,20,"serif"],["fillText","zz",10,40]])", 1},
      {R"([["font",600,20,"system-ui"],["fillText","zz",10,40]])", 2},
      {R"([["font",600,20,"system-ui"],["textAlign","right"],["fillText","zz",110,40]])", 1},
  };
  Painter kept(pageset_loader);
  // In the second round the kept painter has already drawn every case, so it also meets each one
  // again after all the others.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.ops) + " at " + std::to_string(c.scale));
      Canvas reused(240, 120), fresh(240, 120);
      draw(kept, reused, c.ops, c.scale);
      Painter once(pageset_loader);
      draw(once, fresh, c.ops, c.scale);
      ASSERT_GE(fresh.ink()[0], 0);
      // Only the bounds of the ink are compared, not each pixel; the check that the fresh drawing
      // has ink keeps two blanks from passing as equal.
      EXPECT_EQ(reused.ink(), fresh.ink());
    }
}

TEST(Replay, ScaleDrawsMoreDevicePixelsForTheSameList) {
  Painter painter(pageset_loader);
  Canvas one(64, 64), two(64, 64);
  draw(painter, one, R"([["roundRect",4,4,20,10,100],["fill"]])");
  draw(painter, two, R"([["roundRect",4,4,20,10,100],["fill"]])", 2);
  // The bounds are inclusive: 20 wide from 4 ends at column 23, and 10 high at row 13. At scale 2
  // the shape starts at 8 and is 40 by 20, so it ends at 47 and 27.
  EXPECT_EQ(one.ink(), (std::array<int, 4>{4, 4, 23, 13}));
  EXPECT_EQ(two.ink(), (std::array<int, 4>{8, 8, 47, 27}));
  // The radius was cut to half the height: the corner pixel stays clear.
  EXPECT_LT(two.at(8, 8)[0], 64);
}

TEST(Painter, RefusesSheetsItCannotDecode) {
  // The length is given because the bytes contain zeros: built from the bare literal, the string
  // would stop after the fifth byte. What is left is a header with no picture data behind it.
  Painter painter([](std::string_view path) -> std::optional<std::string> {
    if (path == "/pets/broken.webp") return std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
    return pageset_loader(path);
  });
  for (const char* src : {"/pets/missing.webp", "/pets/broken.webp"}) {
    // Decoding accepts both paths, as it judges only their form; whether a sheet can be loaded is
    // found out by the painter's check.
    auto list = decode_ops(json::array({json::array({"image", src, 0, 0, 1, 1, 0, 0, 1, 1})}));
    ASSERT_TRUE(list);
    auto ok = painter.check(list.value());
    ASSERT_FALSE(ok) << src;
    EXPECT_NE(ok.error().find("cannot be decoded"), std::string::npos);
    // Replaying it anyway draws nothing and does not fail.
    Canvas c(8, 8);
    cairo_t* cr = cairo_create(c.surface);
    painter.replay(cr, list.value());
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
  }
  EXPECT_EQ(decode_webp(""), nullptr);
  EXPECT_EQ(decode_webp("not a picture at all"), nullptr);
}

}  // namespace
}  // namespace nappity::petdraw
