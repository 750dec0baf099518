/*
 * Decodes Minisign public keys, verifies detached signatures against them, and reads the file name
 * and version out of a signed comment. Key and signature text both go through split_lines and a
 * strict base64 decoder, after which fixed byte offsets pick out the algorithm mark, key id and
 * payload. A caller decodes the key first, passes it to verify_signature, and hands the comment it
 * gets back to read_release_comment, which checks no signature itself. Malformed input comes back
 * as a failed Expected with a message.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace nappity::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix, because the signed text starts right after it.
constexpr std::string_view kTrusted = "trusted comment: ";

// No characters are ignored and no end pointer is passed, so a space, a line feed or missing
// padding makes the whole decode fail. The buffer is sized a little high and then cut to the real
// length: 100 characters give 78 bytes of room for a 74-byte signature.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Lines without their "\n" or "\r\n"; a missing final line feed is tolerated.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Has to come before remove_prefix: npos + 1 wraps to 0, which would drop nothing and loop for
    // ever.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

Expected<PublicKey> parse_public_key_file(std::string_view text) {
  using R = Expected<PublicKey>;
  const auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return R::fail("the public key is not a key file (comment line, key line)");
  const auto raw = base64_decode(lines[1]);
  // 2 algorithm bytes, 8 key id bytes and 32 key bytes make 42, so the copies below stay in range.
  if (!raw || raw->size() != 42) return R::fail("the public key line is not base64 of 42 bytes");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return R::fail("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return R::ok(key);
}

Expected<PublicKey> decode_public_key(std::string_view base64_file) {
  const auto raw = base64_decode(base64_file);
  if (!raw) return Expected<PublicKey>::fail("the public key is not base64");
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
}

Expected<std::string> verify_signature(std::span<const std::uint8_t> file, std::string_view signature,
                                       const PublicKey& key) {
  using R = Expected<std::string>;
  if (!sodium_ready()) return R::fail("the crypto library did not start");

  // Owns the decoded bytes that text, lines and trusted point into, so it must live to the end of
  // the function.
  std::string decoded;
  std::string_view text = signature;
  if (!signature.starts_with(kUntrusted)) {
    const auto raw = base64_decode(signature);
    if (!raw) return R::fail("the signature cannot be decoded: neither signature text nor base64");
    decoded.assign(raw->begin(), raw->end());
    text = decoded;
  }
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return R::fail("the signature cannot be decoded: expected four lines with an untrusted and a trusted comment");

  const auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 74) return R::fail("the signature line is not base64 of 74 bytes");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return R::fail("the signature uses an unknown algorithm");
  // The id follows the 2 algorithm bytes. A match proves nothing by itself; a mismatch gives a
  // clearer error than a failed Ed25519 check would.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return R::fail("the signature was made with another key");
  const std::uint8_t* ed_sig = sig->data() + 10;

  int checked = -1;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(ed_sig, digest.data(), digest.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(ed_sig, file.data(), file.size(), key.key.data());
  }
  if (checked != 0) return R::fail("the signature does not match the file");

  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return R::fail("the global signature line is not base64 of 64 bytes");
  const auto trusted = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this file's signature. A 33-byte comment gives 97 signed bytes.
  std::vector<std::uint8_t> signed_part(ed_sig, ed_sig + crypto_sign_BYTES);
  signed_part.insert(signed_part.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()) != 0)
    return R::fail("the trusted comment's signature does not match");
  return R::ok(std::string(trusted));
}

Expected<ReleaseComment> read_release_comment(std::string_view comment) {
  using R = Expected<ReleaseComment>;
  std::optional<std::string_view> file, version;
  while (true) {
    const auto tab = comment.find('\t');
    const auto field = comment.substr(0, tab);
    const auto colon = field.find(':');
    if (colon != std::string_view::npos) {
      const auto name = field.substr(0, colon);
      std::optional<std::string_view>* slot = name == "file" ? &file : name == "version" ? &version : nullptr;
      if (slot) {
        // A filled slot marks a repeat even when its first value was empty, so neither of two
        // values wins silently.
        if (*slot) return R::fail("the signature's trusted comment names its " + std::string(name) + " twice");
        *slot = field.substr(colon + 1);
      }
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  // An empty name is refused too: url_file_name answers an empty string for an address without a
  // file name, and the two would otherwise match in check_release.
  if (!file || file->empty()) return R::fail("the signature's trusted comment names no file");
  if (!version) return R::fail("the signature's trusted comment names no version");
  auto parsed = parse_version(*version);
  if (!parsed) return R::fail("the signature's trusted comment has no valid version: " + parsed.error());
  return R::ok(ReleaseComment{std::string(*file), parsed.value(), std::string(*version)});
}

}  // namespace nappity::update
