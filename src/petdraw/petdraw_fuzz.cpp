// Feeds arbitrary bytes to the pet_frame decoder: it must refuse cleanly or
// answer a list within the limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "petdraw/display_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto j = nlohmann::ordered_json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr,
                                               false);
  if (j.is_discarded()) return 0;
  auto frame = nappity::petdraw::decode_frame(j);
  if (frame && frame.value().list.ops.size() > nappity::petdraw::kMaxOps) __builtin_trap();
  return 0;
}
