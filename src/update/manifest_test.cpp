/*
 * Checks manifest reading, the date-time check and the filling of endpoints against tables of
 * inputs, without files or network. Where a platform is needed it is kLinux, so the expected
 * entries and values follow from its three fields. Each row puts its name or input into the
 * failure message, which is how a failing row is found.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

using nappity::update::fill_endpoint;
using nappity::update::is_rfc3339_date_time;
using nappity::update::Platform;
using nappity::update::read_manifest;

namespace {

// Makes read_manifest look for "linux-x86_64-appimage" first and "linux-x86_64" second.
const Platform kLinux{"linux", "x86_64", "appimage"};

// Each row sets either url or error and leaves the other nullptr. url decides which branch runs,
// so a row with neither would hand a null pointer to find.
struct Case {
  const char* name;
  const char* json;
  const char* url;    // expected url, or nullptr for an error
  const char* error;  // part of the expected error text
};

}  // namespace

TEST(Manifest, PicksThisPlatformsDownloadOrFailsClearly) {
  // read_manifest stops at the first fault, so a row has to be valid up to the one it is about.
  // The row with only a version lacks both url and signature, and expects the url to be named
  // because that is read first. In the first row the plain entry is written before the kind entry,
  // which shows that the order in the JSON does not matter.
  const Case cases[] = {
      {"kind entry first",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"s1"},
           "linux-x86_64-appimage":{"url":"https://h/kind","signature":"s2"}}})",
       "https://h/kind", nullptr},
      {"plain entry second",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"s"},
           "windows-x86_64":{"url":"https://h/win","signature":"s"}}})",
       "https://h/plain", nullptr},
      {"top-level url", R"({"version":"1.0.0","url":"https://h/top","signature":"s","notes":"n"})", "https://h/top",
       nullptr},
      {"platforms win over top level",
       R"({"version":"1.0.0","url":"https://h/top","signature":"s",
           "platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"s"}}})",
       "https://h/plain", nullptr},
      {"other platforms only",
       R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"},
           "linux-aarch64":{"url":"https://h/a","signature":"s"}}})",
       nullptr, "no entry for platform \"linux-x86_64-appimage\" or \"linux-x86_64\""},
      {"other kind only",
       R"({"version":"1.0.0","platforms":{"linux-x86_64-deb":{"url":"https://h/d","signature":"s"}}})", nullptr,
       "no entry for platform"},
      {"neither platforms nor url", R"({"version":"1.0.0"})", nullptr, "has no string \"url\""},
      {"platforms not an object", R"({"version":"1.0.0","platforms":[]})", nullptr, "\"platforms\" is not an object"},
      {"entry not an object", R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://h/x"}})", nullptr,
       "\"linux-x86_64\" is not an object"},
      {"entry without signature", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/x"}}})",
       nullptr, "has no string \"signature\""},
      {"url not a string", R"({"version":"1.0.0","url":5,"signature":"s"})", nullptr, "has no string \"url\""},
      {"no version", R"({"url":"https://h/x","signature":"s"})", nullptr, "has no string \"version\""},
      {"bad version", R"({"version":"1.0","url":"https://h/x","signature":"s"})", nullptr, "invalid version \"1.0\""},
      {"good pub_date", R"({"version":"1.0.0","pub_date":"2024-02-29T23:59:60.123+08:00","url":"https://h/x","signature":"s"})",
       "https://h/x", nullptr},
      {"bad pub_date", R"({"version":"1.0.0","pub_date":"2024-02-30T00:00:00Z","url":"https://h/x","signature":"s"})",
       nullptr, "\"pub_date\" is not an RFC 3339 date-time"},
      {"pub_date not a string", R"({"version":"1.0.0","pub_date":0,"url":"https://h/x","signature":"s"})", nullptr,
       "\"pub_date\" is not a string"},
      {"notes not a string", R"({"version":"1.0.0","notes":["a"],"url":"https://h/x","signature":"s"})", nullptr,
       "\"notes\" is not a string"},
      {"not JSON", R"({"version":"1.0.0",)", nullptr, "not valid JSON"},
      {"not an object", R"(["1.0.0"])", nullptr, "not a JSON object"},
  };
  // A wrong outcome ends the whole table through ASSERT, because m then holds no value or no error
  // to look at. A wrong url or text only marks the row, and the others still run.
  for (const auto& c : cases) {
    const auto m = read_manifest(c.json, kLinux);
    if (c.url) {
      ASSERT_TRUE(m) << c.name << ": " << m.error();
      EXPECT_EQ(m.value().url, c.url) << c.name;
    } else {
      ASSERT_FALSE(m) << c.name;
      EXPECT_NE(m.error().find(c.error), std::string::npos) << c.name << ": " << m.error();
    }
  }
}

TEST(Manifest, KeepsTheFieldsItRead) {
  const auto m = read_manifest(
      R"({"version":"1.2.3-rc.1","notes":"修正","pub_date":"2024-05-01T12:30:00Z","url":"https://h/x","signature":"sig"})",
      kLinux);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m.value().version_text, "1.2.3-rc.1");
  // The part after the hyphen is split at the dots, and "1" stays a string.
  EXPECT_EQ(m.value().version.pre_release, (std::vector<std::string>{"rc", "1"}));
  // Text beyond ASCII has to come through unchanged. An absent field would compare unequal here,
  // as an empty optional equals no string.
  EXPECT_EQ(m.value().notes, "修正");
  EXPECT_EQ(m.value().pub_date, "2024-05-01T12:30:00Z");
  EXPECT_EQ(m.value().signature, "sig");
}

TEST(Manifest, Rfc3339DateTimes) {
  // The accepted edges: small t and z, a leap day in 2000 (divisible by 400), second 60, a
  // fraction of nine digits, and 23:59, the largest offset.
  for (const char* good : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-05-01T12:30:00.5+08:00",
                           "2000-02-29T00:00:00-00:00", "1999-12-31T23:59:60Z", "2024-01-31T00:00:00.000000001+23:59"})
    EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
  // Near misses, mostly with one fault each: "2024-05-01T12:30:00" has all 19 characters but no
  // zone, 1900 is no leap year, ".Z" is a fraction without digits, and "24-05-01" meets a hyphen
  // where the third digit of the year should be.
  for (const char* bad : {"", "2024-05-01", "2024-05-01T12:30Z", "2024-05-01 12:30:00Z", "2024-05-01T12:30:00",
                          "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:30:61Z",
                          "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0800", "2024-05-01T12:30:00+24:00",
                          "2024-05-01T12:30:00Zjunk", "24-05-01T12:30:00Z", "2024-5-01T12:30:00Z"})
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
}

TEST(Manifest, EndpointPlaceholdersPlainAndEncoded) {
  // The third row mixes the plain form with both spellings of the encoded one, "%7B" and "%7b". In
  // the last, an unknown name and a placeholder short of one closing brace stay as they are.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://u.example/desktop/latest.json", "https://u.example/desktop/latest.json"},
      {"https://u.example/{{target}}/{{arch}}/{{current_version}}/latest.json",
       "https://u.example/linux/x86_64/0.2.0/latest.json"},
      {"https://u.example/latest.json?k={{bundle_type}}&t=%7B%7Btarget%7D%7D&a=%7b%7barch%7d%7d",
       "https://u.example/latest.json?k=appimage&t=linux&a=x86_64"},
      {"https://u.example/{{unknown}}/{{target}/latest.json", "https://u.example/{{unknown}}/{{target}/latest.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_endpoint(c.in, "0.2.0", kLinux), c.out) << c.in;
  // A value is URL-encoded wherever it lands.
  EXPECT_EQ(fill_endpoint("https://u/{{current_version}}", "1.0.0+b/1", kLinux), "https://u/1.0.0%2Bb%2F1");
}
