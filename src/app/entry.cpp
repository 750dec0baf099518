#include "app/entry.hpp"

#include <pthread.h>

#include <cstdio>
#include <string>

#include "app/app.hpp"
#include "config/config.hpp"
#include "shell/shell.hpp"

namespace nappity::app {

namespace {

struct ConfigJob {
  const config::AppConfig* config = nullptr;
  std::string error;
};

// The configuration is checked where it is built, on a thread with a large
// stack, so a deep configuration never runs into the main thread's limit.
void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  const auto& c = config::app_config();
  if (c.identity.identifier.empty() || c.pet_window.label.empty() || c.pet_window.page.empty())
    job->error = "the configuration names no application or overlay window";
  else if (!config::label_is_permitted(c.pet_window.label))
    job->error = "the overlay window is not granted the permission set";
  else
    job->config = &c;
  return nullptr;
}

bool configure() {
  pthread_attr_t attr;
  pthread_t thread;
  ConfigJob job;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&thread, &attr, build_config, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "error while building the configuration: %s\n", job.error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int run(void (*prepare)(shell::Host&)) {
  if (!configure()) return 101;

  // Commands and tray handlers all run on the event-loop thread.
  static AppState state;
  state.probe = status::make_platform_probe();

  shell::Callbacks callbacks;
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
