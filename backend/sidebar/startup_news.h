// The start-up news site: its channel API first, its channel page when the
// API fails or yields nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sidebar/providers.h"
#include "sidebar/service_addresses.h"
#include "sidebar/snapshot.h"

namespace vellomar::sidebar {

struct FeedSource;

struct CyzoneArticle {
  std::string title;
  std::string url;
  std::string content_id;
  std::int64_t published_at = 0;
};

struct CyzoneChannelResponse {
  std::vector<CyzoneArticle> data;
};

void decode(base::json::Decoder& d, const base::json::Node& n, CyzoneArticle& out);
void decode(base::json::Decoder& d, const base::json::Node& n, CyzoneChannelResponse& out);

// The trimmed segment after "category" or "channel" in the address's path;
// "2" without one.
std::string cyzoneChannelIDFromFeedURL(std::string_view url);
// Titles of fewer than 4 characters are badges, not headlines.
bool isCyzoneBadgeOnlyTitle(std::string_view title);
// Leading badge words ("独家 ", "原创 ", "联合 ", "融资 ") removed while the
// title keeps at least 8 characters.
std::string normalizeCyzoneLinkTitle(std::string_view title);
// The trimmed feed name; "Cyzone" when blank.
std::string cyzoneStorySourceName(std::string_view feedName);

// The anchors of a page: address and link text, in document order.
struct PageLink {
  std::string href;
  std::string text;
};
std::vector<PageLink> findPageLinks(std::string_view page);

class StartupNewsSite {
 public:
  explicit StartupNewsSite(std::string apiBaseURL = kStartupSiteAPIBase, std::string origin = kStartupSiteOrigin);

  // Absolute address of an article: an empty url becomes "/article/<id>.html",
  // "//" gets "https:", "/" the site origin.
  std::string normalizeCyzoneArticleURL(std::string_view url, std::string_view contentID) const;
  std::string apiURL(const FeedSource& feed) const;

  base::Result<std::vector<NewsStory>> fetchCyzoneStories(const FeedSource& feed, const FetchContext& ctx) const;
  base::Result<std::vector<NewsStory>> fetchCyzoneStoriesFromAPI(const FeedSource& feed,
                                                                 const FetchContext& ctx) const;
  base::Result<std::vector<NewsStory>> fetchCyzoneStoriesFromHTML(const FeedSource& feed,
                                                                  const FetchContext& ctx) const;

 private:
  std::string apiBaseURL_;
  std::string origin_;
};

}  // namespace vellomar::sidebar
