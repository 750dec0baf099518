#include "settings/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace nappity {

namespace {

// Walks the parser's events (the parser itself keeps an explicit stack, not the call stack) and
// stops at the first level beyond the limit or the first repeated key.
class Checker {
 public:
  using json = nlohmann::json;

  explicit Checker(std::size_t max_depth) : max_depth_(max_depth) {}

  std::string error;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (!levels_.back().keys.insert(k).second) return fail("duplicate key \"" + k + "\"");
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (e.id == 406)
      error = "number out of range at byte " + std::to_string(position);
    else
      error = "not valid JSON at byte " + std::to_string(position);
    return false;
  }

 private:
  struct Level {
    std::set<std::string> keys;  // empty for an array
  };

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  bool open(bool) {
    if (levels_.size() >= max_depth_) return fail("nested deeper than " + std::to_string(max_depth_) + " levels");
    levels_.emplace_back();
    return true;
  }
  bool close() {
    levels_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  std::vector<Level> levels_;
};

}  // namespace

Result<nlohmann::ordered_json> parse_strict_json(std::string_view text, std::size_t max_depth) {
  using R = Result<nlohmann::ordered_json>;
  // JSON never holds a raw NUL; refusing it spares asking how the parser's input ends.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return R::fail("NUL byte at byte " + std::to_string(nul));
  Checker checker(max_depth);
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &checker, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false))
      return R::fail(checker.error.empty() ? "not valid JSON" : checker.error);
    // Checked: within the depth limit, so building, copying and freeing stay shallow.
    return R::ok(nlohmann::ordered_json::parse(text.begin(), text.end()));
  } catch (const std::exception& e) {
    return R::fail(std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace nappity
