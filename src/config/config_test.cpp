/*
 * Pins the compiled-in configuration to literal values: the overlay window's size and flags, the
 * permitted labels, the form of the updater's address and key, and the content security policy. A
 * wanted change to one of these values needs the same change here. The tests only read the shared
 * constant, so their order does not matter.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sodium.h>
#endif

#include <string>
#include <vector>

using nappity::config::app_config;

TEST(Config, PetWindowIsHiddenTransparentOverlay) {
  const auto& w = app_config().pet_window;
  EXPECT_EQ(w.label, "pet");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.focus);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.skip_taskbar);
}

TEST(Config, OnlyPetAndSettingsArePermitted) {
  using nappity::config::label_is_permitted;
  EXPECT_TRUE(label_is_permitted("pet"));
  EXPECT_TRUE(label_is_permitted("settings"));
  for (const char* other : {"", "Pet", "settings2", "float", "main"}) EXPECT_FALSE(label_is_permitted(other)) << other;
}

TEST(Config, UpdaterEndpointIsHttpsManifest) {
  const auto& u = app_config().updater;
  const std::string e{u.endpoints[0]};
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // starts-with test.
  EXPECT_EQ(e.rfind("https://", 0), 0u);
  EXPECT_TRUE(e.ends_with("latest.json"));
}

#ifndef _WIN32
// The same text in every build; the Windows one has no libsodium to decode it with.
// The key must be a whole Minisign public key file: comment line, key line of
// "Ed" + 8-byte id + 32-byte key, each line ending in a line feed.
TEST(Config, PubkeyIsBase64MinisignFile) {
  ASSERT_EQ(sodium_init() >= 0, true);
  const auto& b64 = app_config().updater.pubkey;
  EXPECT_EQ(b64.size(), 152u);
  // 152 base64 characters are 38 groups of four and decode to at most 114 bytes, so a buffer of
  // the encoded size is large enough.
  std::vector<unsigned char> raw(b64.size());
  size_t len = 0;
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  std::string text(raw.begin(), raw.begin() + static_cast<long>(len));
  ASSERT_EQ(text.rfind("untrusted comment: ", 0), 0u);
  ASSERT_TRUE(text.ends_with("\n"));
  const auto nl = text.find('\n');
  // Takes what lies between the first line feed and the final one, without either. A further line
  // would leave a line feed inside, and the decoder, given no characters to ignore, would refuse
  // it.
  const std::string key_line = text.substr(nl + 1, text.size() - nl - 2);
  std::vector<unsigned char> key(64);
  size_t klen = 0;
  ASSERT_EQ(sodium_base642bin(key.data(), key.size(), key_line.data(), key_line.size(), nullptr, &klen, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  // 2 bytes of "Ed", 8 of id and 32 of key.
  EXPECT_EQ(klen, 42u);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
}
#endif

TEST(Config, PolicyIsTheFixedOne) {
  EXPECT_EQ(app_config().content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
}
