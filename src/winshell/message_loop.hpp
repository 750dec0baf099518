#pragma once
// Windows: the shell's event loop. Window and tray messages are dispatched as they come; the
// single instance's activation event calls `on_activation` on this thread, once per signal.

#include <windows.h>

#include <functional>

namespace nappity::winshell {

// Runs until WM_QUIT reaches this thread; answers its exit code. `activation` may be null.
int run_message_loop(HANDLE activation, const std::function<void()>& on_activation);

// Ends the loop running on `thread` (the UI thread) with `code`, from any thread.
bool post_quit(DWORD thread, int code);

}  // namespace nappity::winshell
