#include "i18n/i18n.hpp"

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#ifdef NAPPITY_HOLD_FILE
#include <nlohmann/json.hpp>
#endif

namespace nappity::i18n {
namespace {

using Env = std::map<std::string, std::string>;

Language choose(const Env& env) {
  return language_from([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(Language, FollowsTheFirstSetLocaleVariable) {
  const auto zh = Language::traditional_chinese;
  const auto en = Language::english;
  const struct {
    Env env;
    Language expected;
  } cases[] = {
      {{}, en},
      {{{"LANG", "zh_TW.UTF-8"}}, zh},
      {{{"LANG", "zh_CN.UTF-8"}}, zh},
      {{{"LANG", "zh_HK"}}, zh},
      {{{"LANG", "zh"}}, zh},
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "de_DE.UTF-8"}}, en},
      {{{"LANG", "C"}}, en},
      {{{"LANG", "C.UTF-8"}}, en},
      {{{"LANG", "POSIX"}}, en},
      {{{"LANG", "zhx_XX"}}, en},
      // Order: LANGUAGE, LC_ALL, LC_MESSAGES, LANG; an empty one is skipped.
      {{{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, zh},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, en},
      {{{"LC_ALL", ""}, {"LANG", "zh_TW.UTF-8"}}, zh},
      {{{"LANGUAGE", ""}, {"LANG", "zh_TW.UTF-8"}}, zh},
      {{{"LANGUAGE", "en_US:en"}, {"LANG", "zh_TW.UTF-8"}}, en},
      {{{"LANGUAGE", "zh_TW:zh"}, {"LC_ALL", "C"}}, zh},
      // A list: its first Chinese or English entry decides.
      {{{"LANGUAGE", "fr:zh_TW:en"}}, zh},
      {{{"LANGUAGE", "fr::en_GB"}}, en},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "zh_TW.UTF-8"}}, en},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(choose(c.env), c.expected) << shown;
  }
}

TEST(Text, TablesCarryTheCatalogTexts) {
  EXPECT_EQ(text(Text::tray_pause, Language::traditional_chinese), "暫停提醒（專注模式）");
  EXPECT_EQ(text(Text::tray_pause, Language::english), "Pause reminders (focus mode)");
  EXPECT_EQ(text(Text::window_settings, Language::traditional_chinese), "Nappity 設定");
  // Line feeds, curly quotes and a digit right after a multi-byte character survive the escaping.
  EXPECT_EQ(text(Text::card_text, Language::traditional_chinese), "站起來喝口水、看看遠方，\n或離開電腦一下。");
  EXPECT_EQ(text(Text::card_later, Language::traditional_chinese), "稍後再說（5 分鐘）");
  EXPECT_EQ(text(Text::settings_hint_key, Language::english).substr(0, 9), "Hold \u201CI");
}

// The texts that say the hold time take it from the file the page's hold button reads. The
// catalogs are the same on every platform; the native build reads the page sources.
#ifdef NAPPITY_HOLD_FILE
TEST(Text, TheHoldTimeComesFromTheSharedFile) {
  std::ifstream in(NAPPITY_HOLD_FILE);
  ASSERT_TRUE(in) << NAPPITY_HOLD_FILE;
  const auto secs = std::to_string(nlohmann::json::parse(in).at("seconds").get<int>());
  EXPECT_EQ(format(text(Text::settings_hint_key_phone, Language::traditional_chinese), {{"holdSecs", secs}}),
            "長按「我去休息了」" + secs + " 秒，這 " + secs + " 秒本身就是一個停頓。");
  EXPECT_EQ(format(text(Text::card_hold, Language::english), {{"holdSecs", secs}}), "I'm taking a break (hold " + secs + " s)");
}
#endif

TEST(Text, FormatFillsPlaceholdersOnce) {
  EXPECT_EQ(format(text(Text::tray_status, Language::traditional_chinese), {{"time", "--:--"}}), "距離下次休息：--:--");
  EXPECT_EQ(format("Next break: {time}", {{"time", "{time}"}}), "Next break: {time}");
  EXPECT_EQ(format("{a} and {b}", {{"b", "2"}}), "{a} and 2");
  EXPECT_EQ(format("open { only", {}), "open { only");
  EXPECT_EQ(format("", {{"a", "1"}}), "");
}

}  // namespace
}  // namespace nappity::i18n
