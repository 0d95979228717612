// The news of a refresh: for each selected category the feeds of the
// selected source, their items as stories, unwanted and repeated stories
// dropped, newest first, eight per category.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "base/result.h"
#include "sidebar/providers.h"
#include "sidebar/rss.h"
#include "sidebar/service_addresses.h"
#include "sidebar/snapshot.h"
#include "sidebar/startup_news.h"

namespace vellomar::sidebar {

struct FeedSource {
  std::string Name;  // the story source when the channel has no title
  std::string URL;
  std::string Parser;                 // "" for RSS; "cyzone" for the start-up site
  std::vector<std::string> Keywords;  // when set, only matching stories remain
};

// Source id to category id to the feeds in order.
using FeedTable = std::map<std::string, std::map<std::string, std::vector<FeedSource>>>;

// The 19 feeds of the two sources on the endpoints' hosts.
FeedTable newsFeedTable(const ServiceEndpoints& endpoints);
// The source's feeds of the category; the "bbc" ones when the source has
// no table or no feed for it.
std::vector<FeedSource> newsFeedsFor(const FeedTable& table, const std::string& source, const std::string& category);

// The story of an item: needs a link and a title that is not empty after
// cleaning.
std::optional<NewsStory> buildStory(std::string_view sourceName, const RssItem& item, const date::time_zone* machine);
// Sport, audio and video pages of the BBC, TechCrunch's podcasts and event
// promotions. Each title test applies only on its publisher's host.
bool shouldSkipStory(const NewsStory& story);
// No keywords keep every story; otherwise one keyword must occur in the
// lower-cased title, summary and source.
bool feedStoryMatches(const FeedSource& feed, const NewsStory& story);

struct NewsFetchOptions {
  // The zone that feed dates with a zone abbreviation are read in; nullptr
  // is the machine's.
  const date::time_zone* machineZone = nullptr;
};

class NewsFetch final : public NewsProvider {
 public:
  explicit NewsFetch(ServiceEndpoints endpoints = {}, NewsFetchOptions options = {});

  base::Result<NewsSnapshot> fetchNews(const std::vector<std::string>& categories, const std::string& source,
                                       const FetchContext& ctx) override;

  // One feed's stories in document order.
  base::Result<std::vector<NewsStory>> fetchFeedStories(const FeedSource& feed, const FetchContext& ctx) const;
  // Appends the feeds' stories whose address is not taken yet (and takes
  // them); returns the number of feeds that failed.
  int collectFeedStories(const std::vector<FeedSource>& feeds, std::vector<NewsStory>& stories,
                         std::set<std::string>& taken, const FetchContext& ctx) const;

 private:
  FeedTable table_;
  NewsFetchOptions options_;
  StartupNewsSite startupSite_;
};

}  // namespace vellomar::sidebar
