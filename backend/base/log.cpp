/*
 * Passes messages to a replaceable sink or, without one, to standard error. The calls named after
 * a level go through write, which drops what lies below the threshold; always goes straight to
 * writeLine and so skips that test. The threshold is atomic and read without a lock, while g_mu
 * guards the sink and keeps output lines whole.
 */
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

// Seconds; a debug log (one read for timings) adds milliseconds.
std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  std::string out(buf, n);
  if (g_level.load() <= Level::Debug) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
    out += frac;
  }
  return out;
}

// The lock is held while the sink runs, so a sink must not log or call setSink: g_mu is not
// recursive and the thread would block on itself.
void writeLine(Level lvl, std::string_view message) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_sink) {
    g_sink(lvl, message);
    return;
  }
  const std::string line = lvl == Level::Error ? "ERR | " + std::string(message)
                                               : timestamp() + " " + std::string(message);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void write(Level lvl, std::string_view message) {
  if (lvl < g_level.load()) return;
  writeLine(lvl, message);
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
// A sink receives these messages as Warning, whatever the threshold.
void always(std::string_view message) { writeLine(Level::Warning, message); }

void warnIfFailed(const Status& st, std::string_view what) {
  if (!st.ok()) warn(std::string(what) + ": " + st.error().text());
}

}  // namespace vellomar::base::log
