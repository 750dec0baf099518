#pragma once
// The page files carried inside the program, Brotli-compressed at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nappity::pageset {

struct PageFile {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::string_view content_type;
  std::span<const unsigned char> brotli;
  std::size_t size;  // bytes once decompressed
  // 'sha256-…' sources of the page's inline scripts, computed at build time.
  std::span<const std::string_view> script_hashes;
};

std::span<const PageFile> all();

// Exact absolute path; anything else (relative, with a query, unknown) is not found.
const PageFile* find(std::string_view path);

// The original bytes, or nothing when the stream is damaged.
std::optional<std::string> decompress(const PageFile& file);

// The policy for one response: the fixed policy, with the page's inline-script
// hashes and the shell's own additions in the script directive.
std::string content_security_policy(const PageFile& file, std::string_view shell_script_sources = {});

}  // namespace nappity::pageset
