#include "status/windows_probe.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace nappity::status {
namespace {

const std::u16string kStore = u"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\";

// Lays the bytes out lowest first, the order qword_of reads back, so 300 is stored as 2C 01 and
// six zeros.
RegValue qword(std::uint64_t v) {
  RegValue r{kRegQword, {}};
  for (int i = 0; i < 8; ++i) r.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return r;
}
// Type 4 is REG_DWORD. It serves to show that a number of the wrong type is refused even when its
// value would fit.
RegValue dword(std::uint32_t v) {
  RegValue r{4, {}};
  for (int i = 0; i < 4; ++i) r.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return r;
}

struct Node {
  // A vector keeps the order of insertion, which is the order enum_subkey reports. The nodes are
  // held by pointer so that references and open handles to them stay valid when the vector grows.
  std::vector<std::pair<std::u16string, std::unique_ptr<Node>>> children;
  std::map<std::u16string, RegValue> values;
  bool cannot_open = false;
  bool enum_fails = false;  // enumerating this entry by index fails

  // Finds the child or creates it, so building two paths with a common start shares the nodes of
  // that start.
  Node& child(const std::u16string& name) {
    for (auto& [n, c] : children)
      if (n == name) return *c;
    children.emplace_back(name, std::make_unique<Node>());
    return *children.back().second;
  }
  // An absent argument leaves the value out altogether, which is a different case from a stored
  // zero. Returning the node lets a table row go on to set a flag such as cannot_open.
  Node& use(std::optional<RegValue> start, std::optional<RegValue> stop) {
    if (start) values[u"LastUsedTimeStart"] = *start;
    if (stop) values[u"LastUsedTimeStop"] = *stop;
    return *this;
  }
};

// A current-user hive in memory that records which keys were opened and which are still open.
struct FakeRegistry final : RegistryReader {
  Node hive;
  // Maps each open handle to its node. Closing erases the entry, so an empty map at the end of a
  // scan means that nothing leaked.
  std::map<RegKey, Node*> open_keys;
  // Paths are recorded in the order asked for and before the lookup, so attempts that fail appear
  // here too.
  std::vector<std::u16string> opened_user_keys;
  RegKey next = 1;
  bool enum_always_fails = false;
  int enum_calls = 0;

  // Creates the whole path of a capability key, unlike open_user_key, which only finds what is
  // already there.
  Node& capability(const std::u16string& name) {
    Node* n = &hive;
    std::u16string path = kStore + name, part;
    // The added backslash ends the last part, which would otherwise stay in the buffer without
    // getting a node.
    for (char16_t c : path + u"\\") {
      if (c == u'\\') {
        n = &n->child(part);
        part.clear();
      } else {
        part += c;
      }
    }
    return *n;
  }

  std::optional<RegKey> handle(Node& n) {
    if (n.cannot_open) return std::nullopt;
    open_keys[next] = &n;
    // Numbers are not reused, so a second close of an old handle cannot hit a newer key by
    // accident.
    return next++;
  }

  std::optional<RegKey> open_user_key(std::u16string_view path) override {
    opened_user_keys.emplace_back(path);
    Node* n = &hive;
    std::u16string part;
    for (char16_t c : std::u16string(path) + u"\\") {
      if (c != u'\\') {
        part += c;
        continue;
      }
      Node* found = nullptr;
      for (auto& [name, child] : n->children)
        if (name == part) found = child.get();
      // One missing part makes the whole path fail, as on a system where the store does not exist.
      if (!found) return std::nullopt;
      n = found;
      part.clear();
    }
    return handle(*n);
  }

  std::optional<RegKey> open_subkey(RegKey parent, std::u16string_view name) override {
    EXPECT_TRUE(open_keys.contains(parent));
    for (auto& [n, child] : open_keys.at(parent)->children)
      if (n == name) return handle(*child);
    return std::nullopt;
  }

  EnumResult enum_subkey(RegKey key, std::uint32_t index, std::u16string& name) override {
    ++enum_calls;
    EXPECT_TRUE(open_keys.contains(key));
    // Tested before the index is compared with the number of children, so this mode never reports
    // no_more and the scan must end by itself.
    if (enum_always_fails) return EnumResult::failed;
    const auto& children = open_keys.at(key)->children;
    if (index >= children.size()) return EnumResult::no_more;
    // Only this index fails. The ones after it still answer, which lets a test check that the scan
    // goes on past a broken entry.
    if (children[index].second->enum_fails) return EnumResult::failed;
    name = children[index].first;
    return EnumResult::ok;
  }

  std::optional<RegValue> read_value(RegKey key, std::u16string_view name) override {
    EXPECT_TRUE(open_keys.contains(key));
    const auto& values = open_keys.at(key)->values;
    const auto it = values.find(std::u16string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }

  void close(RegKey key) override { EXPECT_EQ(open_keys.erase(key), 1u) << "closed a key that was not open"; }
};

TEST(ConsentStore, WhichMicrophoneEntriesCountAsInUse) {
  // A high surrogate needs a low one after it. Here it is followed by an ordinary letter, so the
  // name is not valid UTF-16.
  const std::u16string lone_surrogate = {u'a', char16_t(0xD800), u'b'};
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the odd name is handed in
    // as an argument.
    void (*build)(Node& mic, const std::u16string& odd);
    bool want;
  } cases[] = {
      {"started, stop zero", [](Node& m, auto&) { m.child(u"App").use(qword(133), qword(0)); }, true},
      {"start only in its highest byte", [](Node& m, auto&) { m.child(u"App").use(qword(1ULL << 56), qword(0)); },
       true},
      {"never used: both zero", [](Node& m, auto&) { m.child(u"App").use(qword(0), qword(0)); }, false},
      {"stopped", [](Node& m, auto&) { m.child(u"App").use(qword(200), qword(300)); }, false},
      {"stop time missing", [](Node& m, auto&) { m.child(u"App").use(qword(200), std::nullopt); }, false},
      {"start time missing", [](Node& m, auto&) { m.child(u"App").use(std::nullopt, qword(0)); }, false},
      {"stop stored as REG_DWORD", [](Node& m, auto&) { m.child(u"App").use(qword(200), dword(0)); }, false},
      {"start stored as REG_DWORD", [](Node& m, auto&) { m.child(u"App").use(dword(200), qword(0)); }, false},
      {"stop as REG_BINARY of eight zero bytes",
       [](Node& m, auto&) { m.child(u"App").use(qword(200), RegValue{3, std::vector<std::uint8_t>(8, 0)}); }, false},
      {"stop a QWORD of four bytes",
       [](Node& m, auto&) { m.child(u"App").use(qword(200), RegValue{kRegQword, std::vector<std::uint8_t>(4, 0)}); },
       false},
      {"desktop program under NonPackaged",
       [](Node& m, auto&) { m.child(u"NonPackaged").child(u"C:#Tools#rec.exe").use(qword(9), qword(0)); }, true},
      {"values on the NonPackaged key itself", [](Node& m, auto&) { m.child(u"NonPackaged").use(qword(9), qword(0)); },
       false},
      {"nonpackaged in other letter case is not descended",
       [](Node& m, auto&) { m.child(u"nonpackaged").child(u"C:#rec.exe").use(qword(9), qword(0)); }, false},
      {"nonpackaged in other letter case is an ordinary entry",
       [](Node& m, auto&) { m.child(u"NONPACKAGED").use(qword(9), qword(0)); }, true},
      {"idle entries before one in use",
       [](Node& m, auto&) {
         // A has stopped and B was never used, so the scan has to come back from NonPackaged with
         // no hit and still reach C.
         m.child(u"A").use(qword(1), qword(2));
         m.child(u"NonPackaged").child(u"B").use(qword(0), qword(0));
         m.child(u"C").use(qword(5), qword(0));
       },
       true},
      {"an entry that cannot be opened is skipped",
       [](Node& m, auto&) {
         m.child(u"Locked").use(qword(5), qword(0)).cannot_open = true;
         m.child(u"Open").use(qword(5), qword(0));
       },
       true},
      {"an entry whose enumeration fails is skipped",
       [](Node& m, auto&) {
         m.child(u"Broken").use(qword(5), qword(0)).enum_fails = true;
         m.child(u"Open").use(qword(5), qword(0));
       },
       true},
      {"only the broken entry is in use",
       [](Node& m, auto&) { m.child(u"Broken").use(qword(5), qword(0)).enum_fails = true; }, false},
      {"a name that is not valid UTF-16 is skipped",
       [](Node& m, const std::u16string& odd) { m.child(odd).use(qword(5), qword(0)); }, false},
  };
  for (const auto& c : cases) {
    FakeRegistry reg;
    c.build(reg.capability(u"microphone"), lone_surrogate);
    // The webcam key exists but has no entries, so the result depends on the microphone entries
    // alone.
    reg.capability(u"webcam");
    EXPECT_EQ(capability_in_use(reg), c.want) << c.what;
    // Checked for hits as well as misses, because a hit leaves the scan early, possibly from
    // inside NonPackaged.
    EXPECT_TRUE(reg.open_keys.empty()) << c.what << ": every key closed";
  }
}

TEST(ConsentStore, MicrophoneFirstWebcamOnlyWhenTheMicrophoneIsIdle) {
  const std::u16string mic = kStore + u"microphone", cam = kStore + u"webcam";
  {
    FakeRegistry reg;
    reg.capability(u"microphone").child(u"App").use(qword(1), qword(0));
    reg.capability(u"webcam").child(u"App").use(qword(1), qword(0));
    EXPECT_TRUE(capability_in_use(reg));
    EXPECT_EQ(reg.opened_user_keys, std::vector{mic}) << "webcam key never opened";
  }
  {
    FakeRegistry reg;
    // The microphone's use has a stop time, so the search must move on and find the webcam's entry
    // one level down.
    reg.capability(u"microphone").child(u"App").use(qword(1), qword(2));
    reg.capability(u"webcam").child(u"NonPackaged").child(u"cam.exe").use(qword(1), qword(0));
    EXPECT_TRUE(capability_in_use(reg));
    EXPECT_EQ(reg.opened_user_keys, (std::vector{mic, cam}));
    EXPECT_TRUE(reg.open_keys.empty());
  }
  {
    FakeRegistry reg;  // a Windows without the consent store
    EXPECT_FALSE(capability_in_use(reg));
    // Both paths were tried even though neither could be opened: a missing key is skipped and does
    // not end the search.
    EXPECT_EQ(reg.opened_user_keys, (std::vector{mic, cam}));
  }
  {
    FakeRegistry reg;
    // A microphone key that exists but cannot be opened must not hide a webcam in use.
    reg.capability(u"microphone").cannot_open = true;
    reg.capability(u"webcam").child(u"App").use(qword(1), qword(0));
    EXPECT_TRUE(capability_in_use(reg));
  }
}

TEST(ConsentStore, AKeyThatFailsEveryIndexEndsTheScan) {
  FakeRegistry reg;
  reg.capability(u"microphone");
  reg.capability(u"webcam");
  reg.enum_always_fails = true;
  EXPECT_FALSE(capability_in_use(reg));
  // Each of the two keys is given up after 64 failures in a row, which makes 128 calls. The loose
  // bound lets that limit change without breaking the test.
  EXPECT_LT(reg.enum_calls, 1000);
  EXPECT_TRUE(reg.open_keys.empty());
}

TEST(ConsentStore, Utf16Validity) {
  EXPECT_TRUE(valid_utf16(u"Microsoft.WindowsCamera_8wekyb3d8bbwe"));
  // The cat is U+1F431, stored as the pair D83D DC31. The refused strings below use the halves of
  // that pair alone or before a plain letter.
  EXPECT_TRUE(valid_utf16(u"\U0001F431 貓"));
  EXPECT_FALSE(valid_utf16(std::u16string{char16_t(0xD83D)}));
  EXPECT_FALSE(valid_utf16(std::u16string{char16_t(0xDC31), u'x'}));
  EXPECT_FALSE(valid_utf16(std::u16string{char16_t(0xD83D), u'x'}));
}

// Both readings are set by the test, so wrapped counters can be tried without waiting for one.
struct FakeClock final : InputClock {
  std::optional<std::uint32_t> last;
  std::uint32_t now = 0;
  bool asked_tick = false;
  std::optional<std::uint32_t> last_input_tick() override { return last; }
  std::uint32_t tick_count() override {
    asked_tick = true;
    return now;
  }
};

struct FakeNotifications final : NotificationState {
  long hr = 0;
  int state = 0;
  long query(int& s) override {
    s = state;
    return hr;
  }
};

// No key opens, so inCall is false in the tests that use it and cannot disturb what they compare.
struct NoRegistry final : RegistryReader {
  std::optional<RegKey> open_user_key(std::u16string_view) override { return std::nullopt; }
  std::optional<RegKey> open_subkey(RegKey, std::u16string_view) override { return std::nullopt; }
  EnumResult enum_subkey(RegKey, std::uint32_t, std::u16string&) override { return EnumResult::no_more; }
  std::optional<RegValue> read_value(RegKey, std::u16string_view) override { return std::nullopt; }
  void close(RegKey) override {}
};

// Compares the encoded status, so the step from milliseconds to seconds is covered too. In the
// wrapped case 0x100 - 0xFFFFFF00 is 0x200 in 32 bits, or 512 ms. In the longest one 0 - 1 gives
// 4294967295 ms. An unreadable input time must come out as null, not as zero.
TEST(WindowsProbe, IdleSecondsFromTheTickCounter) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> last;
    std::uint32_t now;
    const char* json;
  } cases[] = {
      {"input 1.5 s ago", 10'000, 11'500,
       R"({"idleSecs":1.5,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"GetLastInputInfo"})"},
      {"input this millisecond", 77, 77,
       R"({"idleSecs":0.0,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"GetLastInputInfo"})"},
      {"counter wrapped since", 0xFFFFFF00u, 0x100u,
       R"({"idleSecs":0.512,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"GetLastInputInfo"})"},
      {"longest absence", 1, 0,
       R"({"idleSecs":4294967.295,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"GetLastInputInfo"})"},
      {"input time unreadable", std::nullopt, 5,
       R"({"idleSecs":null,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"GetLastInputInfo"})"},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    clock.last = c.last;
    clock.now = c.now;
    FakeNotifications notes;
    NoRegistry reg;
    WindowsProbe probe(clock, notes, reg);
    EXPECT_EQ(encode_system_status(read_system_status(probe)), c.json) << c.what;
  }
}

// States 2, 3 and 4 count only when the query succeeded. The last row pairs a failure code with
// state 3 to show that the state is then ignored.
TEST(WindowsProbe, FullScreenFromTheNotificationState) {
  struct Case {
    long hr;
    int state;
    bool want;
  } cases[] = {
      {0, 1, false}, {0, 2, true},  {0, 3, true},  {0, 4, true},  {0, 5, false},
      {0, 6, false}, {0, 7, false}, {0, 0, false}, {static_cast<long>(0x80004005), 3, false},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    FakeNotifications notes;
    notes.hr = c.hr;
    notes.state = c.state;
    NoRegistry reg;
    WindowsProbe probe(clock, notes, reg);
    EXPECT_EQ(probe.fullscreen(), c.want) << "hr " << c.hr << " state " << c.state;
  }
}

}  // namespace
}  // namespace nappity::status
