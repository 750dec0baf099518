#include "winshell/message_loop.hpp"

namespace nappity::winshell {

namespace {
// A message of our own: PostQuitMessage only works on the calling thread.
constexpr UINT kQuit = WM_APP + 1;
}  // namespace

int run_message_loop(HANDLE activation, const std::function<void()>& on_activation) {
  const DWORD count = activation ? 1 : 0;
  for (;;) {
    // MWMO_INPUTAVAILABLE: messages already in the queue when we come back count too.
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, count ? &activation : nullptr, INFINITE, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (count && woke == WAIT_OBJECT_0) {
      if (on_activation) on_activation();
      continue;
    }
    if (woke == WAIT_FAILED) return 1;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      if (msg.hwnd == nullptr && msg.message == kQuit) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

bool post_quit(DWORD thread, int code) {
  return PostThreadMessageW(thread, kQuit, static_cast<WPARAM>(code), 0) != 0;
}

}  // namespace nappity::winshell
