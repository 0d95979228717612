// The hot key through the desktop's shortcuts portal. The binding's text
// and the reading of the portal's answer need no bus; the client itself is
// checked on a private bus (dbus-run-session) against a stand-in portal
// that records the sessions and bindings, grants, refuses or changes them,
// and reports activations.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/env.h"
#include "platform/bus_test_support.h"
#include "platform/hotkey_binding.h"
#include "platform/hotkey_manager.h"
#include "platform/hotkey_portal.h"

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;
using testing::BusPeer;
using testing::waitUntil;

// Compared as a whole, so a changed wording of the in-use error fails these tests.
constexpr const char* kInUse = "global hotkey is already in use by another application";

// ---- the mapping ---------------------------------------------------------------

TEST(ShortcutsPortalMapping, TheBindingIsWrittenInTheShortcutsForm) {
  // The pairs cover what the conversion has to settle: modifiers come out in a fixed order
  // whatever the input order ("Shift+Control+k" gives "CTRL+SHIFT+k"), and key aliases become
  // keysym names ("PgUp" gives "Page_Up", "Del" gives "Delete").
  const std::pair<const char*, const char*> cases[] = {
      {"ctrl + alt + space", "CTRL+ALT+space"}, {"Shift+Control+k", "CTRL+SHIFT+k"},
      {"alt+ArrowUp", "ALT+Up"},                {"Shift+PgUp", "SHIFT+Page_Up"},
      {"Ctrl+PageDown", "CTRL+Page_Down"},      {"Alt+f12", "ALT+F12"},
      {"Alt+Shift+5", "ALT+SHIFT+5"},           {"Ctrl+return", "CTRL+Return"},
      {"Ctrl+Backspace", "CTRL+BackSpace"},     {"Ctrl+Alt+Del", "CTRL+ALT+Delete"},
      {"Ctrl+Tab", "CTRL+Tab"},                 {"Alt+F24", "ALT+F24"},
  };
  for (const auto& [binding, want] : cases) {
    auto spec = parseGlobalHotkeyBinding(binding);
    ASSERT_TRUE(spec.ok()) << binding;
    EXPECT_EQ(hotkey_portal::portalTrigger(*spec), want) << binding;
  }
}

// BindShortcuts' results with our shortcut (or another id) and its trigger.
GVariant* bindResults(const char* id, const char* trigger) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (trigger != nullptr) g_variant_builder_add(&props, "{sv}", "trigger_description", g_variant_new_string(trigger));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  // Adding with a(sa{sv})'s element format consumes the props builder. When no entry is added
  // nothing consumes it, so the other branch has to clear it to free its contents.
  if (id != nullptr) g_variant_builder_add(&list, "(sa{sv})", id, &props);
  else g_variant_builder_clear(&props);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&list));
  // Sinking the floating reference gives the caller a real one. bindAnswer only borrows its
  // results, so the caller must unref them.
  return g_variant_ref_sink(g_variant_builder_end(&results));
}

TEST(ShortcutsPortalMapping, RefusedAndChangedBindingsAreReportedAsTakenKeys) {
  struct Case {
    guint32 code;
    const char* id;       // null: our shortcut is missing
    const char* trigger;  // null: no trigger_description
    const char* want;     // the granted text, or null for the in-use error
  };
  // For a success code the wanted text is the reported one unless it parses to another binding.
  // "Ctrl+Alt+K" parses and differs from the asked Ctrl+Alt+Space, so it is an error, while
  // "Strg+Alt+Leertaste" and "Meta+Space" are expected back unchanged. In the last two rows the
  // trigger matches, so only the code can cause the error.
  const Case cases[] = {
      {0, hotkey_portal::kShortcutId, "Ctrl+Alt+Space", "Ctrl+Alt+Space"},
      {0, hotkey_portal::kShortcutId, "CTRL+ALT+space", "CTRL+ALT+space"},
      {0, hotkey_portal::kShortcutId, "", ""},                 // the desktop names none
      {0, hotkey_portal::kShortcutId, nullptr, ""},
      {0, hotkey_portal::kShortcutId, "Strg+Alt+Leertaste", "Strg+Alt+Leertaste"},  // its own words
      {0, hotkey_portal::kShortcutId, "Ctrl+Alt+K", nullptr},  // changed
      {0, hotkey_portal::kShortcutId, "Meta+Space", "Meta+Space"},
      {0, "someone-else", "Ctrl+Alt+Space", nullptr},
      {0, nullptr, nullptr, nullptr},
      {1, hotkey_portal::kShortcutId, "Ctrl+Alt+Space", nullptr},  // the user said no
      {2, hotkey_portal::kShortcutId, "Ctrl+Alt+Space", nullptr},
  };
  auto asked = parseGlobalHotkeyBinding("Ctrl+Alt+Space");
  ASSERT_TRUE(asked.ok());
  for (const Case& c : cases) {
    GVariant* results = bindResults(c.id, c.trigger);
    auto answer = hotkey_portal::bindAnswer(c.code, results, *asked);
    // Released before the answer is examined, which holds bindAnswer to returning text of its own
    // and not a pointer into the results.
    g_variant_unref(results);
    const std::string label = std::to_string(c.code) + " " + (c.trigger ? c.trigger : "(none)");
    if (c.want == nullptr) {
      ASSERT_FALSE(answer.ok()) << label;
      EXPECT_EQ(answer.error().text(), kInUse) << label;
    } else {
      ASSERT_TRUE(answer.ok()) << label;
      EXPECT_EQ(*answer, c.want) << label;
    }
  }
  // A success code with no results at all counts as a missing shortcut.
  auto bare = hotkey_portal::bindAnswer(0, nullptr, *asked);
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().text(), kInUse);
}

TEST(ShortcutsPortalMapping, OnlyAWaylandSessionUsesThePortal) {
  EXPECT_TRUE(hotkey_portal::waylandSession(base::fixedEnv({{"XDG_SESSION_TYPE", "wayland"}})));
  EXPECT_TRUE(hotkey_portal::waylandSession(base::fixedEnv({{"XDG_SESSION_TYPE", "Wayland"}})));
  EXPECT_FALSE(hotkey_portal::waylandSession(base::fixedEnv({{"XDG_SESSION_TYPE", "x11"}})));
  EXPECT_FALSE(hotkey_portal::waylandSession(base::fixedEnv({{"XDG_SESSION_TYPE", "tty"}})));
  // An unset variable counts as not Wayland.
  EXPECT_FALSE(hotkey_portal::waylandSession(base::fixedEnv({})));
}

// ---- on a private bus ------------------------------------------------------------

constexpr const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' name='options' direction='in'/>"
    "<arg type='o' name='handle' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' name='session_handle' direction='in'/>"
    "<arg type='a(sa{sv})' name='shortcuts' direction='in'/><arg type='s' name='parent_window' direction='in'/>"
    "<arg type='a{sv}' name='options' direction='in'/><arg type='o' name='handle' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";
constexpr const char* kSessionXml =
    "<node><interface name='org.freedesktop.portal.Session'><method name='Close'/></interface></node>";

// What the portal does with a BindShortcuts.
enum class Verdict { Grant, Refuse, Change };

// The desktop's portal: records CreateSession and BindShortcuts and answers
// each through its request object, as the real one does.
class StandInPortal {
 public:
  // The object is exported here and the bus name is claimed only in comeUp, so a client that finds
  // the name also finds the object behind it.
  StandInPortal() {
    static const GDBusInterfaceVTable vtable = {&onMethod, &onProperty, nullptr, {}};
    object_ = peer_.exportObject(kPortalXml, hotkey_portal::kPortalPath, &vtable, this);
  }
  // The exported objects hold this as their callback data. peer_ is the first member and so is
  // destroyed last, after the mutex and lists the handlers use; the objects therefore have to be
  // unregistered before any member goes.
  ~StandInPortal() {
    peer_.run([this] {
      g_dbus_connection_unregister_object(peer_.bus(), object_);
      for (guint id : sessionObjects_) g_dbus_connection_unregister_object(peer_.bus(), id);
    });
  }
  bool comeUp() { return peer_.requestName(hotkey_portal::kPortalName); }

  // Applies to the BindShortcuts calls that follow; a session already granted is not touched.
  void setVerdict(Verdict v) {
    std::lock_guard<std::mutex> lock(mu_);
    verdict_ = v;
  }
  // This and the next two accessors return copies, so a test can compare them while handlers go on
  // appending.
  std::vector<std::string> sessions() {
    std::lock_guard<std::mutex> lock(mu_);
    return sessions_;
  }
  std::vector<std::string> closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  // "session id trigger" for each BindShortcuts.
  std::vector<std::string> bindings() {
    std::lock_guard<std::mutex> lock(mu_);
    return bindings_;
  }
  // Reports an activation to the session's owner (to the owner of the
  // first session for a path that is none).
  void activate(const std::string& session, const char* id) {
    std::string owner;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A path that is no session still needs a receiver, so it goes to the first session's owner;
      // at(0) throws if no session has been opened yet.
      owner = owners_.count(session) != 0 ? owners_[session] : owners_[sessions_.at(0)];
    }
    // mu_ is released before this point, so a handler waiting for it cannot hold up the emission.
    peer_.run([&] {
      // Sent to one connection rather than broadcast. Each registration has its own connection, so
      // only the one that opened the session receives it.
      g_dbus_connection_emit_signal(peer_.bus(), owner.c_str(), hotkey_portal::kPortalPath,
                                    "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                    g_variant_new("(ost@a{sv})", session.c_str(), id, guint64{1},
                                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                    nullptr);
    });
  }

 private:
  // Has to match requestPrefix in the client: ":1.7" becomes "1_7". With any other form the client
  // would take the Response for another program's and drop it.
  static std::string senderPart(const char* sender) {
    std::string s = sender + 1;
    for (char& c : s) {
      if (c == '.') c = '_';
    }
    return s;
  }
  // Returns a copy, so the options may be released right after the call; a missing key gives an
  // empty string.
  static std::string token(GVariant* options, const char* key) {
    const gchar* t = nullptr;
    return g_variant_lookup(options, key, "&s", &t) ? t : "";
  }

  // The results are passed floating and taken over by the @ format, so callers do not unref them.
  void respond(const std::string& client, const std::string& request, guint32 code, GVariant* results) {
    g_dbus_connection_emit_signal(peer_.bus(), client.c_str(), request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static void onMethod(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    const std::string base = std::string(hotkey_portal::kPortalPath);
    if (g_strcmp0(method, "CreateSession") == 0) {
      GVariant* options = g_variant_get_child_value(params, 0);
      // The client's tokens become the last part of the request and session paths, which keeps the
      // objects of separate registrations apart.
      const std::string request = base + "/request/" + senderPart(sender) + "/" + token(options, "handle_token");
      const std::string session =
          base + "/session/" + senderPart(sender) + "/" + token(options, "session_handle_token");
      g_variant_unref(options);
      static const GDBusInterfaceVTable closer = {&onClose, nullptr, nullptr, {}};
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSessionXml, nullptr);
      // Registered before the reply goes out, so the session can be closed as soon as the client
      // knows its path.
      const guint id = g_dbus_connection_register_object(self->peer_.bus(), session.c_str(), node->interfaces[0],
                                                         &closer, self, nullptr, nullptr);
      // The registration keeps its own reference to the interface description, so the parsed node
      // can be released.
      g_dbus_node_info_unref(node);
      {
        // Recorded before the client is answered, so a test finds the session in the list once
        // Update has returned.
        std::lock_guard<std::mutex> lock(self->mu_);
        self->sessions_.push_back(session);
        self->owners_[session] = sender;
        self->sessionObjects_.push_back(id);
      }
      // The reply gives the request path and the Response on that path follows at once. The client
      // never gets time to subscribe in between, which checks that it did so beforehand.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
      self->respond(sender, request, 0, g_variant_builder_end(&results));
      return;
    }
    // BindShortcuts
    const gchar* session = nullptr;
    GVariantIter* shortcuts = nullptr;
    GVariant* options = nullptr;
    // The session path is borrowed from params, while the iterator and the options are new and are
    // released below; the null skips the parent window.
    g_variant_get(params, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, &options);
    const std::string request = base + "/request/" + senderPart(sender) + "/" + token(options, "handle_token");
    g_variant_unref(options);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    std::string asked;
    std::string askedId;
    while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &props)) {
      const gchar* trigger = nullptr;
      // With several shortcuts the last would win; the client sends exactly one.
      askedId = id;
      if (g_variant_lookup(props, "preferred_trigger", "&s", &trigger)) asked = trigger;
      g_variant_unref(props);
    }
    g_variant_iter_free(shortcuts);
    Verdict verdict;
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->bindings_.push_back(std::string(session) + " " + askedId + " " + asked);
      // Read once under the lock, so the trigger and the response code below follow the same
      // verdict even if a test sets another meanwhile.
      verdict = self->verdict_;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    GVariantBuilder granted;
    g_variant_builder_init(&granted, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&granted, "{sv}", "description", g_variant_new_string("Open the panel"));
    // A change is reported with the success code and a different trigger, so only the comparison
    // in bindAnswer can catch it. Otherwise the asked text is echoed, such as "CTRL+ALT+space",
    // which has to parse back to the asked binding.
    g_variant_builder_add(&granted, "{sv}", "trigger_description",
                          g_variant_new_string(verdict == Verdict::Change ? "Ctrl+Alt+K" : asked.c_str()));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(sa{sv})", askedId.c_str(), &granted);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&list));
    // A refusal keeps complete, matching results, so the code alone has to turn it down.
    self->respond(sender, request, verdict == Verdict::Refuse ? 1 : 0, g_variant_builder_end(&results));
  }

  static void onClose(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      // One handler serves every session object, so the path tells which was closed. It is
      // recorded before the reply, and so is listed by the time the client's Close call returns.
      self->closed_.emplace_back(path);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer) {
    // The client asks only for version and looks only at whether an answer comes.
    return g_variant_new_uint32(1);
  }

  BusPeer peer_;
  guint object_ = 0;
  // Taken by the handlers and accessors around the members below, which both the tests and the bus
  // callbacks use.
  std::mutex mu_;
  Verdict verdict_ = Verdict::Grant;
  std::vector<std::string> sessions_;
  std::map<std::string, std::string> owners_;  // the caller that made each session
  std::vector<guint> sessionObjects_;
  std::vector<std::string> closed_;
  std::vector<std::string> bindings_;
};

base::EnvLookup waylandEnv() { return base::fixedEnv({{"XDG_SESSION_TYPE", "wayland"}}); }

TEST(ShortcutsPortalBus, TheBindingGoesToThePortalAndItsActivationsBecomePresses) {
  REQUIRE_PRIVATE_BUS();
  StandInPortal portal;
  ASSERT_TRUE(portal.comeUp());
  ASSERT_TRUE(hotkey_portal::portalOffersShortcuts());
  auto manager = NewGlobalHotkeyManager(waylandEnv());
  // Odd spacing and case on purpose: the portal must get "CTRL+ALT+space" and binding() must give
  // "Ctrl+Alt+Space".
  base::Status st = manager->Update(" ctrl + alt + space ");
  ASSERT_TRUE(st.ok()) << st.error().text();
  ASSERT_EQ(portal.sessions().size(), 1u);
  const std::string first = portal.sessions()[0];
  EXPECT_EQ(portal.bindings(), std::vector<std::string>{first + " open-panel CTRL+ALT+space"});
  EXPECT_EQ(manager->binding(), "Ctrl+Alt+Space");

  // The two activations to be ignored are sent first, so an event from either would be queued
  // ahead of the real one. The path with the added x is no session and goes to the first session's
  // owner, so it does reach the client and tests its comparison of session paths.
  portal.activate(first, "someone-else");
  portal.activate(first + "x", hotkey_portal::kShortcutId);
  portal.activate(first, hotkey_portal::kShortcutId);
  auto press = manager->Events().popFor(10s);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->Type, kGlobalHotkeyTriggered);
  EXPECT_EQ(press->Binding, "Ctrl+Alt+Space");
  EXPECT_FALSE(manager->Events().tryPop().has_value()) << "other shortcuts and sessions give nothing";

  // A new binding opens a new session before the old one is closed.
  ASSERT_TRUE(manager->Update("Shift+Control+k").ok());
  ASSERT_EQ(portal.sessions().size(), 2u);
  const std::string second = portal.sessions()[1];
  EXPECT_EQ(portal.bindings().back(), second + " open-panel CTRL+SHIFT+k");
  // The old session may still be closing when Update returns, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return portal.closed() == std::vector<std::string>{first}; }));
  // Another spelling of the binding in force, "Shift+Control+k", so no third session may appear.
  ASSERT_TRUE(manager->Update("Ctrl+Shift+K").ok());
  EXPECT_EQ(portal.sessions().size(), 2u) << "the binding in force binds nothing";

  ASSERT_TRUE(manager->Stop().ok());
  // Compared without waiting, so Stop may return only after the portal has recorded the close.
  EXPECT_EQ(portal.closed(), (std::vector<std::string>{first, second}));
}

TEST(ShortcutsPortalBus, ARefusedOrChangedBindingIsATakenKeyAndTheOldOneStays) {
  REQUIRE_PRIVATE_BUS();
  StandInPortal portal;
  ASSERT_TRUE(portal.comeUp());
  auto manager = NewGlobalHotkeyManager(waylandEnv());
  ASSERT_TRUE(manager->Update("Ctrl+Alt+Space").ok());
  const std::string kept = portal.sessions()[0];
  // The two verdicts fail in different places, Refuse by its response code and Change by its
  // trigger "Ctrl+Alt+K" against the asked Ctrl+Alt+J, yet must look the same to the caller.
  for (Verdict verdict : {Verdict::Refuse, Verdict::Change}) {
    portal.setVerdict(verdict);
    base::Status st = manager->Update("Ctrl+Alt+J");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), kInUse);
    EXPECT_EQ(manager->binding(), "Ctrl+Alt+Space");
  }
  // The refused sessions are closed, the one in force is not, and still works.
  ASSERT_TRUE(waitUntil([&] { return portal.closed().size() == 2; }));
  // Session 0 is the one in force; 1 and 2 belong to the two failed updates and are closed in that
  // order.
  EXPECT_EQ(portal.closed(), (std::vector<std::string>{portal.sessions()[1], portal.sessions()[2]}));
  // An activation proves that the first session is still being listened to, which its absence from
  // the closed list alone would not show.
  portal.activate(kept, hotkey_portal::kShortcutId);
  auto press = manager->Events().popFor(10s);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->Binding, "Ctrl+Alt+Space");
  ASSERT_TRUE(manager->Stop().ok());
}

TEST(ShortcutsPortalBus, AnX11SessionNeverAsksThePortal) {
  REQUIRE_PRIVATE_BUS();
  StandInPortal portal;
  ASSERT_TRUE(portal.comeUp());
  auto manager = NewGlobalHotkeyManager(base::fixedEnv({{"XDG_SESSION_TYPE", "x11"}}));
  // Whether this succeeds depends on the machine, so both outcomes are accepted. What counts is
  // that the portal, though present on the bus, saw no session.
  base::Status st = manager->Update("Ctrl+Alt+F19");  // grabbed on the X server when there is one
  if (!st.ok()) {
    EXPECT_NE(st.error().text().find("register global hotkey"), std::string::npos) << st.error().text();
  }
  ASSERT_TRUE(manager->Stop().ok());
  EXPECT_TRUE(portal.sessions().empty());
}

TEST(ShortcutsPortalBus, WithoutAPortalOnTheBusItIsNotOffered) {
  REQUIRE_PRIVATE_BUS();
  // With a service file installed the bus could start a real portal in answer to the call, and the
  // expectation below would not hold.
  if (::access("/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service", F_OK) == 0) {
    GTEST_SKIP() << "a portal is installed as a bus service";
  }
  EXPECT_FALSE(hotkey_portal::portalOffersShortcuts());
}

}  // namespace
}  // namespace vellomar::platform
