/*
 * Turns raw clock, shell and registry readings into three answers: how long the user has been
 * idle, whether something is full screen, and whether a microphone or webcam is in use. The first
 * two pass their readings through a small pure function. The third opens a capability key by path
 * and walks its subkeys recursively, stops at the first entry in use and closes each key it
 * opened. Consent data that is missing or malformed counts as not in use.
 */
#include "status/windows_probe.hpp"

namespace nappity::status {

namespace {

constexpr std::u16string_view kConsentStore =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\";
constexpr std::u16string_view kCapabilities[] = {u"microphone", u"webcam"};
constexpr std::u16string_view kNonPackaged = u"NonPackaged";

// A key deleted while we enumerate it fails every index forever; entries of a
// live key practically never fail, so a long run of failures ends the scan.
constexpr int kMaxFailedEntriesInARow = 64;

// The stop time must be present and zero. A missing or wrongly typed one does not prove a running
// use, so the entry counts as idle.
bool entry_in_use(RegistryReader& reg, RegKey entry) {
  const auto stop = qword_of(reg.read_value(entry, u"LastUsedTimeStop"));
  if (!stop || *stop != 0) return false;
  const auto start = qword_of(reg.read_value(entry, u"LastUsedTimeStart"));
  return start && *start != 0;
}

}  // namespace

bool notification_state_is_fullscreen(long hresult, int state) {
  return hresult == 0 && (state == 2 || state == 3 || state == 4);
}

bool valid_utf16(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> qword_of(const std::optional<RegValue>& v) {
  if (!v || v->type != kRegQword || v->data.size() != 8) return std::nullopt;
  std::uint64_t n = 0;
  // Starts at the highest byte: 2C 01 followed by six zeros becomes 1, then 1 * 256 + 44 = 300.
  for (int i = 7; i >= 0; --i) n = (n << 8) | v->data[static_cast<std::size_t>(i)];
  return n;
}

bool consent_scan(RegistryReader& reg, RegKey key) {
  std::u16string name;
  int failed_in_a_row = 0;
  for (std::uint32_t index = 0;; ++index) {
    name.clear();
    const EnumResult r = reg.enum_subkey(key, index, name);
    if (r == EnumResult::no_more) return false;
    if (r == EnumResult::failed || !valid_utf16(name)) {
      // A badly encoded name is skipped without adding to the run of failures or ending it.
      if (r == EnumResult::failed && ++failed_in_a_row >= kMaxFailedEntriesInARow) return false;
      continue;
    }
    failed_in_a_row = 0;
    const auto sub = reg.open_subkey(key, name);
    if (!sub) continue;
    // Desktop programs stand one level down; the grouping key itself is no entry.
    const bool hit = name == kNonPackaged ? consent_scan(reg, *sub) : entry_in_use(reg, *sub);
    reg.close(*sub);
    if (hit) return true;
  }
}

bool capability_in_use(RegistryReader& reg) {
  for (const auto capability : kCapabilities) {
    std::u16string path(kConsentStore);
    path += capability;
    const auto key = reg.open_user_key(path);
    if (!key) continue;
    const bool hit = consent_scan(reg, *key);
    reg.close(*key);
    if (hit) return true;
  }
  return false;
}

std::optional<unsigned long long> WindowsProbe::idle_millis() {
  const auto last = clock_.last_input_tick();
  if (!last) return std::nullopt;
  // The input tick is read before the current one. In the other order, an input in between would
  // make the difference wrap to about 49 days.
  return elapsed_ticks(clock_.tick_count(), *last);
}

bool WindowsProbe::fullscreen() {
  int state = 0;
  const long hr = notifications_.query(state);
  return notification_state_is_fullscreen(hr, state);
}

}  // namespace nappity::status
