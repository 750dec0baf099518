/*
 * Finds embedded page files by path, unpacks them and builds the security policy that goes with
 * each. The results of all and find point into the build-time table and stay valid for the whole
 * run, while decompress makes a new copy at each call.
 */
#include "pageset/pageset.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "config/config.hpp"
#include "pageset/pageset_table.hpp"

namespace nappity::pageset {

std::span<const PageFile> all() { return {detail::kFiles, detail::kFileCount}; }

const PageFile* find(std::string_view path) {
  const auto files = all();
  auto it = std::find_if(files.begin(), files.end(), [&](const PageFile& f) { return f.path == path; });
  return it == files.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const PageFile& file) {
  std::string out(file.size, '\0');
  size_t size = out.size();
  const auto rc = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                          reinterpret_cast<uint8_t*>(out.data()));
  // The size is compared as well, because a stream that decodes well but falls short would leave
  // zero bytes at the end of `out`.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
  return out;
}

// `shell_script_sources` is appended as it stands, so it must already be quoted and separated by
// spaces.
std::string content_security_policy(const PageFile& file, std::string_view shell_script_sources) {
  std::string policy{config::app_config().content_security_policy};
  if (file.script_hashes.empty() && shell_script_sources.empty()) return policy;
  // Without its own directive, scripts fall back to default-src 'self'; the
  // extension keeps that and adds the permitted inline scripts.
  policy += "; script-src 'self'";
  for (auto h : file.script_hashes) {
    policy += ' ';
    policy += h;
  }
  if (!shell_script_sources.empty()) {
    policy += ' ';
    policy += shell_script_sources;
  }
  return policy;
}

}  // namespace nappity::pageset
