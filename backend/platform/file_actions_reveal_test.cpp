// Reveal over a private session bus (dbus-run-session): a stand-in file
// manager in a child process answers ShowItems.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/file_actions_linux.h"
#include "platform/file_actions_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using testing_support::TempDir;

// Checks both ways a reveal can go: the file manager on the bus shows the item, or the folder that
// holds it opens. The mock file manager is a child process on the same session bus and reports
// through files, one written once it is set up and one holding the call it received. Tests that
// use it wait for the first file before they reveal anything. FolderRecordingActions replaces the
// folder fallback so that nothing is launched, while the test without a bus runs the real fallback
// in a child process.
constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

struct MockState {
  std::string outPath;
  std::string readyPath;
  bool refuse = false;
};

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
              GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<MockState*>(data);
  if (state->refuse) {
    // A file manager that owns the name but cannot show anything.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Spawn.ChildExited",
                                               "the file manager could not start");
    return;
  }
  std::string out = method;
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // "as" hands over an iterator that has to be freed, while "&s" only borrows the string from
  // params.
  g_variant_get(params, "(as&s)", &uris, &startup);
  const gchar* uri = nullptr;
  while (g_variant_iter_loop(uris, "&s", &uri)) out += std::string(" ") + uri;
  g_variant_iter_free(uris);
  out += std::string(" [") + startup + "]";
  (void)base::writeFileAtomic(state->outPath, out, 0644);
  // The method declares no output arguments, so the reply is empty. It is sent after the file is
  // written, so the record is made before RevealPath returns.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// args: the file the calls are written to, the file written once the name
// is owned, and "refuse" for one that answers every call with an error.
VELLOMAR_CHILD_ROLE(file_manager_mock, args) {
  // GDBus keeps only a pointer to this object, which stays valid because the main loop below is
  // never told to quit.
  MockState state{args.at(0), args.at(1), args.size() > 2 && args[2] == "refuse"};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Each setup step that fails has its own exit code, 2, 3 or 4, which tells them apart.
  if (bus == nullptr) return 2;
  // GDBus checks incoming arguments against this description, so the XML has to match the "(ass)"
  // that RevealPath sends; otherwise the call is answered with an error and onMethod does not run.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onMethod, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a caller that finds the name also
  // finds the object.
  if (g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, &state,
                                        nullptr, nullptr) == 0) {
    return 3;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (reply == nullptr) return 4;
  g_variant_unref(reply);
  (void)base::writeFileAtomic(state.readyPath, "ready", 0644);
  // Incoming calls are dispatched by the default main context, so onMethod runs only while this
  // loop does.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

// Records the folder the fallback opens instead of launching anything.
class FolderRecordingActions final : public LinuxFileActions {
 public:
  OpenOutcome openContainingFolder(const std::string& folder) override {
    opened.push_back(folder);
    // RevealPath reads an empty outcome as an opened folder and returns success.
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

// Looks only at the variable that dbus-run-session sets, although GLib can find a bus in other
// ways too.
bool haveSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// Reveals argv[0] with no session bus at all (none named, none to start),
// through a fresh GLib that reads the fixture folders.
VELLOMAR_CHILD_ROLE(reveal_without_bus, args) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The plain class is used so that the real fallback runs. It has no prompts, so a failure shows
  // up only on stderr and in the exit code.
  LinuxFileActions actions;
  base::Status st = actions.RevealPath(args.at(0));
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}

// Without a session bus the containing folder opens in the desktop's
// default application for folders.
TEST(FileActionsReveal, WithoutASessionBusTheFolderOpensInItsDefaultApplication) {
  TempDir home;
  // The runtime folder stays empty on purpose: without an address in the environment GLib looks
  // for a socket named "bus" there, and the user's real one must not be found.
  const std::string data = home.path() + "/data", config = home.path() + "/config", run = home.path() + "/run";
  for (const std::string& dir : {data + "/applications", config, run, home.path() + "/docs"}) {
    ASSERT_TRUE(base::mkdirAll(dir, 0700).ok());
  }
  const std::string script = testing::writeRecorderScript(home.path());
  // The entry declares the folder type and mimeapps.list makes it the default for that type. "%f"
  // passes a local path instead of a URI, which is why the script's output is compared with a
  // plain path.
  testing::writeText(data + "/applications/vellomar-folders.desktop",
                     "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + script +
                         " %f\nMimeType=inode/directory;\n");
  testing::writeText(config + "/mimeapps.list", "[Default Applications]\ninode/directory=vellomar-folders.desktop\n");
  const std::string file = home.path() + "/docs/report.txt";
  testing::writeText(file, "x");

  testing_support::Child child = testing_support::spawnSelf(
      "reveal_without_bus", {file},
      {{"HOME", home.path()}, {"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}, {"XDG_RUNTIME_DIR", run},
       {"XDG_DATA_DIRS", data + ":/usr/share"}});
  ASSERT_EQ(child.wait(), 0);
  // The launched script runs on its own and may finish after the child has exited, so its output
  // is waited for.
  EXPECT_EQ(testing::waitForFile(script + ".out"), home.path() + "/docs\n");
}

TEST(FileActionsReveal, WithoutAFileManagerTheFolderOpens) {
  if (!haveSessionBus()) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
  // With such a service installed the bus would start the real file manager for the call, and the
  // fallback under test would not run.
  if (::access("/usr/share/dbus-1/services/org.freedesktop.FileManager1.service", F_OK) == 0) {
    GTEST_SKIP() << "a file manager is installed as a bus service";
  }
  TempDir dir;
  testing::writeText(dir.path() + "/report.txt", "x");
  FolderRecordingActions actions;
  base::Status st = actions.RevealPath(dir.path() + "/report.txt");
  ASSERT_TRUE(st.ok()) << st.error().text();
  // Comparing the whole list shows that the folder was opened exactly once and that the file name
  // was cut off.
  EXPECT_EQ(actions.opened, std::vector<std::string>{dir.path()});
}

TEST(FileActionsReveal, AFileManagerThatCannotShowTheItemLeavesTheFolderToOpen) {
  if (!haveSessionBus()) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
  TempDir dir;
  const std::string file = dir.path() + "/report.txt";
  testing::writeText(file, "x");
  testing_support::Child mock =
      testing_support::spawnSelf("file_manager_mock", {dir.path() + "/calls", dir.path() + "/ready", "refuse"});
  // Without this wait the call could fail because the name has no owner yet, and the test would
  // pass without the refusal ever happening.
  ASSERT_TRUE(testing::waitForFile(dir.path() + "/ready").has_value());
  FolderRecordingActions actions;
  base::Status st = actions.RevealPath(file);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(actions.opened, std::vector<std::string>{dir.path()});
}

TEST(FileActionsReveal, TheFileManagerIsAskedToShowTheItem) {
  if (!haveSessionBus()) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
  TempDir dir;
  // The space makes the path and its URI differ ("my%20report.txt"), so a plain path sent over the
  // bus would fail the comparison.
  const std::string file = dir.path() + "/my report.txt";
  testing::writeText(file, "x");
  testing_support::Child mock =
      testing_support::spawnSelf("file_manager_mock", {dir.path() + "/calls", dir.path() + "/ready"});
  ASSERT_TRUE(testing::waitForFile(dir.path() + "/ready").has_value());

  FolderRecordingActions actions;
  base::Status st = actions.RevealPath(file);
  ASSERT_TRUE(st.ok()) << st.error().text();
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  // The expected URI comes from the same GLib function that RevealPath uses, so this checks what
  // was sent, not how GLib encodes it.
  EXPECT_EQ(testing::waitForFile(dir.path() + "/calls"), "ShowItems " + std::string(uri) + " []");
  g_free(uri);
  // A reveal that the file manager accepted must not open the folder as well.
  EXPECT_TRUE(actions.opened.empty());
}

}  // namespace
}  // namespace vellomar::platform
