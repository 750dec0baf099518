/*
 * Exercises key parsing, signature verification and the release comment reader, using throwaway
 * key pairs. The suite setup creates one directory, two keys and one file that the fixture tests
 * share; tests alter copies in memory or write files under other names. Several failure cases also
 * compare the error text, so that an input has to be refused by the intended check and not by an
 * earlier one. The release comment table needs no key, since read_release_comment works on plain
 * text.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "update/test_support.hpp"

namespace nappity::update {
namespace {

using testing::base64;
using testing::read_bytes;
using testing::TempDir;
using testing::ThrowawayKey;
using testing::write_text;

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ours_ = new ThrowawayKey(*dir_ / "ours");
    other_ = new ThrowawayKey(*dir_ / "other");
    file_ = *dir_ / "Nappity.AppImage";
    write_text(file_, "#!/bin/sh\necho new version\n");
  }
  static void TearDownTestSuite() {
    // The keys were given paths inside the directory, so they go first.
    delete ours_;
    delete other_;
    delete dir_;
  }

  static PublicKey key(const ThrowawayKey& k) {
    auto parsed = decode_public_key(k.configured());
    // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function returning
    // void.
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value();
  }

  static inline TempDir* dir_ = nullptr;
  static inline ThrowawayKey* ours_ = nullptr;
  static inline ThrowawayKey* other_ = nullptr;
  static inline std::filesystem::path file_;
};

TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
  const auto bytes = read_bytes(file_);
  for (bool legacy : {false, true}) {
    const std::string sig = ours_->sign(file_, legacy);
    // Base64 of "Ed" begins with "RW" and of "ED" with "RU", so the first two characters of the
    // second line show which form was made. Without this check the loop could test one form twice.
    ASSERT_EQ(sig.substr(sig.find('\n') + 1, 2), legacy ? "RW" : "RU") << "tool made the other form";
    auto plain = verify_signature(bytes, sig, key(*ours_));
    ASSERT_TRUE(plain) << (legacy ? "legacy: " : "prehashed: ") << plain.error();
    EXPECT_EQ(plain.value(), "timestamp:1700000000\tfile:nappity") << "the trusted comment is answered as signed";
    // The manifest may carry the signature file base64 encoded as a whole.
    auto encoded = verify_signature(bytes, base64(sig), key(*ours_));
    EXPECT_TRUE(encoded) << encoded.error();
  }
}

TEST_F(Minisign, EmptyFileVerifies) {
  const auto empty = *dir_ / "empty";
  write_text(empty, "");
  // An empty span has length 0 and a null data pointer, and verify_signature hands both on to
  // libsodium.
  EXPECT_TRUE(verify_signature({}, ours_->sign(empty), key(*ours_)));
}

TEST_F(Minisign, RejectsWhatIsNotSignedByTheKey) {
  const auto bytes = read_bytes(file_);
  const std::string sig = ours_->sign(file_);

  auto tampered = bytes;
  // Turns the 'n' of "/bin" into 'o'. The length stays the same, so only the content differs.
  tampered[5] ^= 0x01;
  auto other_key = verify_signature(bytes, other_->sign(file_), key(*ours_));
  auto flipped_file = verify_signature(tampered, sig, key(*ours_));
  auto legacy_flipped = verify_signature(tampered, ours_->sign(file_, true), key(*ours_));
  auto shorter = verify_signature(std::span(bytes).first(bytes.size() - 1), sig, key(*ours_));

  std::string comment_changed = sig;
  const auto at = comment_changed.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  // "timestamp:" is 10 characters long, so this changes the first digit: 1700000000 becomes
  // 2700000000. The file signature still holds, which leaves the change to the global signature.
  comment_changed[at + 10] = '2';
  auto flipped_comment = verify_signature(bytes, comment_changed, key(*ours_));

  // Same key id, another key's signature bytes: the id alone must not vouch for it.
  const std::string theirs = other_->sign(file_);
  std::string forged = sig;
  auto line = [](const std::string& s, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = s.find('\n', start) + 1;
    return std::pair(start, s.find('\n', start) - start);
  };
  {
    const auto [ours_at, ours_len] = line(sig, 1);
    const auto [their_at, their_len] = line(theirs, 1);
    // Our "ED" and key id, then the other key's 64 signature bytes.
    std::vector<unsigned char> a(74), b(74);
    std::size_t la = 0, lb = 0;
    ASSERT_EQ(sodium_base642bin(a.data(), a.size(), sig.data() + ours_at, ours_len, nullptr, &la, nullptr,
                                sodium_base64_VARIANT_ORIGINAL), 0);
    ASSERT_EQ(sodium_base642bin(b.data(), b.size(), theirs.data() + their_at, their_len, nullptr, &lb, nullptr,
                                sodium_base64_VARIANT_ORIGINAL), 0);
    // Offset 10 skips the 2 algorithm bytes and 8 id bytes, which stay ours. The key id comparison
    // therefore passes and the Ed25519 check has to refuse.
    std::copy(b.begin() + 10, b.end(), a.begin() + 10);
    forged.replace(ours_at, ours_len, base64(std::string(a.begin(), a.end())));
  }
  auto forged_sig = verify_signature(bytes, forged, key(*ours_));

  // Each row refers to a result computed above, and the error text shows which check refused it:
  // key id, file signature or global signature.
  const struct {
    const char* name;
    const Expected<std::string>& result;
    const char* error;
  } cases[] = {
      {"another key", other_key, "another key"},
      {"flipped byte in the file", flipped_file, "does not match the file"},
      {"flipped byte, legacy form", legacy_flipped, "does not match the file"},
      {"file one byte short", shorter, "does not match the file"},
      {"changed trusted comment", flipped_comment, "trusted comment"},
      {"other key's bytes under our key id", forged_sig, "does not match the file"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_NE(c.result.error().find(c.error), std::string::npos) << c.name << ": " << c.result.error();
  }
}

TEST_F(Minisign, UndecodableSignaturesAreErrors) {
  const auto bytes = read_bytes(file_);
  const std::string sig = ours_->sign(file_);
  const auto first_nl = sig.find('\n');
  // The search starts just before the final line feed, so it finds the end of the third line and
  // the fourth is dropped.
  const std::string lines_only = sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1);  // no global signature
  // The rows fail at different steps: "%%%%" is not base64, the text without its first line
  // contains line feeds that the decoder refuses, and "RWQ=" decodes to 2 bytes instead of 74. The
  // last row decodes well but holds one line instead of four.
  const std::vector<std::string> bad_signatures{"",
                                                "not a signature",
                                                "%%%%",
                                                sig.substr(first_nl + 1),
                                                lines_only,
                                                "untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n",
                                                base64("untrusted comment: only one line\n")};
  for (const auto& bad : bad_signatures) {
    const auto r = verify_signature(bytes, bad, key(*ours_));
    EXPECT_FALSE(r) << bad;
  }
}

TEST_F(Minisign, TheReleaseScriptSignsFileAndVersionIntoTheTrustedComment) {
  const auto image = *dir_ / "Nappity-1.2.3-x86_64.AppImage";
  write_text(image, "release bytes\n");
  // The signed version has "-rc.1" while the file name has not, which shows that the version is
  // read from the comment and not from the name.
  const auto comment = verify_signature(read_bytes(image), ours_->sign_release(image, "1.2.3-rc.1"), key(*ours_));
  ASSERT_TRUE(comment) << comment.error();
  const auto release = read_release_comment(comment.value());
  ASSERT_TRUE(release) << comment.value() << ": " << release.error();
  EXPECT_EQ(release.value().file, "Nappity-1.2.3-x86_64.AppImage");
  EXPECT_EQ(release.value().version_text, "1.2.3-rc.1");
  EXPECT_EQ(compare_versions(release.value().version, parse_version("1.2.3-rc.1").value()), 0);
}

TEST(ReleaseComment, FieldsAreReadOrRefused) {
  // Fields are split at tabs and then at their first colon, so a file name may hold further
  // colons. With spaces instead of tabs the whole text is one timestamp field. A row lacking both
  // values expects the file error, because the file is checked first.
  const struct {
    const char* comment;
    const char* file;     // nullptr: refused
    const char* version;  // the version read, or a part of the error
  } cases[] = {
      {"timestamp:1\tfile:N.AppImage\tversion:1.0.0", "N.AppImage", "1.0.0"},
      {"version:2.0.0+build.5\tfile:N.AppImage", "N.AppImage", "2.0.0+build.5"},
      {"timestamp:1\tfile:N.AppImage\thashed\tversion:1.0.0\tchannel:beta", "N.AppImage", "1.0.0"},
      {"timestamp:1\tfile:with spaces: and colons.AppImage\tversion:1.0.0", "with spaces: and colons.AppImage", "1.0.0"},
      {"timestamp:1700000000\tfile:nappity", nullptr, "names no version"},
      {"timestamp:1700000000\tfile:nappity\thashed", nullptr, "names no version"},
      {"timestamp:1\tversion:1.0.0", nullptr, "names no file"},
      {"timestamp:1\tfile:\tversion:1.0.0", nullptr, "names no file"},
      {"timestamp:1 file:N.AppImage version:1.0.0", nullptr, "names no file"},
      {"file:N.AppImage\tversion:1.0", nullptr, "no valid version"},
      {"file:N.AppImage\tversion:", nullptr, "no valid version"},
      {"file:N.AppImage\tversion:1.0.0\tversion:9.0.0", nullptr, "version twice"},
      {"file:A.AppImage\tfile:B.AppImage\tversion:1.0.0", nullptr, "file twice"},
      {"", nullptr, "names no file"},
  };
  for (const auto& c : cases) {
    const auto r = read_release_comment(c.comment);
    if (c.file) {
      ASSERT_TRUE(r) << c.comment << ": " << r.error();
      EXPECT_EQ(r.value().file, c.file) << c.comment;
      EXPECT_EQ(r.value().version_text, c.version) << c.comment;
    } else {
      ASSERT_FALSE(r) << c.comment;
      EXPECT_NE(r.error().find(c.version), std::string::npos) << c.comment << ": " << r.error();
    }
  }
}

TEST_F(Minisign, PublicKeyForms) {
  // The configured key is a whole key file in base64.
  EXPECT_TRUE(decode_public_key(config::app_config().updater.pubkey));
  const std::string file = ours_->public_key_file();
  EXPECT_TRUE(parse_public_key_file(file));
  const std::string key_line = file.substr(file.find('\n') + 1);
  // The rows break the line count or the key length: "AAAA" decodes to 3 bytes instead of 42, and
  // an extra line makes three instead of two.
  const std::vector<std::string> bad_files{"", key_line, "untrusted comment: x\n", "untrusted comment: x\nAAAA\n",
                                           file + "extra line\n"};
  for (const auto& bad : bad_files) {
    EXPECT_FALSE(parse_public_key_file(bad)) << bad;
  }
  EXPECT_FALSE(decode_public_key(file)) << "the raw file is not the configured form";
  // A key whose algorithm bytes are not "Ed".
  std::string raw(42, '\x01');
  // The 42 bytes pass the length check, so the mark is what fails: "ED" marks a prehashed
  // signature, while a key must say "Ed".
  raw[0] = 'E';
  raw[1] = 'D';
  const auto wrong_alg = parse_public_key_file("untrusted comment: x\n" + base64(raw) + "\n");
  ASSERT_FALSE(wrong_alg);
  EXPECT_NE(wrong_alg.error().find("not an Ed25519 key"), std::string::npos);
}

}  // namespace
}  // namespace nappity::update
