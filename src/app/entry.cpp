/*
 * Joins the program's parts: it forwards the shell's callbacks to the app's functions, builds the
 * host around the overlay window and hands control to its loop, whose result becomes the exit
 * status.
 */
#include "app/entry.hpp"

#include <cstdio>

#include "app/app.hpp"
#include "shell/shell.hpp"

namespace nappity::app {

int run(void (*prepare)(shell::Host&)) {
  // Commands and tray handlers all run on the event-loop thread.
  static AppState state;
  state.probe = status::make_platform_probe();

  shell::Callbacks callbacks;
  // `state` is static, so these lambdas use it without a capture and it outlives the host.
  callbacks.setup = [](Shell& shell) { return setup(shell, state); };
  callbacks.second_instance = [](Shell& shell) { on_second_instance(shell); };
  callbacks.message = [](Shell& shell, std::string_view label, bool own_origin, std::string_view message) {
    return handle_bridge_message(shell, state, label, own_origin, message);
  };
  callbacks.menu_choice = [](Shell& shell, std::string_view id) { handle_menu_choice(shell, id); };
  callbacks.tray_click = [](Shell& shell, const TrayClick& event) { handle_tray_click(shell, event); };

  auto host = shell::build(pet_window_spec(), std::move(callbacks));
  if (!host) {
    std::fprintf(stderr, "error while building Nappity: %s\n", host.error().c_str());
    return 101;
  }
  if (prepare) prepare(*host.value());
  return host.value()->run();
}

}  // namespace nappity::app
