#pragma once
// The program's fixed configuration: compiled in, never read from disk.

#include <array>
#include <string_view>

namespace nappity::config {

// The application id: the bus name, the settings and data folders, the icon's name.
inline constexpr char kAppId[] = "app.nappity.desktop";

struct Identity {
  std::string_view product_name;
  std::string_view version;
};

struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  bool visible;
  bool focus;
  bool resizable;
  bool transparent;
  bool decorations;
  bool always_on_top;
  bool visible_on_all_workspaces;
  bool skip_taskbar;
};

struct UpdaterConfig {
  std::array<std::string_view, 1> endpoints;
  std::string_view pubkey;  // Minisign public key file, base64 as a whole
};

struct AppConfig {
  Identity identity;
  WindowConfig pet_window;
  std::string_view content_security_policy;
  std::array<std::string_view, 2> permitted_labels;
  UpdaterConfig updater;
};

const AppConfig& app_config();

// True when the pages of a window with this label may call the shell.
bool label_is_permitted(std::string_view label);

}  // namespace nappity::config
