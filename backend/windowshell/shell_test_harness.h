// Test helpers for running the real window shell under a display: a private
// set of folders, the test page tree, and an inbox of the page's "test:*"
// events. Header-only; used by the display tests only.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "windowshell/gtk_window_shell.h"

namespace vellomar::windowshell {

std::span<const EmbeddedFile> testPageFiles();

namespace testing_harness {

// Waits until `pred` holds, up to `limit`; the last answer of `pred`. The
// default deadlines here are far above what a page takes on an idle machine
// (a loaded one takes ten times longer); checks that nothing happens give
// their own short limit.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

inline bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

// The folders of one simulated user under `root`.
inline std::map<std::string, std::string> userFolders(const std::string& root) {
  ::mkdir((root + "/run").c_str(), 0700);
  return {{"HOME", root + "/home"},
          {"XDG_CONFIG_HOME", root + "/config"},
          {"XDG_CACHE_HOME", root + "/cache"},
          {"XDG_DATA_HOME", root + "/data"},
          {"XDG_RUNTIME_DIR", root + "/run"}};
}

// Collects the page's "test:*" events (delivered in order, off the main thread).
class Inbox {
 public:
  void subscribe(WindowShell& shell, const std::vector<std::string>& events) {
    for (const std::string& e : events) {
      shell.on(e, [this, e](const base::json::Node& payload) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          got_[e].push_back(payload);
        }
        cv_.notify_all();
      });
    }
  }

  // The next payload of the event that matches, waiting up to `limit`.
  std::optional<base::json::Node> next(const std::string& event,
                                       std::function<bool(const base::json::Node&)> match = nullptr,
                                       std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    std::unique_lock<std::mutex> lock(mu_);
    std::optional<base::json::Node> found;
    cv_.wait_for(lock, limit, [&] {
      auto& list = got_[event];
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (!match || match(*it)) {
          found = std::move(*it);
          list.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The "test:report" answer to window.__report(name, ...).
  std::optional<base::json::Node> report(const std::string& name,
                                         std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    return next(
        "test:report",
        [&](const base::json::Node& n) {
          const base::json::Node* nm = n.find("name");
          return nm != nullptr && nm->text == name;
        },
        limit);
  }

  std::size_t count(const std::string& event) {
    std::lock_guard<std::mutex> lock(mu_);
    return got_[event].size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<base::json::Node>> got_;
};

inline const std::vector<std::string>& testEvents() {
  static const std::vector<std::string> kEvents{"test:boot",  "test:state",   "test:state-failed", "test:pong",
                                                "test:report", "test:storage", "test:channel",      "test:early"};
  return kEvents;
}

inline std::string text(const std::optional<base::json::Node>& n, const char* key) {
  if (!n) return "<none>";
  const base::json::Node* v = n->find(key);
  return v == nullptr ? "<missing>" : v->text;
}

// Options for a shell over the test pages, with its folders under `root`.
inline ShellOptions testOptions(const std::string& root, const std::string& windowClass = "VellomarTestShellWindow") {
  ShellOptions o;
  o.window.title = "Vellomar test";
  o.window.width = 200;
  o.window.height = 160;
  o.window.minWidth = 1;
  o.window.minHeight = 1;
  o.window.hideOnClose = true;
  o.window.windowClass = windowClass;
  o.pages = AssetTree::fromFiles(testPageFiles());
  o.storage.env = base::fixedEnv(userFolders(root));
  o.pageConsoleToStdout = std::getenv("VELLOMAR_TEST_PAGE_CONSOLE") != nullptr;
  return o;
}

// Runs `driver` on a thread of its own once the page is ready, then quits
// the shell (letting the close through) when the driver returns.
inline base::Status runWithDriver(GtkWindowShell& shell, ShellOptions options, Inbox& inbox,
                                  std::function<void(GtkWindowShell&)> driver) {
  std::thread thread;
  std::mutex mu;
  bool started = false;
  auto previousStartup = options.lifecycle.onStartup;
  options.lifecycle.onStartup = [&inbox, previousStartup](WindowShell& s) {
    inbox.subscribe(s, testEvents());
    if (previousStartup) previousStartup(s);
  };
  auto previousReady = options.lifecycle.onDomReady;
  options.lifecycle.onDomReady = [&, previousReady](WindowShell& s) {
    if (previousReady) previousReady(s);
    std::lock_guard<std::mutex> lock(mu);
    if (started) return;
    started = true;
    thread = std::thread([&] {
      driver(shell);
      shell.quit();
    });
  };
  if (!options.lifecycle.onBeforeClose) options.lifecycle.onBeforeClose = [](WindowShell&) { return false; };
  base::Status st = shell.run(std::move(options));
  if (thread.joinable()) thread.join();
  return st;
}

}  // namespace testing_harness
}  // namespace vellomar::windowshell
