#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vellomar::base::log {

namespace {

std::atomic<Level> g_level{Level::Warning};
std::mutex g_mu;
Sink g_sink;

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void write(Level lvl, std::string_view message) {
  if (lvl < g_level.load()) return;
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_sink) {
    g_sink(lvl, message);
    return;
  }
  const std::string line = lvl == Level::Error ? "ERR | " + std::string(message)
                                               : timestamp() + " " + std::string(message);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

void setLevel(Level level) { g_level.store(level); }
Level level() { return g_level.load(); }

void setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_sink = std::move(sink);
}

void debug(std::string_view message) { write(Level::Debug, message); }
void info(std::string_view message) { write(Level::Info, message); }
void warn(std::string_view message) { write(Level::Warning, message); }
void error(std::string_view message) { write(Level::Error, message); }

void warnIfFailed(const Status& st, std::string_view what) {
  if (!st.ok()) warn(std::string(what) + ": " + st.error().text());
}

}  // namespace vellomar::base::log
