/*
 * Tests the owning GObject pointer and the scoped signal connection on plain GObject instances.
 * Lifetime is watched from outside through a weak reference. Signal delivery is checked by
 * emitting "notify" by hand and looking at what the handlers wrote through their data pointer.
 */
#include "common/gobject.hpp"

#include <gtest/gtest.h>

#include <string>

using nappity::GObjectPtr;
using nappity::SignalConnection;

namespace {

// Counts finalizations through a weak reference.
struct Watch {
  // The weak reference keeps the address of `gone`, so a Watch must stay in place and outlive the
  // object it watches.
  explicit Watch(GObject* o) { g_object_weak_ref(o, [](gpointer n, GObject*) { ++*static_cast<int*>(n); }, &gone); }
  int gone = 0;
};

GObject* new_object() { return G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)); }

}  // namespace

TEST(GObjectPtr, AdoptTakesOverAndRefAddsOne) {
  GObject* raw = new_object();
  Watch watch(raw);
  {
    auto owner = GObjectPtr<GObject>::adopt(raw);
    {
      auto second = GObjectPtr<GObject>::ref(raw);
      auto copy = second;
      GObjectPtr<GObject> moved = std::move(copy);
      EXPECT_FALSE(copy);
      EXPECT_EQ(moved.get(), raw);
    }
    // Had the inner block released one reference too many, the object would have ended at its
    // brace and this would read 1.
    EXPECT_EQ(watch.gone, 0);
    // The right side takes its reference before the assignment drops the old one, so the count
    // does not touch zero in between.
    owner = GObjectPtr<GObject>::ref(owner.get());  // self-assignment through a new reference
    EXPECT_EQ(watch.gone, 0);
  }
  EXPECT_EQ(watch.gone, 1);
}

TEST(SignalConnection, DisconnectsWhenItGoesAndOutlivesItsInstance) {
  auto object = GObjectPtr<GObject>::adopt(new_object());
  int calls = 0;
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  const auto bump = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); });
  {
    SignalConnection c(object.get(), "notify", bump, &calls);
    SignalConnection moved = std::move(c);
    g_signal_emit_by_name(object.get(), "notify", nullptr);
  }
  // Both `c` and `moved` have ended here; a handler still connected would bring calls to 2.
  g_signal_emit_by_name(object.get(), "notify", nullptr);
  EXPECT_EQ(calls, 1);

  // Declared after `object`, this would normally be destroyed before it; the reset below forces
  // the opposite order.
  SignalConnection held(object.get(), "notify", bump, &calls);
  g_signal_emit_by_name(object.get(), "notify", nullptr);
  EXPECT_EQ(calls, 2);
  object.reset();  // the instance goes first; the connection's end must not touch it
}

TEST(SignalConnection, AfterRunsBehindTheOrdinaryHandlers) {
  auto object = GObjectPtr<GObject>::adopt(new_object());
  std::string order;
  const auto late = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer s) { *static_cast<std::string*>(s) += "after "; });
  const auto early = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer s) { *static_cast<std::string*>(s) += "first "; });
  // Connected first on purpose: without the flag, handlers run in order of connection and the text
  // would be "after first ".
  SignalConnection after(object.get(), "notify", late, &order, G_CONNECT_AFTER);
  SignalConnection first(object.get(), "notify", early, &order);
  g_signal_emit_by_name(object.get(), "notify", nullptr);
  EXPECT_EQ(order, "first after ");
}
