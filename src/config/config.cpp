/*
 * Defines the program's configuration as one compile-time constant, partly filled from
 * build-setting macros, and answers from it which window labels may call the shell. Static
 * assertions check the constant during compilation, so a mismatch between the overlay window and
 * the permitted labels stops the build.
 */
#include "config/config.hpp"

#include <algorithm>

#include "build_settings.hpp"

namespace nappity::config {

namespace {

// Being constexpr, it is ready before any dynamic initialisation, and the reference app_config
// hands out stays valid for the whole run.
constexpr AppConfig kConfig{
    .identity =
        {
            .product_name = "Nappity",
            .version = NAPPITY_BUILD_VERSION,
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
        },
    .content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:",
    .permitted_labels = {"pet", "settings"},
    .updater =
        {
            .endpoints = {NAPPITY_BUILD_UPDATE_ENDPOINT},
            .pubkey = NAPPITY_BUILD_UPDATE_PUBKEY,
        },
};

// The program cannot start without an overlay window its pages may call from.
static_assert(!kConfig.pet_window.label.empty() && !kConfig.pet_window.page.empty(),
              "the configuration names no overlay window");
static_assert(std::find(kConfig.permitted_labels.begin(), kConfig.permitted_labels.end(), kConfig.pet_window.label) !=
                  kConfig.permitted_labels.end(),
              "the overlay window is not permitted to call the shell");

}  // namespace

const AppConfig& app_config() { return kConfig; }

// Compares whole labels, case included: "pet" is accepted, "Pet" and "settings2" are not.
bool label_is_permitted(std::string_view label) {
  const auto& labels = kConfig.permitted_labels;
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace nappity::config
