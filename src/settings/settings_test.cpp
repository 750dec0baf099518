/*
 * Checks the settings code from text to store: decoding JSON, encoding it, cleaning a record,
 * reading and writing the file, and saving through the store. The early tests are tables of cases
 * run in a loop, where the expected record is usually the defaults with a few changes. The file
 * and store tests are built only off Windows; each works in a fresh temporary folder and compares
 * the bytes on disk with what the encoder gives. The two sample records run through the later
 * tests, so their values must suit cleaning, round trips and the search for mixed records. Name
 * cases and defaults shared with the pages come from files whose paths the build supplies as
 * macros.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/fields.hpp"
#include "settings/pet_name.hpp"
#include "settings/utf8.hpp"

namespace fs = std::filesystem;
using namespace nappity;
using namespace std::string_literals;

namespace {

// The exact bytes the encoder must give for a default record: two-space indent, this key order,
// and no newline after the closing brace. The file tests compare with it too, so a changed default
// or layout shows up in many tests at once.
const std::string kDefaultFile =
    "{\n"
    "  \"species\": \"cat\",\n"
    "  \"name\": \"咪咪\",\n"
    "  \"intervalMin\": 30,\n"
    "  \"breakMin\": 3,\n"
    "  \"timing\": \"active\",\n"
    "  \"dismiss\": \"feed\",\n"
    "  \"size\": \"m\",\n"
    "  \"activity\": \"normal\",\n"
    "  \"sound\": \"remind\",\n"
    "  \"autoQuiet\": true,\n"
    "  \"strict\": false\n"
    "}";

// A file that cannot be opened gives an empty string and no error, so a comparison with non-empty
// text also proves that the file exists. Binary mode keeps line ends as they are on disk.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifndef _WIN32
// Replaces the old content. The stream's destructor flushes and closes before the return, so the
// code under test sees all the bytes.
void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Looks at the one folder only and takes any name that ends in ".tmp", whoever made it. Tests that
// expect an empty list must not plant such a file themselves.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    if (name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "nappity-settings-XXXXXX").string();
    // mkdtemp overwrites the six X's in place with a unique ending and makes the folder, which is
    // why it needs a writable buffer and why the same string is the path afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code a failed clean-up is ignored, where the other overload would throw and
    // fail a test that had passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};
#endif

// Every field differs from its default, so a field lost on the way through encoder, file or
// decoder breaks equality. Every value is also one that cleaning leaves alone, which lets the
// store tests compare a saved record with this one directly.
Settings record_a() {
  Settings s;
  s.species = "dog";
  s.name = "小黑";
  s.intervalMin = 45;
  s.breakMin = 5;
  s.timing = "wall";
  s.dismiss = "any";
  s.size = "l";
  s.activity = "lively";
  s.sound = "on";
  s.autoQuiet = false;
  s.strict = true;
  return s;
}

#ifndef _WIN32
// Differs from record_a in every field, so a record or file mixed from the two equals neither. The
// name is too long on purpose: the first eight characters, "Momo the", are what a save keeps.
Settings record_b() {
  Settings s;
  s.species = "cat";
  s.name = "Momo the cat";  // cleaned to 8 characters
  s.intervalMin = 90;
  s.breakMin = 10;
  s.timing = "active";
  s.dismiss = "key";
  s.size = "s";
  s.activity = "calm";
  s.sound = "off";
  s.autoQuiet = true;
  s.strict = false;
  return s;
}
#endif

// ---------------------------------------------------------------- decoder

struct DecodeOk {
  const char* label;
  std::string text;
  // Edits a default record into the expected one, so a field the case does not touch must come out
  // of the decoder with its default.
  std::function<void(Settings&)> expect;  // applied to the defaults
};

// The decoder checks types and the 32-bit range but leaves limits and allowed words to cleaning:
// breakMin 0 and sound "LOUD" are accepted here. Unknown keys are skipped whatever they hold, even
// 100000 nested arrays, so skipping must not use up the stack on deep input.
TEST(Decode, AcceptsRecordsAndFillsDefaults) {
  const std::vector<DecodeOk> cases = {
      {"default file", kDefaultFile, [](Settings&) {}},
      {"empty object", "{}", [](Settings&) {}},
      {"empty array", "[]", [](Settings&) {}},
      {"partial object", R"({"breakMin": 7, "species": "dog"})",
       [](Settings& s) {
         s.breakMin = 7;
         s.species = "dog";
       }},
      {"JSON white space around", " \t\r\n{\"strict\":true}\n\r\t ", [](Settings& s) { s.strict = true; }},
      {"unknown keys with any value are skipped",
       R"({"x": {"a": [1, {"b": null}], "a": -1.5e3}, "y": [[], {}], "z": null, "w": -0, "v": 1e300,)"
       R"( "name": "Ann"})",
       [](Settings& s) { s.name = "Ann"; }},
      {"unknown keys holding numbers beyond the double range",
       R"({"x": 1e400, "y": [-1e999, {"z": 2E+308}], "s": "1e400", "name": "Ann", "w": 1e400})",
       [](Settings& s) { s.name = "Ann"; }},
      {"deeply nested unknown value", "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       [](Settings&) {}},
      {"array of three is species, name, intervalMin", R"(["dog", "小黑", 45])",
       [](Settings& s) {
         s.species = "dog";
         s.name = "小黑";
         s.intervalMin = 45;
       }},
      {"array of eleven", R"(["dog","a",1,2,"wall","key","s","calm","off",false,true])",
       [](Settings& s) {
         // The braces fill the fields in the order the struct declares them, and the array form
         // uses the same order. Reordering the struct would change what this line means.
         s = Settings{"dog", "a", 1, 2, "wall", "key", "s", "calm", "off", false, true};
       }},
      {"largest 32-bit value, unclamped by the decoder", R"({"intervalMin": 4294967295, "breakMin": 0})",
       [](Settings& s) {
         // 4294967295 is 2^32 - 1, the largest value that fits. The next one, 4294967296, is in
         // the table of rejected inputs.
         s.intervalMin = 4294967295u;
         s.breakMin = 0;
       }},
      {"escaped key and escaped text", R"({"spe\u0063ies": "x", "name": "\u00e9\ud83d\ude00\"\\\/"})",
       [](Settings& s) {
         s.species = "x";
         s.name = "é😀\"\\/";
       }},
      {"values not allowed are kept for cleaning later", R"({"sound": "LOUD", "size": ""})",
       [](Settings& s) {
         s.sound = "LOUD";
         s.size = "";
       }},
  };
  for (const auto& c : cases) {
    Settings want;
    c.expect(want);
    const auto got = decode_settings_json(c.text);
    // ASSERT rather than EXPECT, since the next line takes the value, which a failed result does
    // not have.
    ASSERT_TRUE(got) << c.label << ": " << got.error();
    EXPECT_EQ(got.value(), want) << c.label;
  }
}

struct DecodeErr {
  // A std::string and not a pointer, because some inputs hold a NUL byte and a C string would end
  // there.
  std::string text;
  const char* error_part;  // a piece of the message
};

// The table also fixes which fault wins. A number too big for a double is an error in a known
// field or array slot, yet under the unknown key "x" it is passed over, and a later fault is then
// the one reported. Bounds sit just past the limit: 4294967296 is 2^32 and fails as over 32 bits,
// 18446744073709551616 is 2^64 and is no longer a plain integer. Even -0 counts as negative.
TEST(Decode, RejectsEveryFault) {
  const std::vector<DecodeErr> cases = {
      {"", "empty"},
      {" \n\t\r", "empty"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {R"({"name": "a", "name": "b"})", "duplicate key \"name\""},
      {R"({"x": 1, "x": 2})", "duplicate key \"x\""},
      {R"({"species": "dog", "spe\u0063ies": "cat"})", "duplicate key"},
      {R"({"intervalMin": "30"})", "\"intervalMin\" must be a non-negative integer"},
      {R"({"species": 1})", "\"species\" must be a string"},
      {R"({"autoQuiet": "true"})", "\"autoQuiet\" must be true or false"},
      {R"({"strict": 0})", "\"strict\" must be true or false"},
      {R"({"name": ["a"]})", "\"name\" must be a string"},
      {R"({"sound": {}})", "\"sound\" must be a string"},
      {R"({"name": null})", "\"name\" is null"},
      {R"({"autoQuiet": null})", "\"autoQuiet\" is null"},
      {R"({"breakMin": null})", "\"breakMin\" is null"},
      {R"({"intervalMin": 30.0})", "not a plain integer"},
      {R"({"intervalMin": 3e1})", "not a plain integer"},
      {R"({"intervalMin": 30E0})", "not a plain integer"},
      {R"({"intervalMin": 18446744073709551616})", "not a plain integer"},
      {R"({"intervalMin": -1})", "negative"},
      {R"({"breakMin": -0})", "negative"},
      {R"({"intervalMin": 4294967296})", "32 bits"},
      {R"({"intervalMin": 01})", "not valid JSON"},
      {R"({"intervalMin": +1})", "not valid JSON"},
      {R"({"intervalMin": NaN})", "not valid JSON"},
      {"{} x", "after the end"},
      {"{}{}", "after the end"},
      {"[] 1", "after the end"},
      {"{}\0"s, "NUL byte"},
      {"{\"name\": \"a\0\"}"s, "NUL byte"},
      {"{}\xC2\xA0", "after the end"},  // no-break space is not JSON white space
      {"\v{}", "not valid JSON"},
      {"\f{}", "not valid JSON"},
      {"\"cat\"", "object or an array"},
      {"30", "object or an array"},
      {"null", "object or an array"},
      {"true", "object or an array"},
      {R"(["cat","a",1,2,"wall","key","s","calm","off",false,true,1])", "more than eleven"},
      {R"([["cat"]])", "\"species\" must be a string"},
      {R"(["cat", 3])", "\"name\" must be a string"},
      {R"(["cat", "a", null])", "\"intervalMin\" is null"},
      {R"({"name": "\q"})", "not valid JSON"},
      {R"({"name": "\ud800"})", "not valid JSON"},
      {R"({"name": "\udc00"})", "not valid JSON"},
      {R"({"name": "\ud800\u0041"})", "not valid JSON"},
      {R"({"name": "\u12"})", "not valid JSON"},
      {"{\"name\": \"a\nb\"}", "not valid JSON"},   // raw control character
      {"{\"name\": \"\xFF\"}", "not valid JSON"},   // not UTF-8
      {"{\"name\": \"\xC0\xAF\"}", "not valid JSON"},  // overlong
      {"{/* c */}", "not valid JSON"},
      {"{", "not valid JSON"},
      {R"(["cat",)", "not valid JSON"},
      {R"({"intervalMin": 1e400})", "out of range"},
      {R"({"x": 1e400, "breakMin": 1e400})", "\"breakMin\" is not a plain integer"},
      {R"({"x": 1e400, "breakMin": 01})", "not valid JSON"},
      {R"({"x": 1e400} x)", "after the end"},
      {R"([1e400])", "out of range"},
      {R"({"name": "a",})", "not valid JSON"},
      {R"({'name': 'a'})", "not valid JSON"},
  };
  for (const auto& c : cases) {
    const auto got = decode_settings_json(c.text);
    ASSERT_FALSE(got) << "accepted: " << c.text;
    // Only a piece of the message is looked for, so the wording around it may change without
    // touching the table.
    EXPECT_NE(got.error().find(c.error_part), std::string::npos)
        << "input: " << c.text << "\nerror: " << got.error() << "\nwanted: " << c.error_part;
  }
}

// ---------------------------------------------------------------- encoder

TEST(Encode, DefaultFileByteForByte) { EXPECT_EQ(encode_settings_json(Settings{}), kDefaultFile); }

TEST(Encode, EscapesExactlyAndRoundTrips) {
  Settings s = record_a();
  // Quote, backslash and control characters below 0x20 must be escaped; 0x7F, the slash and text
  // beyond ASCII must pass through as they are.
  s.name = "q\"b\\\b\t\n\f\r\x01\x1f\x7f/é😀";
  // The s suffix keeps the leading NUL. The hex escape ends before the x, which is no hex digit,
  // so the string is two bytes: NUL and x.
  s.sound = "\x00x"s;
  const std::string text = encode_settings_json(s);
  // The raw literal stops before 0x7F because a raw string does not process escapes; the ordinary
  // literal after it supplies that byte.
  EXPECT_NE(text.find(R"("name": "q\"b\\\b\t\n\f\r\u0001\u001f)"
                      "\x7f/é😀\",\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("sound": "\u0000x",)"), std::string::npos) << text;
  EXPECT_NE(text.find("\"intervalMin\": 45,\n  \"breakMin\": 5,\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("  \"autoQuiet\": false,\n  \"strict\": true\n}"));
  const auto back = decode_settings_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), s);
}

TEST(Encode, BrokenUtf8IsWrittenAsReplacementCharacters) {
  // Otherwise the next start would see a file that is not UTF-8 and take it for a first run.
  Settings s;
  // The literal is split because b is a hex digit: written in one piece, \xFFb would be read as a
  // single escape. The name ends in the first two bytes of a three-byte sequence.
  s.name = "a\xFF" "b\xE5\x92";
  const std::string text = encode_settings_json(s);
  EXPECT_TRUE(utf8::is_valid(text));
  // The stray 0xFF and the cut sequence E5 92 each become one U+FFFD, whose bytes are EF BF BD.
  EXPECT_NE(text.find("\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""), std::string::npos) << text;
}

// ---------------------------------------------------------------- cleaning

TEST(Sanitize, Name) {
  // Each pair is the input and the cleaned name. Trimming comes before the cut and is not repeated
  // after it: "  1234567 9" loses its leading spaces, then keeps eight characters, the last of
  // them a space. A name with nothing left becomes the default one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "咪咪"},
      {"     ", "咪咪"},
      {"\u3000\u3000\u3000", "咪咪"},
      {"\t\n\v\f\r \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", "咪咪"},
      {"  小花  ", "小花"},
      {"\u00a0\u2028a b\u205f\u0085", "a b"},
      {"0123456789", "01234567"},
      {"1234567 9", "1234567 "},  // the eighth character is kept even when it is a space
      {"  1234567 9", "1234567 "},
      {"😀😀😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀😀"},
      {"é\u0301é\u0301é\u0301é\u0301", "é\u0301é\u0301é\u0301é\u0301"},
      {"\u200bx\u200b", "x"},  // not White_Space, but invisible
      {"\xFFok", "\xEF\xBF\xBDok"},
      {"\xE2\x80", "\xEF\xBF\xBD"},  // a cut sequence is one replacement, not a removed character
  };
  for (const auto& [in, want] : cases) {
    Settings s;
    s.name = in;
    EXPECT_EQ(sanitize_settings(s).name, want) << "name: " << in;
  }
}

// The cases the pages' tests read too (web/src/settings/name.test.ts): one rule on both sides.
TEST(Sanitize, NameSharedCases) {
  const auto cases = nlohmann::json::parse(slurp(NAPPITY_NAME_CASES_FILE));
  const auto max = cases.at("max").get<std::size_t>();
  // Index 1 must be the entry that holds the Name rule, so a change to the order of kFields has to
  // be followed here. The limit in the shared file and the one in the code must be equal before
  // the cases mean anything.
  ASSERT_EQ(max, std::get<settings_fields::Name>(settings_fields::kFields[1].rule).max_chars);
  ASSERT_EQ(cases.at("clusterMax").get<std::size_t>(), pet_name::kMaxClusterCodePoints);
  // Guards against a cut-down or empty list, with which the loop below would pass without testing
  // much.
  ASSERT_GT(cases.at("names").size(), 10u);
  for (const auto& c : cases.at("names")) {
    Settings s;
    s.species = c.at("species").get<std::string>();
    s.name = c.at("name").get<std::string>();
    EXPECT_EQ(sanitize_settings(s).name, c.at("want").get<std::string>()) << c.at("why").get<std::string>();
  }
  for (const auto& c : cases.at("graphemes")) {
    const auto text = c.at("text").get<std::string>();
    EXPECT_EQ(pet_name::grapheme_count(text), c.at("count").get<std::size_t>()) << c.dump();
  }
}

// Whatever comes in, the kept name is whole characters of the input, none of them removed ones,
// never starting with white space or an attaching character, at most eight characters long,
// never cut inside a character.
TEST(Sanitize, NameKeepsWholeCharactersOfRandomText) {
  // Chosen so that random neighbours often join into one character or must be removed: a combining
  // accent, joiners, a variation selector, regional indicators, Hangul parts, Devanagari letters
  // with a virama, an emoji and a skin tone, beside white space and a control character.
  const std::vector<char32_t> pool = {U'a', U' ', 0x0301, 0x200D, 0x200C, 0x200B, 0x202E, 0xFE0F, 0x1F468,
                                      0x1F1F9, 0x1F1FC, 0x1100, 0x1161, 0x11A8, 0xAC00, 0x0915, 0x094D,
                                      0x0937, 0x0600, 0x0E33, 0x3000, 0x0007, 0xE0067, 0x1F3FD};
  // Encodes one code point as UTF-8 by its size. For 0x0301 the two-byte branch gives 0xC0 | 0x0C
  // = CC and 0x80 | 0x01 = 81. Surrogates are not checked for, so none may be added to the pool.
  const auto encode = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  // A fixed seed, with plain remainders instead of a library distribution, gives the same names on
  // every run, so a failing one can be reproduced.
  std::mt19937 rng(26);
  for (int round = 0; round < 5000; ++round) {
    std::string raw;
    // Lengths run from 0 to 23 code points, so the empty name is tried as well.
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) raw += encode(pool[rng() % pool.size()]);
    // Calls the name cleaning directly, not sanitize_settings, so that an empty result shows as
    // empty and is not replaced by the default name.
    const std::string kept = pet_name::clean(raw, 8);
    ASSERT_LE(pet_name::grapheme_count(kept), 8u) << raw;
    // Nothing kept is a proper outcome, for example when the input was all white space, and then
    // there is no first character to look at.
    if (kept.empty()) continue;
    const auto first = utf8::next(kept, 0).code_point;
    ASSERT_FALSE(utf8::is_white_space(first) || pet_name::is_attaching(first)) << raw;
    for (std::size_t i = 0; i < kept.size(); i += utf8::next(kept, i).length)
      ASSERT_FALSE(pet_name::is_removed(utf8::next(kept, i).code_point)) << raw;
    // The cut ends on a character boundary of the uncut name.
    const std::string whole = pet_name::clean(raw, 1000);
    // The input has at most 23 code points, so a limit of 1000 never cuts. The short name must be
    // a prefix of this long one.
    ASSERT_TRUE(whole.starts_with(kept)) << raw;
    // Walks the long name one character at a time until it reaches or passes the end of the short
    // one. With five bytes kept and boundaries at 3 and 7, the walk would stop at 7 and the check
    // below would fail.
    std::size_t at = 0;
    while (at < kept.size()) at = pet_name::next_grapheme(whole, at);
    ASSERT_EQ(at, kept.size()) << raw;
  }
}

TEST(Sanitize, EnumerationsNeedAnExactValue) {
  struct Case {
    // A pointer to member lets one loop set and read whichever field the case names.
    std::string Settings::*field;
    std::vector<std::string> allowed;
    std::string fallback;
  };
  const std::vector<Case> cases = {
      {&Settings::species, {"cat", "dog"}, "cat"},
      {&Settings::timing, {"active", "wall"}, "active"},
      {&Settings::dismiss, {"feed", "key", "away", "any"}, "feed"},
      {&Settings::size, {"s", "m", "l"}, "m"},
      {&Settings::activity, {"calm", "normal", "lively"}, "normal"},
      {&Settings::sound, {"off", "remind", "on"}, "remind"},
  };
  for (const auto& c : cases) {
    for (const auto& v : c.allowed) {
      Settings s;
      s.*c.field = v;
      EXPECT_EQ(sanitize_settings(s).*c.field, v);
      // Each allowed word is tried with a space before or after it, a NUL behind it and a letter
      // in front, besides the empty string. All must fall back, so matching neither trims nor
      // stops at a NUL.
      for (const auto& bad : {""s, " " + v, v + " ", v + "\0"s, "X" + v}) {
        s.*c.field = bad;
        EXPECT_EQ(sanitize_settings(s).*c.field, c.fallback) << "value: " << bad;
      }
    }
  }
  Settings s;
  s.species = "Dog";
  s.sound = "loud";
  EXPECT_EQ(sanitize_settings(s).species, "cat");
  EXPECT_EQ(sanitize_settings(s).sound, "remind");
}

TEST(Sanitize, MinutesAreClampedAndFlagsKept) {
  // Pairs of input and result on both sides of each bound: 0 rises to 1, 240 stays, 241 drops to
  // 240. Breaks have the same lower bound and end at 30.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> interval = {
      {0, 1}, {1, 1}, {30, 30}, {240, 240}, {241, 240}, {1000, 240}, {UINT32_MAX, 240}};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> brk = {
      {0, 1}, {1, 1}, {30, 30}, {31, 30}, {45, 30}, {UINT32_MAX, 30}};
  for (auto [in, want] : interval) {
    Settings s;
    s.intervalMin = in;
    EXPECT_EQ(sanitize_settings(s).intervalMin, want) << in;
  }
  for (auto [in, want] : brk) {
    Settings s;
    s.breakMin = in;
    EXPECT_EQ(sanitize_settings(s).breakMin, want) << in;
  }
  // Later tests save this record and expect it back as it is, which holds only while cleaning
  // leaves it unchanged.
  EXPECT_EQ(sanitize_settings(record_a()), record_a());
}

// The file and the store through POSIX calls; the Windows build has its own cases of them
// (settings_file_win_test.cpp).
#ifndef _WIN32
// ---------------------------------------------------------------- file

using SettingsFile = TempDir;

TEST_F(SettingsFile, MissingFileIsFirstRunAndWritesDefaults) {
  // Neither "a" nor "b" exists yet, so the read has to make both folders before it can write the
  // defaults.
  const fs::path p = dir_ / "a" / "b" / "settings.json";
  const auto r = read_settings_file(p);
  EXPECT_TRUE(r.first_run);
  EXPECT_EQ(r.settings, Settings{});
  EXPECT_EQ(slurp(p), kDefaultFile);
  EXPECT_TRUE(temporaries(p.parent_path()).empty());
}

// Every copy kept beside `p`, oldest first.
std::vector<fs::path> broken_copies(const fs::path& p) {
  std::vector<fs::path> found;
  // The type is not checked, so a folder kept aside is listed like a file.
  for (const auto& e : fs::directory_iterator(p.parent_path()))
    if (e.path().filename().string().starts_with(p.filename().string() + ".broken-")) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// A file that is there but unusable is kept with its bytes, and the defaults take its place; it is
// not a first run.
void expect_kept(const fs::path& p, const ReadOutcome& r, const std::string& bytes, const std::string& what) {
  EXPECT_FALSE(r.first_run) << what;
  EXPECT_EQ(r.settings, Settings{}) << what;
  EXPECT_FALSE(r.problem.empty()) << what;
  EXPECT_TRUE(r.keep_error.empty() && r.write_error.empty()) << what << ": " << r.keep_error << r.write_error;
  EXPECT_EQ(slurp(p), kDefaultFile) << what;
  // In a helper, ASSERT leaves only the helper, and the calling test goes on. It stops here
  // because the lines below need a path.
  ASSERT_FALSE(r.kept_as.empty()) << what;
  EXPECT_EQ(r.kept_as.parent_path(), p.parent_path()) << what;
  EXPECT_EQ(slurp(r.kept_as), bytes) << what;
}

TEST_F(SettingsFile, Utf8IsCheckedOverTheWholeFile) {
  // Ill-formed bytes anywhere make the file unusable; it is kept and the defaults written.
  for (const std::string bad : {"\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                                "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE5\x92", "\x80",
                                "\xFE", "\xFF"}) {
    const fs::path p = dir_ / "settings.json";
    // The bad bytes follow a complete object, where the decoder alone would complain of text after
    // the end. The expected message therefore proves that the whole file is checked as UTF-8
    // before it is decoded. The sequences cover overlong forms, surrogates, values above U+10FFFF,
    // a cut sequence and stray bytes.
    const std::string text = "{\"name\": \"ok\"} " + bad;
    spit(p, text);
    const auto r = read_settings_file(p);
    expect_kept(p, r, text, testing::PrintToString(bad));
    EXPECT_EQ(r.problem, "is not valid UTF-8");
    // Without this the copies would add up over the rounds, and the check at the end that none is
    // left would fail.
    fs::remove(r.kept_as);
  }
  // Boundary code points that are well formed reach the decoder.
  for (const std::string good : {"\xED\x9F\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80",
                                 "\xDF\xBF", "\xEF\xBF\xBF"}) {
    const fs::path p = dir_ / "settings.json";
    // The samples sit at the edges of the legal ranges: ED 9F BF is U+D7FF and EE 80 80 is U+E000,
    // the neighbours of the surrogates, and F4 8F BF BF is U+10FFFF, the last code point.
    spit(p, "{\"name\": \"" + good + "\"}");
    const auto r = read_settings_file(p);
    EXPECT_FALSE(r.first_run) << testing::PrintToString(good);
    EXPECT_EQ(r.settings.name, good);
    EXPECT_TRUE(r.problem.empty());
  }
  EXPECT_TRUE(broken_copies(dir_ / "settings.json").empty());
}

TEST_F(SettingsFile, BadRecordIsKeptAsideAndTheDefaultsWritten) {
  const fs::path p = dir_ / "settings.json";
  for (const std::string& text : {R"({"species": "dog", "intervalMin": "45"})"s, ""s, "\xEF\xBB\xBF{}"s, "{} {}"s,
                                 "{\"a\":1,\"a\":1}"s, "{\"species\": \"dog\"\0}"s,
                                 R"({"species": "dog", "name": "Ri)"s}) {
    spit(p, text);
    const auto r = read_settings_file(p);
    expect_kept(p, r, text, testing::PrintToString(text));
    EXPECT_TRUE(r.problem.starts_with("is not a settings record: ")) << r.problem;
    fs::remove(r.kept_as);
  }
}

TEST_F(SettingsFile, WhatIsNoRegularFileIsMovedAsideWhole) {
  const fs::path p = dir_ / "settings.json";
  struct Case {
    const char* what;
    std::function<void()> make;
    // Examines the kept object itself, so a link must still be a link with the same target and a
    // pipe still a pipe. For the big file the size is the limit plus 12: ten bytes before the
    // letters and two after them.
    std::function<bool(const fs::path&)> still_there;
    const char* problem;
  } cases[] = {
      {"folder", [&] { fs::create_directory(p); spit(p / "mine", "x"); },
       [](const fs::path& k) { return slurp(k / "mine") == "x"; }, "is a folder"},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const fs::path& k) { return fs::is_fifo(k); }, "is a pipe"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", p); },
       [](const fs::path& k) { return fs::read_symlink(k) == "/dev/zero"; }, "is not a regular file"},
      {"dangling link", [&] { fs::create_symlink(dir_ / "nowhere", p); },
       [&](const fs::path& k) { return fs::read_symlink(k) == dir_ / "nowhere"; }, "cannot be opened: "},
      {"file over 64 KiB", [&] { spit(p, "{\"name\": \"" + std::string(kMaxSettingsFileBytes, 'a') + "\"}"); },
       [](const fs::path& k) { return fs::file_size(k) == kMaxSettingsFileBytes + 12; }, "is larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    // The previous round left a defaults file at this name, which has to go before the next object
    // can be made there.
    fs::remove_all(p);
    c.make();
    // Opening a pipe that has no writer can block, and /dev/zero never ends. The time limit
    // catches a reader that waits or reads on without a bound.
    const auto started = std::chrono::steady_clock::now();
    const auto r = read_settings_file(p);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.what;
    EXPECT_FALSE(r.first_run) << c.what;
    EXPECT_TRUE(r.problem.starts_with(c.problem)) << c.what << ": " << r.problem;
    ASSERT_FALSE(r.kept_as.empty()) << c.what << ": " << r.keep_error;
    EXPECT_TRUE(c.still_there(r.kept_as)) << c.what;
    EXPECT_EQ(slurp(p), kDefaultFile) << c.what;
    fs::remove_all(r.kept_as);
  }
  // A file of exactly the limit is still read.
  const std::string padded = "{}" + std::string(kMaxSettingsFileBytes - 2, ' ');
  // Two bytes of object and spaces up to the limit make a valid record, since trailing white space
  // is allowed. The bytes must also still be there afterwards, so it was neither moved nor
  // rewritten.
  spit(p, padded);
  const auto r = read_settings_file(p);
  EXPECT_TRUE(r.problem.empty()) << r.problem;
  EXPECT_EQ(slurp(p), padded);
}

TEST_F(SettingsFile, OnlyTheNewestBrokenCopiesAreKept) {
  const fs::path p = dir_ / "settings.json";
  std::vector<fs::path> kept;
  for (int i = 0; i < 8; ++i) {
    spit(p, "broken " + std::to_string(i));
    // Holds the path of every copy made, including those pruned in later rounds, in the order they
    // were made.
    kept.push_back(read_settings_file(p).kept_as);
  }
  // Exactly the last kKeptBrokenFiles paths must remain. The subtraction needs at least that many
  // rounds, so the loop count has to grow if the constant goes above eight.
  EXPECT_EQ(broken_copies(p), std::vector<fs::path>(kept.end() - kKeptBrokenFiles, kept.end()));
  EXPECT_EQ(slurp(kept.back()), "broken 7");
  // A folder kept aside is never removed.
  fs::create_directory(dir_ / "settings.json.broken-00000000T000000.000000Z");
  spit(p, "broken again");
  (void)read_settings_file(p);
  // Its all-zero stamp sorts as the oldest, so it would be the first to go if folders were pruned
  // like files.
  EXPECT_TRUE(fs::is_directory(dir_ / "settings.json.broken-00000000T000000.000000Z"));
}

TEST_F(SettingsFile, ReadCleansButNeverRewrites) {
  const fs::path p = dir_ / "settings.json";
  const std::string text = R"({"species": "Dog", "name": "  Ann  ", "intervalMin": 1000, "extra": [1]})";
  spit(p, text);
  const auto r = read_settings_file(p);
  EXPECT_FALSE(r.first_run);
  // "Dog" is no allowed species and falls back to "cat", which is the default and so needs no line
  // here.
  Settings want;
  want.name = "Ann";
  want.intervalMin = 240;
  EXPECT_EQ(r.settings, want);
  EXPECT_EQ(slurp(p), text);

  spit(p, R"(["dog", "小黑", 45])");
  const auto a = read_settings_file(p);
  EXPECT_EQ(a.settings.species, "dog");
  EXPECT_EQ(a.settings.name, "小黑");
  EXPECT_EQ(a.settings.intervalMin, 45u);
  EXPECT_EQ(a.settings.breakMin, 3u);
}

TEST_F(SettingsFile, MissingFolderThatCannotBeMadeIsFirstRunWithTheWriteErrorKept) {
  // A plain file stands where the folder should be, so nothing can exist below it. That counts as
  // missing and not as unusable: a first run with defaults in memory, and only the write reports
  // an error.
  spit(dir_ / "plain", "x");
  const auto r = read_settings_file(dir_ / "plain" / "settings.json");
  EXPECT_TRUE(r.first_run);
  EXPECT_EQ(r.settings, Settings{});
  EXPECT_EQ(r.write_error, std::generic_category().message(ENOTDIR));
  EXPECT_TRUE(r.problem.empty());
  EXPECT_EQ(slurp(dir_ / "plain"), "x");
}

TEST_F(SettingsFile, WriteReplacesWholeFileWithModeFromUmask) {
  const fs::path p = dir_ / "new" / "settings.json";
  // Mode 0666 without the bits of 027 is 0640, the value expected below. The mask belongs to the
  // whole process, so it is put back before the first ASSERT can leave the test.
  const mode_t old = ::umask(027);
  const auto w = write_settings_file(p, record_a());
  ::umask(old);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(slurp(p), encode_settings_json(record_a()));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_TRUE(write_settings_file(p, Settings{}));
  EXPECT_EQ(slurp(p), kDefaultFile);
  EXPECT_TRUE(temporaries(p.parent_path()).empty());
}

TEST_F(SettingsFile, WriteFailuresAreSystemMessages) {
  spit(dir_ / "plain", "x");
  const auto under_file = write_settings_file(dir_ / "plain" / "settings.json", Settings{});
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), std::generic_category().message(ENOTDIR));

  // A file cannot be renamed over a folder, so the failure comes at the last step of the write,
  // when the temporary already exists. It must be gone afterwards.
  fs::create_directory(dir_ / "settings.json");
  const auto onto_dir = write_settings_file(dir_ / "settings.json", Settings{});
  ASSERT_FALSE(onto_dir);
  EXPECT_EQ(onto_dir.error(), std::generic_category().message(EISDIR));
  EXPECT_TRUE(temporaries(dir_).empty());
}

// Settings kept with the user's dotfiles: the link stays a link and the file it leads to changes.
TEST_F(SettingsFile, ALinkedFileIsWrittenWhereTheLinkLeads) {
  fs::create_directories(dir_ / "dotfiles");
  fs::create_directories(dir_ / "config");
  const fs::path real = dir_ / "dotfiles" / "nappity.json";
  const fs::path link = dir_ / "config" / "settings.json";
  const fs::path hop = dir_ / "config" / "hop.json";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a relative link", [&] { fs::create_symlink("../dotfiles/nappity.json", link); }},
      {"a link to a link", [&] {
         fs::create_symlink(real, hop);
         fs::create_symlink("hop.json", link);
       }},
  };
  for (const auto& c : cases) {
    spit(real, kDefaultFile);
    c.make();
    // The link's own text is remembered, since a link replaced by one that leads to the same file
    // would pass the other checks.
    const fs::path says = fs::read_symlink(link);
    SettingsStore store(link, read_settings_file(link).settings);
    const auto saved = store.save(record_a(), {});
    ASSERT_TRUE(saved) << c.what << ": " << saved.error();
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    EXPECT_EQ(fs::read_symlink(link), says) << c.what;
    EXPECT_EQ(slurp(real), encode_settings_json(record_a())) << c.what;
    EXPECT_EQ(read_settings_file(link).settings, record_a()) << c.what;
    EXPECT_TRUE(temporaries(dir_ / "dotfiles").empty() && temporaries(dir_ / "config").empty()) << c.what;
    // Removes the link and not the file it leads to. In the first case there is no hop, and
    // removing a missing name is no error.
    fs::remove(link);
    fs::remove(hop);
  }

  // A link to a file not made yet makes it; a loop of links is refused with the system's words.
  fs::remove(real);
  fs::create_symlink(real, link);
  ASSERT_TRUE(write_settings_file(link, record_a()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), encode_settings_json(record_a()));
  fs::remove(link);
  // The link is itself named settings.json, so it points at itself and following it ends in ELOOP.
  fs::create_symlink("settings.json", link);
  const auto loop = write_settings_file(link, record_a());
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), std::generic_category().message(ELOOP));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(temporaries(dir_ / "config").empty());
}

TEST_F(SettingsFile, LeftoverTemporariesOfDeadWritersAreRemoved) {
  // The child exits at once and is then waited for. Until that wait its process id would still be
  // taken, so only afterwards does the id stand for a dead writer.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = ".settings.json." + std::to_string(dead) + ".0123456789abcdef.tmp";
  // The parent of the test process serves as a live writer that is not the test itself.
  const std::string live = ".settings.json." + std::to_string(::getppid()) + ".0123456789abcdef.tmp";
  // Ends like a temporary but has "backup" where the process id and the hex digits belong, so it
  // must be left alone.
  const std::string foreign = ".settings.json.backup.tmp";
  for (const auto& n : {stale, live, foreign}) spit(dir_ / n, "x");

  ASSERT_TRUE(write_settings_file(dir_ / "settings.json", Settings{}));
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_TRUE(fs::exists(dir_ / live));
  EXPECT_TRUE(fs::exists(dir_ / foreign));

  // At start-up no other writer runs: a live pid is a later process that took a dead writer's.
  const std::string ours = ".settings.json." + std::to_string(::getpid()) + ".0123456789abcdef.tmp";
  spit(dir_ / ours, "x");
  (void)read_settings_file(dir_ / "settings.json");
  EXPECT_FALSE(fs::exists(dir_ / live));
  EXPECT_TRUE(fs::exists(dir_ / ours));
  EXPECT_TRUE(fs::exists(dir_ / foreign));
}

// ---------------------------------------------------------------- store

using Store = TempDir;

TEST_F(Store, SaveCleansWritesAnnouncesAndAnswersTheRecordInForce) {
  SettingsStore store(dir_ / "settings.json", Settings{});
  std::vector<Settings> announced;
  const auto r = store.save(record_b(), [&](const Settings& s) {
    // Collects what the callback receives, to show that it runs once and gets the cleaned record,
    // not the one passed in.
    announced.push_back(s);
    return Status::ok(Unit{});
  });
  ASSERT_TRUE(r) << r.error();
  const Settings clean = sanitize_settings(record_b());
  EXPECT_EQ(r.value().name, "Momo the");
  EXPECT_EQ(r.value(), clean);
  EXPECT_EQ(store.get(), clean);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0], clean);
  EXPECT_EQ(slurp(store.path()), encode_settings_json(clean));
}

TEST_F(Store, FailedAnnounceStillLeavesFileAndMemoryNew) {
  SettingsStore store(dir_ / "settings.json", Settings{});
  // The callback runs after the file and the memory have changed. Its error is returned, but
  // nothing is rolled back, so a failed save does not always mean that the old record is in force.
  const auto r = store.save(record_a(), [](const Settings&) { return Status::fail("no pages"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no pages");
  EXPECT_EQ(store.get(), record_a());
  EXPECT_EQ(slurp(store.path()), encode_settings_json(record_a()));
}

TEST_F(Store, FailedWriteReturnsTheErrorKeepsTheOldRecordAndAnnouncesNothing) {
  // The folder makes the write fail, and the write comes before the change in memory and the
  // announcement, so neither may happen.
  fs::create_directory(dir_ / "settings.json");
  SettingsStore store(dir_ / "settings.json", Settings{});
  bool announced = false;
  const auto r = store.save(record_a(), [&](const Settings&) {
    announced = true;
    return Status::ok(Unit{});
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::generic_category().message(EISDIR));
  EXPECT_FALSE(announced);
  EXPECT_EQ(store.get(), Settings{});
}

TEST_F(Store, ConcurrentSavesNeverInterleaveAndGetSeesWholeRecords) {
  SettingsStore store(dir_ / "settings.json", Settings{});
  // The store hands out cleaned records, so what the reader sees has to be compared with the
  // cleaned forms.
  const Settings a = sanitize_settings(record_a());
  const Settings b = sanitize_settings(record_b());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};

  std::thread reader([&] {
    while (!done) {
      const Settings s = store.get();
      // The defaults are allowed because the reader may look before the first save is done.
      if (!(s == a || s == b || s == Settings{})) ++torn;
      ++reads;
    }
  });
  const auto saver = [&](const Settings& s) {
    // The null callback means there is nobody to announce to. ASSERT inside the lambda ends only
    // this thread's loop.
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(store.save(s, nullptr));
  };
  std::thread ta(saver, record_a());
  std::thread tb(saver, record_b());
  ta.join();
  tb.join();
  // Set only after both savers have finished, so the reader runs alongside them to the end.
  done = true;
  reader.join();

  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
  const std::string file = slurp(store.path());
  EXPECT_TRUE(file == encode_settings_json(a) || file == encode_settings_json(b));
  // Memory and file must agree on which save came last. They could differ if two saves wrote in
  // one order and updated the memory in the other.
  EXPECT_EQ(file, encode_settings_json(store.get()));
  EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(Store, KilledWriterLeavesACompleteRecord) {
  const fs::path p = dir_ / "settings.json";
  ASSERT_TRUE(write_settings_file(p, Settings{}));
  const Settings a = sanitize_settings(record_a());
  const Settings b = sanitize_settings(record_b());
  std::mt19937 rng(12345);
  // Up to four milliseconds, so that the kills fall at many different points, from before the
  // first save to the middle of a later one.
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int caught_in_flight = 0;

  for (int kill_no = 0; kill_no < 200; ++kill_no) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore store(p, Settings{});
      // Loops without an end, so the child never returns into the test framework and can leave
      // only by being killed.
      for (int i = 0;; ++i) (void)store.save(i % 2 ? a : b, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves that the child was still running when the signal came and had not crashed or exited
    // by itself in a way that would hide a fault.
    ASSERT_TRUE(WIFSIGNALED(status));

    // Decodes the bytes directly. read_settings_file would move a broken record aside, write the
    // defaults and clear leftovers, and so wipe out what the test looks for.
    const auto r = decode_settings_json(slurp(p));
    ASSERT_TRUE(r) << "after kill " << kill_no << ": " << r.error();
    const Settings& s = r.value();
    ASSERT_TRUE(s == a || s == b || s == Settings{}) << "after kill " << kill_no;
    const auto left = temporaries(dir_);
    // One unfinished temporary is what a kill may leave. More would mean that later saves do not
    // clear away those of dead writers.
    ASSERT_LE(left.size(), 1u) << "after kill " << kill_no;
    caught_in_flight += static_cast<int>(left.size());
  }
  // How many kills land inside a write depends on timing, so the count is printed and not checked.
  std::printf("killed 200 writers, %d of them mid-write\n", caught_in_flight);
}

// default_settings.json is the defaults' file form; the pages' defaults are checked against the
// same file (web/src/shell/defaults.test.ts), so the two sides cannot drift apart.
#endif

TEST(Encode, DefaultsMatchTheSharedDefaultsFile) {
  const std::string shared = slurp(NAPPITY_DEFAULT_SETTINGS_FILE);
  // A wrong path reads as an empty string, and stopping here with the path gives a clearer failure
  // than a comparison with nothing.
  ASSERT_FALSE(shared.empty()) << NAPPITY_DEFAULT_SETTINGS_FILE;
  EXPECT_EQ(encode_settings_json(Settings{}), shared);
}

}  // namespace
