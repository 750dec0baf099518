#pragma once
// The events waiting for one page. A busy page gets a few at a time; what
// piles up meanwhile is bounded: a newer state replaces the one still waiting,
// page chatter goes oldest first, and what a person did is kept.

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nappity::shell {

class EventOutbox {
 public:
  enum class Kind {
    // A whole state (the pointer, the tray's line, the settings record): only the newest matters.
    latest,
    // A person's act or a fact told once (a tray click, a sleep): never dropped.
    keep,
    // Anything else, most of all what pages emit: dropped oldest first when too much waits.
    droppable,
  };
  static Kind kind_of(std::string_view name);

  struct Event {
    std::string name;
    std::string payload;
  };

  // Handed to the page at once, before any waits.
  static constexpr std::size_t kInFlight = 4;
  static constexpr std::size_t kMaxWaiting = 256;
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{4} << 20;

  // Queues an event. Refused (false, nothing queued) only for an event that must
  // not be lost when as many of those already wait as the page may hold.
  bool push(std::string name, std::string payload);
  // The next event for the page while fewer than kInFlight are with it.
  std::optional<Event> take();
  // The page has finished with one event it was given.
  void finished();

  std::size_t waiting() const { return queue_.size(); }
  std::size_t in_flight() const { return in_flight_; }
  // Events dropped since the last call.
  std::size_t take_dropped();

 private:
  struct Entry {
    Event event;
    Kind kind;
  };
  void drop_oldest_droppable();

  std::list<Entry> queue_;
  std::unordered_map<std::string, std::list<Entry>::iterator> latest_;
  std::size_t bytes_ = 0;
  std::size_t kept_ = 0;
  std::size_t kept_bytes_ = 0;
  std::size_t droppable_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace nappity::shell
