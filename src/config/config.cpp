#include "config/config.hpp"

#include <algorithm>

#include "build_settings.hpp"
#include "i18n/catalog_data.hpp"

namespace nappity::config {

namespace {

constexpr AppConfig kConfig{
    .identity =
        {
            .product_name = "Nappity",
            .version = NAPPITY_BUILD_VERSION,
            .identifier = "app.nappity.desktop",
            .package_name = "nappity",
            // The package description is Traditional Chinese whatever the desktop's language.
            .description = i18n::kTraditionalChinese[static_cast<std::size_t>(i18n::Text::app_description)],
        },
    .pet_window =
        {
            .label = "pet",
            .page = "index.html",
            .title = "Nappity",
            .width = 800,
            .height = 600,
            .visible = false,
            .focus = false,
            .resizable = false,
            .transparent = true,
            .decorations = false,
            .always_on_top = true,
            .visible_on_all_workspaces = true,
            .skip_taskbar = true,
            .shadow = false,
            .accept_first_mouse = true,
        },
    .content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:",
    .permitted_labels = {"pet", "settings"},
    .permissions = {Permission::window, Permission::autostart, Permission::event, Permission::app,
                    Permission::webview, Permission::tray_menu_image_path_resources},
    .updater =
        {
            .endpoints = {NAPPITY_BUILD_UPDATE_ENDPOINT},
            .pubkey = NAPPITY_BUILD_UPDATE_PUBKEY,
            .install_mode = "passive",
        },
    .packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"},
};

}  // namespace

const AppConfig& app_config() { return kConfig; }

bool label_is_permitted(std::string_view label) {
  const auto& labels = kConfig.permitted_labels;
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace nappity::config
