#pragma once
// The language of the native texts (tray, window titles) and of the pages
// inside the shell, chosen once from the desktop's locale.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/catalog_data.hpp"

namespace nappity::i18n {

enum class Language { traditional_chinese, english };

// Reads one environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// LANGUAGE, LC_ALL, LC_MESSAGES, LANG: the first one set and non-empty
// decides. LANGUAGE is a list: its first Chinese or English entry wins.
// Any Chinese locale gives Traditional Chinese; anything else, "C" and
// "POSIX" included, English.
Language language_from(const EnvReader& env);

// The process's language, from its own environment, read on first use.
Language ui_language();

std::string_view text(Text key, Language language);
inline std::string_view text(Text key) { return text(key, ui_language()); }

// `text` with each "{name}" placeholder replaced by its value.
std::string format(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> args);

// The tag the pages see as their preferred language.
std::string_view web_language_tag(Language language);

}  // namespace nappity::i18n
