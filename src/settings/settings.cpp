#include "settings/settings.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "settings/fields.hpp"
#include "settings/pet_name.hpp"
#include "settings/utf8.hpp"

namespace nappity {

namespace {

using settings_fields::Kind;
using settings_fields::kFields;
using settings_fields::kind_of;

// The array form lists the values in table order; its refusal names the count.
constexpr std::string_view kFieldCount = "eleven";
static_assert(kFields.size() == 11, "kFieldCount names the number of fields");

// Builds one record from the parser's events; returning false stops the parser and
// `error` says why.
class RecordReader {
 public:
  using json = nlohmann::json;

  Settings settings;
  std::string error;
  bool value_done = false;  // the top-level object or array has closed
  bool skipped_overflow = false;  // stopped at a number beyond the double range in a skipped value

  bool null() {
    return value("null", [&](std::size_t f) { return fail(label(f) + " is null"); });
  }
  bool boolean(bool v) {
    return value("a boolean", [&](std::size_t f) {
      const auto member = settings_fields::flag_member(kFields[f]);
      if (!member) return wrong_type(f);
      settings.*member = v;
      return true;
    });
  }
  // The parser reports every number written with a minus sign here, -0 included.
  bool number_integer(json::number_integer_t) {
    return value("a number", [&](std::size_t f) {
      if (kind_of(kFields[f]) != Kind::integer) return wrong_type(f);
      return fail(label(f) + " is negative");
    });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return value("a number", [&](std::size_t f) {
      const auto member = settings_fields::number_member(kFields[f]);
      if (!member) return wrong_type(f);
      if (v > UINT32_MAX) return fail(label(f) + " does not fit in 32 bits");
      settings.*member = static_cast<std::uint32_t>(v);
      return true;
    });
  }
  // Fractions, exponents and integers too large for 64 bits all arrive here.
  bool number_float(json::number_float_t, const std::string&) {
    return value("a number", [&](std::size_t f) {
      if (kind_of(kFields[f]) != Kind::integer) return wrong_type(f);
      return fail(label(f) + " is not a plain integer");
    });
  }
  bool string(std::string& v) {
    return value("a string", [&](std::size_t f) {
      const auto member = settings_fields::text_member(kFields[f]);
      if (!member) return wrong_type(f);
      settings.*member = std::move(v);
      return true;
    });
  }
  bool binary(json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return open(Form::object); }
  bool start_array(std::size_t) { return open(Form::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (skip_level_ > 0) return true;
    if (!seen_keys_.insert(k).second) return fail("duplicate key \"" + k + "\"");
    pending_ = kUnknown;
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (k == kFields[i].key) pending_ = i;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (e.id == 406) {  // a number beyond the double range; the parser cannot go on past it
      error = "number out of range at byte " + std::to_string(position);
      skipped_overflow = skip_level_ > 0 || (depth_ == 1 && form_ == Form::object && pending_ == kUnknown);
    }
    else if (value_done)
      error = "text after the end of the value at byte " + std::to_string(position);
    else
      error = "not valid JSON at byte " + std::to_string(position);
    return false;
  }

 private:
  enum class Form { object, array };
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  static std::string label(std::size_t f) { return "\"" + std::string(kFields[f].key) + "\""; }
  bool wrong_type(std::size_t f) {
    switch (kind_of(kFields[f])) {
      case Kind::text: return fail(label(f) + " must be a string");
      case Kind::integer: return fail(label(f) + " must be a non-negative integer");
      case Kind::boolean: return fail(label(f) + " must be true or false");
    }
    return false;
  }

  // Where the value that starts now belongs: a field, kUnknown (skipped), or nowhere (error).
  bool slot(std::size_t& field) {
    if (form_ == Form::object) {
      field = pending_;
      return true;
    }
    if (array_index_ >= kFields.size()) return fail("more than " + std::string(kFieldCount) + " values in the array");
    field = array_index_++;
    return true;
  }

  template <typename Assign>
  bool value(const char* what, Assign assign) {
    if (skip_level_ > 0) return true;
    if (depth_ == 0) return fail(std::string("the record must be an object or an array, not ") + what);
    std::size_t field = kUnknown;
    if (!slot(field)) return false;
    if (field == kUnknown) return true;
    return assign(field);
  }

  bool open(Form form) {
    if (skip_level_ > 0) {
      ++skip_level_;
      return true;
    }
    if (depth_ == 0) {
      form_ = form;
      depth_ = 1;
      return true;
    }
    std::size_t field = kUnknown;
    if (!slot(field)) return false;
    if (field == kUnknown) {
      skip_level_ = 1;
      return true;
    }
    return wrong_type(field);
  }

  bool close() {
    if (skip_level_ > 0) {
      --skip_level_;
      return true;
    }
    depth_ = 0;
    value_done = true;
    return true;
  }

  Form form_ = Form::object;
  std::size_t depth_ = 0;       // 1 inside the record
  std::size_t skip_level_ = 0;  // nesting inside a skipped value
  std::size_t pending_ = kUnknown;
  std::size_t array_index_ = 0;
  std::set<std::string> seen_keys_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool overflows_double(const std::string& token) {
  try {
    [[maybe_unused]] const auto value = nlohmann::json::parse(token);
  } catch (const nlohmann::json::out_of_range&) {
    return true;
  } catch (const nlohmann::json::exception&) {
  }
  return false;
}

// The text with every number beyond the double range turned into "0.0…" of the same length: still
// a fraction, which a field refuses, but one the parser can read past. Byte positions stay.
std::string with_finite_numbers(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) continue;
    std::size_t end = i;
    while (end < out.size() && is_number_char(out[end])) ++end;
    if (overflows_double(out.substr(i, end - i))) out.replace(i, end - i, "0." + std::string(end - i - 2, '0'));
    i = end - 1;
  }
  return out;
}

// Runs the parser over `text`; false with reader.error set when it stops.
bool parse_record(std::string_view text, RecordReader& reader) {
  try {
    if (nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false))
      return true;
    if (reader.error.empty()) reader.error = "not valid JSON";
  } catch (const std::exception& e) {
    reader.error = std::string("not valid JSON: ") + e.what();
  }
  return false;
}

void append_escaped(std::string& out, std::string_view raw) {
  // Stored text must stay UTF-8 or the next start would take the file for a first run.
  const std::string text = utf8::repaired(raw);
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string error_text(int err) { return std::generic_category().message(err); }

enum class ReadResult { ok, missing, unusable };

// Opens without blocking on a FIFO and without taking a device or folder for a file; reads at
// most kMaxSettingsFileBytes. `why` says what made the file unusable.
ReadResult read_settings_bytes(const std::filesystem::path& path, std::string& out, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    // Missing, or the folder above is missing: nothing of the user's is there. A dangling
    // link is something of theirs, and is kept like any unusable file.
    if ((err == ENOENT || err == ENOTDIR) && ::lstat(path.c_str(), &st) != 0) return ReadResult::missing;
    why = "cannot be opened: " + error_text(err);
    return ReadResult::unusable;
  }
  struct stat st {};
  ReadResult result = ReadResult::ok;
  if (::fstat(fd, &st) != 0) {
    why = "cannot be examined: " + error_text(errno);
    result = ReadResult::unusable;
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a folder" : S_ISFIFO(st.st_mode) ? "is a pipe" : "is not a regular file";
    result = ReadResult::unusable;
  } else {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = "cannot be read: " + error_text(errno);
        result = ReadResult::unusable;
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > kMaxSettingsFileBytes) {
        why = "is larger than " + std::to_string(kMaxSettingsFileBytes / 1024) + " KiB";
        result = ReadResult::unusable;
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

// Microseconds, so that copies made in one second still sort by time.
std::string utc_stamp() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm {};
  ::gmtime_r(&now.tv_sec, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y%m%dT%H%M%S", &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%s.%06ldZ", date, static_cast<long>(now.tv_nsec / 1000));
  return text;
}

// Renames without ever replacing an earlier copy.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: check, then rename (start-up runs alone).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes all but the newest kKeptBrokenFiles copies. A folder kept aside is never removed.
void prune_broken_copies(const std::filesystem::path& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::string_view(e->d_name).starts_with(prefix)) names.emplace_back(e->d_name);
  // The stamp sorts by time; a copy within the same microsecond carries a suffix that sorts after.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = kKeptBrokenFiles; i < names.size(); ++i) ::unlinkat(::dirfd(d), names[i].c_str(), 0);
  ::closedir(d);
}

// Moves the unusable file aside; the new name, or the error.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + ".broken-";
  const std::string base = prefix + utc_stamp();
  int err = 0;
  for (int n = 1; n <= 100; ++n) {
    const std::filesystem::path to = dir / (n == 1 ? base : base + "-" + std::to_string(n));
    err = rename_no_replace(path, to);
    if (err == 0) {
      prune_broken_copies(dir, prefix);
      return Result<std::filesystem::path>::ok(to);
    }
    if (err != EEXIST) break;
  }
  return Result<std::filesystem::path>::fail(error_text(err));
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Temporaries are ".<file name>.<pid>.<16 hex digits>.tmp" beside the file.
std::string temp_prefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

std::string temp_name(const std::filesystem::path& path) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
  return temp_prefix(path) + std::to_string(::getpid()) + "." + hex + ".tmp";
}

// A writer killed between create and rename leaves its temporary behind; remove those whose
// process is gone so they do not pile up. Our own process's are writes in flight. At start-up
// (`any_other`) no other instance writes, and a pid seen alive may be a later process reusing it.
void remove_stale_temporaries(const std::filesystem::path& dir, const std::filesystem::path& path,
                              bool any_other = false) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = temp_prefix(path);
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos || middle.size() - dot - 1 != 16) continue;
    if (middle.find_first_not_of("0123456789abcdef", dot + 1) != std::string_view::npos) continue;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(middle.data(), middle.data() + dot, pid);
    if (ec != std::errc() || end != middle.data() + dot || pid <= 0 || pid == self) continue;
    if (!any_other && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Where a write of `path` lands: the file itself, or, when it is a link (a user's dotfiles kept
// elsewhere), the file the link leads to, so the link stays. A link to nowhere leads to the file it
// names, made by the write.
Result<std::filesystem::path> write_target(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Result<std::filesystem::path>::ok(at);
    std::error_code ec;
    const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) return Result<std::filesystem::path>::fail(ec.message());
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return Result<std::filesystem::path>::fail(error_text(ELOOP));
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

}  // namespace

Result<Settings> decode_settings_json(std::string_view text) {
  using R = Result<Settings>;
  if (text.starts_with("\xEF\xBB\xBF")) return R::fail("the text starts with a byte-order mark");
  bool blank = true;
  for (char c : text) blank = blank && is_json_space(c);
  if (blank) return R::fail("empty text");
  // The parser takes a NUL byte for the end of the input; JSON text never holds one.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return R::fail("NUL byte at byte " + std::to_string(nul));

  RecordReader reader;
  if (parse_record(text, reader)) return R::ok(std::move(reader.settings));
  // An unknown member is skipped whatever its value, even a number too large for the parser.
  if (!reader.skipped_overflow) return R::fail(reader.error);
  RecordReader again;
  if (parse_record(with_finite_numbers(text), again)) return R::ok(std::move(again.settings));
  return R::fail(again.error);
}

std::string encode_settings_json(const Settings& s) {
  std::string out = "{\n";
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    out += "  \"";
    out += kFields[f].key;
    out += "\": ";
    std::visit(Overloaded{
                   [&](const auto& text) { append_escaped(out, s.*text.member); },
                   [&](const settings_fields::Whole& w) { out += std::to_string(s.*w.member); },
                   [&](const settings_fields::Flag& b) { out += s.*b.member ? "true" : "false"; },
               },
               kFields[f].rule);
    out += f + 1 < kFields.size() ? ",\n" : "\n}";
  }
  return out;
}

std::string default_pet_name(std::string_view species) {
  if (species == "dog") return "奶茶";
  return Settings{}.name;
}

// The name's fallback follows the species, so the species is settled first.
static_assert(kFields[0].key == "species");

Settings sanitize_settings(Settings s) {
  const Settings d;
  for (const auto& field : kFields) {
    std::visit(Overloaded{
                   [&](const settings_fields::Choice& c) {
                     const auto& words = c.words;
                     const bool known = std::any_of(words.begin(), words.end(), [&](std::string_view w) {
                       return !w.empty() && s.*c.member == w;
                     });
                     if (!known) s.*c.member = d.*c.member;
                   },
                   [&](const settings_fields::Name& n) {
                     s.*n.member = pet_name::clean(s.*n.member, n.max_chars);
                     if ((s.*n.member).empty()) s.*n.member = default_pet_name(s.species);
                   },
                   [&](const settings_fields::Whole& w) { s.*w.member = std::clamp(s.*w.member, w.least, w.most); },
                   [](const settings_fields::Flag&) {},
               },
               field.rule);
  }
  return s;
}

ReadOutcome read_settings_file(const std::filesystem::path& path) {
  remove_stale_temporaries(folder_of(path), path, /*any_other=*/true);
  // Writes through a link leave their temporaries beside the file it leads to.
  if (const auto target = write_target(path); target && target.value() != path)
    remove_stale_temporaries(folder_of(target.value()), target.value(), /*any_other=*/true);

  ReadOutcome outcome;
  std::string bytes;
  switch (read_settings_bytes(path, bytes, outcome.problem)) {
    case ReadResult::missing: {
      outcome.first_run = true;
      if (auto w = write_settings_file(path, outcome.settings); !w) outcome.write_error = w.error();
      return outcome;
    }
    case ReadResult::ok: {
      if (!utf8::is_valid(bytes)) {
        outcome.problem = "is not valid UTF-8";
        break;
      }
      auto decoded = decode_settings_json(bytes);
      if (decoded) {
        outcome.settings = sanitize_settings(std::move(decoded.value()));
        return outcome;
      }
      outcome.problem = "is not a settings record: " + decoded.error();
      break;
    }
    case ReadResult::unusable:
      break;
  }

  // The user's file is kept before anything is written in its place; if it cannot be moved, the
  // defaults stay in memory only.
  auto kept = keep_aside(path);
  if (!kept) {
    outcome.keep_error = kept.error();
    return outcome;
  }
  outcome.kept_as = kept.value();
  if (auto w = write_settings_file(path, outcome.settings); !w) outcome.write_error = w.error();
  return outcome;
}

Status write_settings_file(const std::filesystem::path& path, const Settings& s) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Status::fail(ec.message());
  }
  const auto resolved = write_target(path);
  if (!resolved) return Status::fail(resolved.error());
  const std::filesystem::path& target = resolved.value();
  const std::filesystem::path dir = folder_of(target);
  const std::string text = encode_settings_json(s);
  remove_stale_temporaries(dir, target);

  // The temporary lies beside the file it replaces: a rename within one folder is atomic.
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = dir / temp_name(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt == 8)) return Status::fail(error_text(errno));
  }

  int err = 0;
  if (!write_all(fd, text) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Status::fail(error_text(err));
  }

  // Makes the rename itself durable. A folder that cannot be opened is left at that (the rename is
  // done); a failed sync is reported, as the new record may not outlive a crash.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    if (::fsync(dfd) != 0 && errno != EINVAL) err = errno;
    ::close(dfd);
  }
  if (err != 0) return Status::fail(error_text(err));
  return Status::ok(Unit{});
}

SettingsStore::SettingsStore(std::filesystem::path path, Settings in_force)
    : path_(std::move(path)), settings_(std::move(in_force)) {}

Settings SettingsStore::get() const {
  std::lock_guard guard(lock_);
  return settings_;
}

Result<Settings> SettingsStore::save(const Settings& received, const Announce& announce) {
  Settings copy;
  {
    std::lock_guard guard(lock_);
    // The record in force changes only once the file holds it: a failed write leaves memory,
    // file and pages agreeing on the old one.
    copy = sanitize_settings(received);
    if (auto written = write_settings_file(path_, copy); !written) return Result<Settings>::fail(written.error());
    settings_ = copy;
  }
  if (announce) {
    if (auto sent = announce(copy); !sent) return Result<Settings>::fail(sent.error());
  }
  return Result<Settings>::ok(std::move(copy));
}

}  // namespace nappity
