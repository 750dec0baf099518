#pragma once
// The GTK + WebKitGTK desktop shell, as the program's start-up sees it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell_api.hpp"

namespace nappity::shell {

struct Callbacks {
  // Once the event loop runs and the overlay window exists; an error ends start-up.
  std::function<Status(app::Shell&)> setup;
  std::function<void(app::Shell&)> second_instance;
  // A page's raw message; answers the reply text handed back to the page.
  std::function<std::string(app::Shell&, std::string_view label, bool own_origin, std::string_view message)> message;
  std::function<void(app::Shell&, std::string_view item_id)> menu_choice;
  std::function<void(app::Shell&, const app::TrayClick&)> tray_click;
};

class Host {
 public:
  virtual ~Host() = default;
  // Runs the event loop; answers the exit status of the process.
  virtual int run() = 0;
};

// Fails when there is no desktop to show windows on.
Result<std::unique_ptr<Host>> build(const app::WindowSpec& overlay, Callbacks callbacks);

// Test builds only: a D-Bus interface through which the end-to-end tests
// reach into the pages. Release builds do not contain it.
void enable_test_interface(Host& host);

}  // namespace nappity::shell
