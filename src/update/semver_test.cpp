/*
 * Checks the version parser and the ordering through their public functions alone. Text that must
 * be refused and text that must be accepted are tried as lists, and the ordering is tested on one
 * ascending list plus pairs that differ in build metadata.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nappity::update::compare_versions;
using nappity::update::parse_version;

namespace {

int cmp(const std::string& a, const std::string& b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  EXPECT_TRUE(x) << a;
  EXPECT_TRUE(y) << b;
  // 99 keeps value() from being called on an error; the expectations above have already failed the
  // test by then.
  if (!x || !y) return 99;
  return compare_versions(x.value(), y.value());
}

}  // namespace

TEST(Semver, MalformedVersionsAreErrors) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.03",
                           "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01", "1.2.3-a_b", "1.2.3+a..b", "1.2.3+a b",
                           "-1.2.3", "1.2.x", "18446744073709551616.0.0", "1.2.3-é"}) {
    const auto v = parse_version(text);
    EXPECT_FALSE(v) << '"' << text << '"';
    if (!v) {
      // The message must quote the refused text; for the empty text this holds trivially, as find
      // then answers 0.
      EXPECT_NE(v.error().find(text), std::string::npos) << v.error();
    }
  }
}

TEST(Semver, WellFormedVersionsParse) {
  // Leading zeros are refused only in purely numeric pre-release identifiers, so "0a" and the
  // build metadata "001" pass.
  for (const char* text : {"0.0.0", "0.2.0", "1.2.3-0", "1.2.3-alpha-1", "1.2.3-0a", "1.2.3+001", "1.2.3-rc.1+build.5",
                           "18446744073709551615.0.0", "1.0.0-x.7.z.92"}) {
    EXPECT_TRUE(parse_version(text)) << text;
  }
}

// Each entry ranks strictly below the next.
TEST(Semver, PrecedenceFollowsTheOrderOfReleases) {
  const std::vector<std::string> ordered{
      "0.2.0",           "0.2.1",        "0.10.0",         "1.0.0-0",      "1.0.0-2",        "1.0.0-11",
      "1.0.0-alpha",     "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",   "1.0.0-beta.11",
      "1.0.0-rc.1",      "1.0.0",        "2.0.0",          "2.1.0",        "2.1.1",          "10.0.0",
      "18446744073709551615.0.0"};
  const auto& list = ordered;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    // Each neighbouring pair is compared both ways round, so an ordering that answers the same
    // sign for both fails.
    EXPECT_LT(cmp(list[i], list[i + 1]), 0) << list[i] << " < " << list[i + 1];
    EXPECT_GT(cmp(list[i + 1], list[i]), 0) << list[i + 1] << " > " << list[i];
  }
}

TEST(Semver, BuildMetadataHasNoSayInPrecedence) {
  EXPECT_EQ(cmp("1.0.0+a", "1.0.0+b"), 0);
  EXPECT_EQ(cmp("1.0.0-rc.1+x", "1.0.0-rc.1"), 0);
  EXPECT_LT(cmp("1.0.0-rc.1+zzz", "1.0.0"), 0);
  // Long numeric pre-release identifiers compare as numbers, not as text.
  EXPECT_LT(cmp("1.0.0-9", "1.0.0-100000000000000000000000"), 0);
}
