#pragma once
// Minisign (Ed25519) public keys and detached signatures.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/result.hpp"
#include "update/semver.hpp"

namespace nappity::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a public key file: an untrusted comment line, then base64 of "Ed", key id and key.
Expected<PublicKey> parse_public_key_file(std::string_view text);

// The configured form: the whole public key file, base64 encoded.
Expected<PublicKey> decode_public_key(std::string_view base64_file);

// Checks a detached signature over the file: the key id, the Ed25519 signature ("Ed" signs the
// file itself, "ED" its BLAKE2b-512 digest) and the global signature over the trusted comment.
// The signature is the signature file's text, or that text base64 encoded as a whole.
// Answers the trusted comment once both signatures hold.
Expected<std::string> verify_signature(std::span<const std::uint8_t> file, std::string_view signature,
                                       const PublicKey& key);

// What the release script signs into the trusted comment: tab-separated "key:value" fields,
// "timestamp:1700000000\tfile:Nappity-1.0.0-x86_64.AppImage\tversion:1.0.0". Other fields (such
// as minisign's own "hashed") are passed over; a missing or repeated file or version is an error.
struct ReleaseComment {
  std::string file;
  Version version;
  std::string version_text;
};
Expected<ReleaseComment> read_release_comment(std::string_view trusted_comment);

}  // namespace nappity::update
