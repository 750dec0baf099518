#pragma once

namespace nappity::shell {
class Host;
}

namespace nappity::app {

// Process entry: configuration, shell, event loop. Answers the exit status.
// `prepare` runs on the built shell before its loop starts (test builds).
int run(void (*prepare)(shell::Host&) = nullptr);

}  // namespace nappity::app
