#pragma once
// Ownership of GObjects and signal handlers, so that every reference taken is dropped once and
// no handler outlives the C++ object it was given.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace nappity {

// Holds one reference to a GObject. How it got that reference is spelled out where it is made:
// `adopt` takes over a reference the caller already owns (a `_new` result, a "transfer full"
// return); `ref` takes a reference of its own to an object someone else owns.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  [[nodiscard]] static GObjectPtr adopt(T* owned) { return GObjectPtr(owned); }
  [[nodiscard]] static GObjectPtr ref(T* borrowed) {
    return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }

  GObjectPtr(const GObjectPtr& other) : GObjectPtr(ref(other.p_)) {}
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// A deleter calling a C library's own free function: std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

// One signal handler, disconnected when this goes, unless the instance is already gone (its
// handlers went with it). For handlers whose data is a C++ object that may die first.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data,
                   GConnectFlags flags = GConnectFlags(0))
      : id_(g_signal_connect_data(instance, signal, handler, data, nullptr, flags)) {
    g_weak_ref_init(&instance_, instance);
  }
  SignalConnection(SignalConnection&& other) noexcept : id_(std::exchange(other.id_, 0)) {
    g_weak_ref_init(&instance_, nullptr);
    if (id_) move_instance_from(other);
  }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      id_ = std::exchange(other.id_, 0);
      if (id_) move_instance_from(other);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&instance_);
  }

  void disconnect() {
    if (!id_) return;
    if (gpointer instance = g_weak_ref_get(&instance_)) {
      g_signal_handler_disconnect(instance, id_);
      g_object_unref(instance);
    }
    id_ = 0;
    g_weak_ref_set(&instance_, nullptr);
  }

 private:
  void move_instance_from(SignalConnection& other) {
    gpointer instance = g_weak_ref_get(&other.instance_);
    g_weak_ref_set(&instance_, instance);
    g_weak_ref_set(&other.instance_, nullptr);
    if (instance) g_object_unref(instance);
  }

  gulong id_ = 0;
  GWeakRef instance_{};
};

}  // namespace nappity
