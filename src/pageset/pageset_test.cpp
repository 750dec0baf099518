/*
 * Checks the embedded page set against the web build's output directory and against the rules for
 * looking pages up and sending them. The first test compares names and bytes with the files on
 * disk; the others cover file roles, exact paths, script policy, page heads and a damaged stream.
 * Tests that need a page's text go through find and then decompress. The inline script's hash is
 * computed again here with libsodium, so it does not depend on the value stored by the build.
 */
#include "pageset/pageset.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace nappity;

namespace {

// Binary mode keeps line ends as they are, which a byte-for-byte comparison needs. A file that
// cannot be opened reads as empty.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256_b64(const std::string& s) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  // The 32-byte digest becomes 44 characters and a terminating zero, which fits. The padded
  // standard alphabet is what the expected hash source is written in.
  char b[64];
  sodium_bin2base64(b, sizeof b, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return b;
}

}  // namespace

TEST(PageSet, EveryBuiltFileRoundTripsByteForByte) {
  const fs::path dist = NAPPITY_WEB_DIST;
  std::set<std::string> on_disk;
  // Builds the same form as PageFile::path: a leading slash, then the path below `dist` with
  // forward slashes on any platform.
  for (const auto& e : fs::recursive_directory_iterator(dist))
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), dist).generic_string());
  std::set<std::string> embedded;
  for (const auto& f : pageset::all()) {
    embedded.insert(std::string(f.path));
    auto bytes = pageset::decompress(f);
    ASSERT_TRUE(bytes) << f.path;
    // The leading slash has to go before joining: `dist / "/index.html"` would drop `dist` and
    // point at the root of the file system.
    EXPECT_EQ(*bytes, read_all(dist / std::string(f.path).substr(1))) << f.path;
    // Images are compressed already and may grow a little when packed again, so a file of 1000
    // bytes may take up to 1015.
    EXPECT_LT(f.brotli.size(), f.size + 16) << f.path;
  }
  // Comparing whole sets catches both a built file that was not embedded and an embedded one that
  // the build no longer produces.
  EXPECT_EQ(embedded, on_disk);
}

// The pages refer to each other by these roles; the hashed names follow the build.
TEST(PageSet, HoldsTheThirtyOneFilesByRole) {
  std::map<std::string, int> roles;
  // Strips the build's hash, so that "/assets/chart-Ab3_x-9Z.js" counts as "chart.js". A name that
  // does not fit is counted under its full path and shows up as an unexpected role.
  const std::regex hashed(R"(/assets/([a-z]+)-[A-Za-z0-9_-]{8}\.(js|css))");
  for (const auto& f : pageset::all()) {
    std::smatch m;
    const std::string p{f.path};
    if (std::regex_match(p, m, hashed))
      roles[m[1].str() + "." + m[2].str()]++;
    else
      roles[p]++;
  }
  // Thirty roles, one of them held by two files, make 31.
  const std::map<std::string, int> expected = {
      {"/index.html", 1}, {"/settings.html", 1}, {"/mobile.html", 1}, {"/float.html", 1},
      {"index.js", 2},  // overlay page and the autostart switch
      {"settings.js", 1}, {"mobile.js", 1}, {"float.js", 1}, {"dismiss.js", 1}, {"platform.js", 1},
      {"sound.js", 1}, {"due.js", 1}, {"android.js", 1}, {"core.js", 1}, {"event.js", 1},
      {"history.js", 1}, {"chart.js", 1}, {"chart.css", 1},
      {"index.css", 1}, {"settings.css", 1}, {"mobile.css", 1}, {"float.css", 1},
      {"/pets/cat.webp", 1}, {"/pets/dog.webp", 1},
      {"/icons/apple-touch-icon.png", 1}, {"/icons/icon-192.png", 1}, {"/icons/icon-512.png", 1},
      {"/icons/maskable-512.png", 1}, {"/sw.js", 1}, {"/manifest.webmanifest", 1},
  };
  EXPECT_EQ(roles, expected);
  EXPECT_EQ(pageset::all().size(), 31u);
}

TEST(PageSet, OnlyExactAbsolutePathsAreFound) {
  ASSERT_NE(pageset::find("/index.html"), nullptr);
  EXPECT_EQ(pageset::find("/index.html")->content_type, "text/html; charset=utf-8");
  // The lookup does no clean-up of its own: letter case, a query, a doubled or trailing slash and
  // ".." each make a path unknown.
  for (const char* p : {"", "/", "index.html", "/index.html?x=1", "/INDEX.HTML", "/../index.html", "//index.html",
                        "/assets/", "/assets", "/src/pages/index.ts", "/settings.json", "/index.html/"})
    EXPECT_EQ(pageset::find(p), nullptr) << p;
}

TEST(PageSet, IndexPolicyCarriesTheHashOfItsInlineScript) {
  // sodium_init answers 1 when the library is already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  const auto* index = pageset::find("/index.html");
  ASSERT_NE(index, nullptr);
  const std::string html = *pageset::decompress(*index);
  std::smatch m;
  // `[\s\S]` also crosses line ends, and the lazy repeat stops at the first closing tag. Script
  // tags with attributes do not match. `m` keeps iterators into `html`, which is why the page is
  // held in a named string.
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<script>([\s\S]*?)</script>)")));
  // A browser hashes exactly the text between the tags, white space included, so the match is not
  // trimmed.
  const std::string expected = "'sha256-" + sha256_b64(m[1].str()) + "'";
  ASSERT_EQ(index->script_hashes.size(), 1u);
  EXPECT_EQ(index->script_hashes[0], expected);
  EXPECT_EQ(pageset::content_security_policy(*index),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' " +
                expected);
  for (const char* page : {"/settings.html", "/mobile.html", "/float.html"}) {
    const auto* f = pageset::find(page);
    ASSERT_NE(f, nullptr) << page;
    EXPECT_TRUE(f->script_hashes.empty()) << page;
    EXPECT_EQ(pageset::content_security_policy(*f),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  }
  // A source from the shell is enough to open the script directive, even on a page with no hashes
  // of its own.
  EXPECT_EQ(pageset::content_security_policy(*pageset::find("/settings.html"), "'sha256-abc='"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' "
            "'sha256-abc='");
}

// The phone pages and the settings page (which phones also open) share one manifest and theme colour.
TEST(PageSet, PagesDeclareTitleAndPhoneManifest) {
  struct Page {
    const char* path;
    const char* title;
    bool phone;
  };
  // The settings page's title is filled from the text catalog in the page's language.
  for (const Page& p : {Page{"/index.html", "<title>Nappity</title>", false},
                        Page{"/settings.html", "<title data-i18n=\"window.settings\"></title>", true},
                        Page{"/mobile.html", "<title>Nappity</title>", true},
                        Page{"/float.html", "<title>Nappity</title>", false}}) {
    const auto* f = pageset::find(p.path);
    ASSERT_NE(f, nullptr) << p.path;
    const std::string html = *pageset::decompress(*f);
    EXPECT_NE(html.find("<html lang=\"zh-Hant\">"), std::string::npos) << p.path;
    EXPECT_NE(html.find(p.title), std::string::npos) << p.path;
    // Comparing the presence with `phone` tests both ways: the phone pages must have the link and
    // the other two must not.
    EXPECT_EQ(html.find("<link rel=\"manifest\" href=\"/manifest.webmanifest\">") != std::string::npos, p.phone)
        << p.path;
    EXPECT_EQ(html.find("<meta name=\"theme-color\" content=\"#2f7d6d\">") != std::string::npos, p.phone)
        << p.path;
  }
}

TEST(PageSet, DamagedStreamIsReportedNotServed) {
  const auto* f = pageset::find("/index.html");
  ASSERT_NE(f, nullptr);
  // Half a stream lacks its final block, so the decoder cannot report success.
  std::vector<unsigned char> cut(f->brotli.begin(), f->brotli.begin() + static_cast<long>(f->brotli.size() / 2));
  // A copy of the table entry, so the table stays untouched. Its span will point into `cut`, which
  // must live until decompress returns.
  pageset::PageFile damaged = *f;
  damaged.brotli = cut;
  EXPECT_FALSE(pageset::decompress(damaged));
}
