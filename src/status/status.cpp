/*
 * Collects a probe's answers into one record and writes that record as JSON.
 */
#include "status/status.hpp"

#include <nlohmann/json.hpp>

namespace nappity::status {

SystemStatus read_system_status(StatusProbe& probe) {
  SystemStatus s;
  // 1500 ms becomes 1.5; without a reading the field stays empty rather than 0, which would mean
  // active.
  if (auto ms = probe.idle_millis()) s.idleSecs = static_cast<double>(*ms) / 1000.0;
  s.fullscreen = probe.fullscreen();
  s.inCall = probe.in_call();
  s.doNotDisturb = probe.do_not_disturb();
  if (const char* route = probe.idle_route()) s.idleRoute = route;
  s.gnomeCompanion = probe.gnome_companion();
  return s;
}

std::string encode_system_status(const SystemStatus& s) {
  // The ordered type writes keys in the order they are added here.
  nlohmann::ordered_json j;
  j["idleSecs"] = s.idleSecs ? nlohmann::ordered_json(*s.idleSecs) : nlohmann::ordered_json(nullptr);
  j["fullscreen"] = s.fullscreen;
  j["inCall"] = s.inCall;
  j["doNotDisturb"] = s.doNotDisturb;
  j["idleRoute"] = s.idleRoute ? nlohmann::ordered_json(*s.idleRoute) : nlohmann::ordered_json(nullptr);
  if (s.gnomeCompanion) j["gnomeCompanion"] = *s.gnomeCompanion;
  return j.dump();
}

}  // namespace nappity::status
