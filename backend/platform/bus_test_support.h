// Test support for the services on the session bus: a peer of the test on
// a thread of its own (its own connection and main context, so that the
// objects it exports answer while the test waits), and waiting on a
// condition with a generous deadline. The tests run on a private bus
// (dbus-run-session) and skip without one.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/session_bus.h"

namespace vellomar::platform::testing {

inline bool haveSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// The bus of the test's own CTest entry, never the user's.
inline bool onPrivateBus() { return haveSessionBus() && std::getenv("VELLOMAR_PRIVATE_BUS") != nullptr; }

#define REQUIRE_PRIVATE_BUS()                         \
  if (!::vellomar::platform::testing::onPrivateBus()) \
  GTEST_SKIP() << "needs the private session bus of its CTest entry (dbus-run-session)"

// Polls the condition until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class BusPeer {
 public:
  BusPeer() {
    auto opened = openSessionBus();
    if (opened.ok()) bus_ = std::move(*opened);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~BusPeer() {
    g_main_loop_quit(loop_);
    g_main_context_wakeup(context_);
    thread_.join();
    bus_.reset();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  GDBusConnection* bus() const { return bus_.get(); }

  // Runs the function on the peer's thread (where the objects it exports
  // answer) and waits for it.
  void run(std::function<void()> fn) {
    std::promise<void> done;
    auto job = std::make_pair(&fn, &done);
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<decltype(job)*>(data);
          (*j->first)();
          j->second->set_value();
          return G_SOURCE_REMOVE;
        },
        &job);
    done.get_future().wait();
  }

  // Exports the interface (the first of the node's XML) at the path, on the
  // peer's thread.
  guint exportObject(const char* xml, const char* path, const GDBusInterfaceVTable* vtable, gpointer data) {
    guint id = 0;
    run([&] {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
      id = g_dbus_connection_register_object(bus(), path, node->interfaces[0], vtable, data, nullptr, nullptr);
      g_dbus_node_info_unref(node);
    });
    return id;
  }

  bool requestName(const char* name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", name, 4u));
    if (reply == nullptr) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // the primary owner
  }
  void releaseName(const char* name) {
    if (GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                               g_variant_new("(s)", name))) {
      g_variant_unref(reply);
    }
  }

  // A call from the test's thread; null (and the error in lastError) on failure.
  GVariant* call(const std::string& dest, const std::string& path, const std::string& iface, const std::string& method,
                 GVariant* params) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus(), dest.c_str(), path.c_str(), iface.c_str(), method.c_str(),
                                                  params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
    if (reply == nullptr) lastError = takeGError(err);
    return reply;
  }

  std::string lastError;

 private:
  SessionBus bus_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace vellomar::platform::testing
