#pragma once
// What the program tells the user when the settings file cannot be read or written.

#include <string_view>

namespace nappity::app::text {

// Tray status line and tooltip while saving fails, before the countdown.
inline constexpr std::string_view kSettingsUnsaved = "設定無法儲存";
// Settings window, once, after an unusable settings file was moved aside; the path follows.
inline constexpr std::string_view kSettingsFileKept = "設定檔無法讀取，已改用預設設定。原本的檔案保留在：";
// The same when the file could not even be moved; the path follows.
inline constexpr std::string_view kSettingsFileNotKept = "設定檔無法讀取，已暫時改用預設設定；原本的檔案沒有動過，仍在：";
// Settings window when the defaults could not be written; the system's reason follows.
inline constexpr std::string_view kSettingsNotWritable = "設定無法寫入，這次的變更不會保留。原因：";

}  // namespace nappity::app::text
