/*
 * Keeps the events waiting for one page in arrival order and sorts them by name into kinds that
 * differ once too much waits. Pushing replaces, refuses or trims according to kind, taking hands
 * over the front entry, and each finished event frees a slot for the next take. The counters and
 * the index of waiting states change together with the queue.
 */
#include "shell/event_outbox.hpp"

namespace nappity::shell {

EventOutbox::Kind EventOutbox::kind_of(std::string_view name) {
  // settings-changed carries the whole record, so the newest one loses nothing.
  if (name == "cursor-moved" || name == "tray-status" || name == "settings-changed") return Kind::latest;
  // A tray click toggles or asks once; a sleep is told once.
  if (name == "tray-action" || name == "system-slept") return Kind::keep;
  return Kind::droppable;
}

bool EventOutbox::push(std::string name, std::string payload) {
  const Kind kind = kind_of(name);
  if (kind == Kind::latest) {
    if (auto it = latest_.find(name); it != latest_.end()) {
      bytes_ = bytes_ - it->second->event.payload.size() + payload.size();
      it->second->event.payload = std::move(payload);
      return true;
    }
  }
  const std::size_t size = name.size() + payload.size();
  if (kind == Kind::keep) {
    if (kept_ >= kMaxWaiting || kept_bytes_ + size > kMaxWaitingBytes) return false;
    ++kept_;
    kept_bytes_ += size;
  }
  // Trimming stops when this count reaches zero, since kept events and states alone may hold the
  // bytes over the budget.
  if (kind == Kind::droppable) ++droppable_;
  bytes_ += size;
  queue_.push_back({{std::move(name), std::move(payload)}, kind});
  // The name was moved into the queue, so it is read back from there. List iterators stay valid
  // while other entries are erased.
  if (kind == Kind::latest) latest_.emplace(queue_.back().event.name, std::prev(queue_.end()));
  while (droppable_ > 0 && (droppable_ > kMaxWaiting || bytes_ > kMaxWaitingBytes)) drop_oldest_droppable();
  return true;
}

void EventOutbox::drop_oldest_droppable() {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->kind != Kind::droppable) continue;
    bytes_ -= it->event.name.size() + it->event.payload.size();
    --droppable_;
    ++dropped_;
    queue_.erase(it);
    return;
  }
}

std::optional<EventOutbox::Event> EventOutbox::take() {
  if (queue_.empty() || in_flight_ >= kInFlight) return std::nullopt;
  Entry& e = queue_.front();
  const std::size_t size = e.event.name.size() + e.event.payload.size();
  bytes_ -= size;
  // Forgotten before the entry leaves the queue, or the next push of this name would write through
  // a dead iterator.
  if (e.kind == Kind::latest) latest_.erase(e.event.name);
  if (e.kind == Kind::keep) {
    --kept_;
    kept_bytes_ -= size;
  }
  if (e.kind == Kind::droppable) --droppable_;
  Event event = std::move(e.event);
  queue_.pop_front();
  ++in_flight_;
  return event;
}

void EventOutbox::finished() {
  // An extra call must not wrap the unsigned count, which would stop take for good.
  if (in_flight_ > 0) --in_flight_;
}

std::size_t EventOutbox::take_dropped() {
  const std::size_t n = dropped_;
  dropped_ = 0;
  return n;
}

}  // namespace nappity::shell
