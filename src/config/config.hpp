#pragma once
// The program's fixed configuration: compiled in, never read from disk.

#include <array>
#include <string_view>

namespace nappity::config {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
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
  bool shadow;
  bool accept_first_mouse;
};

struct UpdaterConfig {
  std::array<std::string_view, 1> endpoints;
  std::string_view pubkey;  // Minisign public key file, base64 as a whole
  std::string_view install_mode;
};

// Shell operations the pages of a permitted window may call, by area.
enum class Permission {
  window,
  autostart,
  event,
  app,
  webview,
  tray_menu_image_path_resources,
};

struct AppConfig {
  Identity identity;
  WindowConfig pet_window;
  std::string_view content_security_policy;
  std::array<std::string_view, 2> permitted_labels;
  std::array<Permission, 6> permissions;
  UpdaterConfig updater;
  std::array<std::string_view, 5> packaging_icons;
};

const AppConfig& app_config();

// True when a window with this label is granted the permission set.
bool label_is_permitted(std::string_view label);

}  // namespace nappity::config
