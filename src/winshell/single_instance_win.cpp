#include "winshell/single_instance.hpp"

#include "common/win_text.hpp"

namespace nappity::winshell {

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(std::wstring_view name) {
  using R = Result<std::unique_ptr<SingleInstance>>;
  const std::wstring base = L"Local\\" + std::wstring(name);
  // The event first: whichever launch comes first, both hold the same one before the mutex
  // decides, so a notice sent while the first one is still starting waits for it.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, (base + L".activate").c_str());
  if (!event) return R::fail("cannot make the activation event: " + win::error_text(GetLastError()));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (base + L".instance").c_str());
  const DWORD err = GetLastError();
  if (!mutex) {
    CloseHandle(event);
    return R::fail("cannot make the instance mutex: " + win::error_text(err));
  }
  return R::ok(std::unique_ptr<SingleInstance>(new SingleInstance(mutex, event, err != ERROR_ALREADY_EXISTS)));
}

SingleInstance::~SingleInstance() {
  CloseHandle(mutex_);
  CloseHandle(event_);
}

Status SingleInstance::notify_first() {
  if (first_) return Status::fail("this is the running instance");
  if (!SetEvent(event_)) return Status::fail("cannot tell the running instance: " + win::error_text(GetLastError()));
  return Status::ok({});
}

}  // namespace nappity::winshell
