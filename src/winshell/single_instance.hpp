#pragma once
// Windows: one running instance per user session. The first launch owns a named mutex; a later
// launch finds it taken, signals the first one's named event and ends. The first one's message
// loop waits on that event and calls its second-instance handler, as a GApplication's
// activation does on Linux. Both names live in the session's own namespace (Local\), so only
// programs of the same user session can reach them.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nappity::winshell {

class SingleInstance {
 public:
  // `name` tells programs apart (the app id; tests use names of their own).
  static Result<std::unique_ptr<SingleInstance>> claim(std::wstring_view name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False: another instance runs, and this launch should tell it and end.
  bool first() const { return first_; }
  // A later launch: tells the running instance.
  Status notify_first();
  // The running instance: signalled once for every later launch since the last wait.
  HANDLE activation_event() const { return event_; }

 private:
  SingleInstance(HANDLE mutex, HANDLE event, bool first) : mutex_(mutex), event_(event), first_(first) {}
  HANDLE mutex_;
  HANDLE event_;
  bool first_;
};

}  // namespace nappity::winshell
