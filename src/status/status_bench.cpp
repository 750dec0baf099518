// Cost of one system status probe in a real X session, and of the device
// walk behind inCall with and without the kept process list. Prints figures;
// judges nothing.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "status/device_use.hpp"
#include "status/status.hpp"

using namespace nappity::status;
using Clock = std::chrono::steady_clock;

namespace {

template <typename Fn>
double median_us(int runs, Fn fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  // An ordinary window in front, so the full-screen probe reads a real window.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::printf("status bench: no X display\n");
    return 1;
  }
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);
  usleep(300000);

  auto probe = make_platform_probe();
  SystemStatus last;
  for (int i = 0; i < 20; ++i) last = read_system_status(*probe);
  const double whole = median_us(500, [&] { last = read_system_status(*probe); });
  const double idle = median_us(500, [&] { probe->idle_millis(); });
  const double full = median_us(500, [&] { probe->fullscreen(); });
  const double call = median_us(500, [&] { probe->in_call(); });
  std::printf("system_status probe: median %.1f us (idle %.1f, fullscreen %.1f, inCall %.1f; "
              "%zu capture devices here)\n",
              whole, idle, full, call, capture_devices("/dev").size());

  // A device that nobody holds makes every pass walk every descriptor.
  const std::vector<std::string> devices = {"/nonexistent/snd/pcmC0D0c", "/nonexistent/video0"};
  ProcTree procs;
  std::size_t pids = 0, readable = 0, fds = 0;
  for (const int pid : procs.pids()) {
    ++pids;
    if (const auto f = procs.open_files(pid)) {
      ++readable;
      fds += f->size();
    }
  }
  InotifyWatch watch;
  DeviceUseScanner scanner(procs, watch, getpid());
  const double walk = median_us(50, [&] { scanner.walk(devices); });
  std::printf("inCall walk of every process's descriptors (%zu processes, %zu readable, %zu descriptors): "
              "median %.1f us; it runs only after a capture device is opened or closed\n",
              pids, readable, fds, walk);

  // Steady state with devices present: two watched nodes nobody opens.
  char dir[] = "/tmp/nappity-status-bench-XXXXXX";
  if (mkdtemp(dir)) {
    const std::filesystem::path dev(dir);
    std::filesystem::create_directories(dev / "snd");
    std::ofstream(dev / "snd" / "pcmC0D0c").put('x');
    std::ofstream(dev / "video0").put('x');
    InotifyWatch quiet_watch;
    DeviceUseScanner steady(procs, quiet_watch, getpid());
    steady.in_use(capture_devices(dev));
    const double idle_call = median_us(500, [&] { steady.in_use(capture_devices(dev)); });
    std::printf("inCall with two watched devices and no change: median %.1f us\n", idle_call);
    std::filesystem::remove_all(dev);
  }
  xcb_disconnect(c);
  return 0;
}
