// libFuzzer entry of the news parser: any bytes give a channel or an error,
// and every item becomes a story or is skipped, never a crash, a hang or
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sidebar/news_feeds.h"
#include "sidebar/rss.h"
#include "sidebar/weather_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto channel = vellomar::sidebar::parseRSS(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!channel.ok()) return 0;
  static const auto* zone = vellomar::sidebar::machineZone();
  for (const auto& item : channel->items) {
    auto story = vellomar::sidebar::buildStory("Fuzz", item, zone);
    if (story) (void)vellomar::sidebar::shouldSkipStory(*story);
  }
  return 0;
}
