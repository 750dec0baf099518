/*
 * Picks the interface language from the locale variables, then looks up and fills in the native
 * texts. language_from sees the environment only through the reader it is given, so a test can
 * supply its own. ui_language passes it the real environment once and keeps the answer, so later
 * changes to the variables have no effect.
 */
#include "i18n/i18n.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace nappity::i18n {

namespace {

// Keeps what stands before the first separator, in lower case: "zh_TW.UTF-8" gives "zh", while
// "zhx_XX" gives "zhx" and so no language. Without a separator `end` is npos and the whole name is
// taken.
std::optional<Language> of_locale(std::string_view name) {
  const auto end = name.find_first_of("_.@-");
  std::string primary(name.substr(0, end));
  for (auto& c : primary) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (primary == "zh") return Language::traditional_chinese;
  if (primary == "en") return Language::english;
  return std::nullopt;
}

}  // namespace

Language language_from(const EnvReader& env) {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env(variable);
    if (!value || !*value) continue;
    std::string_view list(value);
    // Only LANGUAGE holds a list, but a single locale is a list of one.
    while (!list.empty()) {
      const auto colon = list.find(':');
      if (auto language = of_locale(list.substr(0, colon))) return *language;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    // The first non-empty variable decides even when it names neither language: with LANGUAGE
    // "fr:de", a LANG of "zh_TW.UTF-8" is not looked at.
    return Language::english;
  }
  return Language::english;
}

Language ui_language() {
  static const Language chosen = language_from([](const char* name) { return std::getenv(name); });
  return chosen;
}

std::string_view text(Text key, Language language) {
  const auto& table = language == Language::traditional_chinese ? kTraditionalChinese : kEnglish;
  // The enum's value is the index, so both tables must follow the order of Text.
  return table[static_cast<std::size_t>(key)];
}

std::string format(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> args) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('{', at);
    // With no opening brace `close` becomes npos too, so the one test below ends the loop in both
    // cases and the rest is copied unchanged.
    const auto close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    const auto name = text.substr(open + 1, close - open - 1);
    out.append(text.substr(at, open - at));
    const auto* arg = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == name; });
    // An unknown placeholder stays as it is; the value is never scanned again.
    if (arg != args.end())
      out.append(arg->second);
    else
      out.append(text.substr(open, close - open + 1));
    at = close + 1;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

std::string_view web_language_tag(Language language) {
  return language == Language::traditional_chinese ? "zh-TW" : "en-US";
}

}  // namespace nappity::i18n
