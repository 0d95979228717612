/*
 * Turns a start-up news channel into at most 16 stories, asking a JSON API first and reading the
 * anchors of the channel's HTML page when that errors or yields nothing. Both routes start from
 * the feed's address: one extracts a channel id from it, the other fetches it as it stands.
 * Candidates are cleaned, dropped when the title is too short, keyed by article address so that
 * each appears once, and passed through shouldSkipStory before they count towards the limit. The
 * site object holds just its two base addresses, which no fetch changes.
 */
#include "sidebar/startup_news.h"

#include <re2/re2.h>

#include <chrono>
#include <map>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "sidebar/decode_fields.h"
#include "sidebar/news_feeds.h"
#include "sidebar/news_text.h"
#include "sidebar/web_request.h"

namespace vellomar::sidebar {

namespace {

namespace json = base::json;

// Caps the stories kept on both routes and is also the size asked of the API.
constexpr std::size_t kMaxStories = 16;
constexpr std::size_t kBadgeRunes = 4;
constexpr std::size_t kBadgeTitleExtraRunes = 4;

std::int64_t nowUnix(const FetchContext& ctx) {
  base::Clock& clock = ctx.clock != nullptr ? *ctx.clock : base::systemClock();
  const std::int64_t ms = clock.unixMillis();
  // Rounds down on both sides of zero, where plain division would round towards it: 1999 ms gives
  // 1, -1 ms gives -1 and -1000 ms gives -1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Compiled on the first call and shared by later ones.
const RE2& anchorPattern() {
  // Matched byte by byte (Latin-1), so that stray bytes of a page never
  // stop a match; RE2 runs in time linear in the page's size.
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    // The flags ignore case and let the dot cross line breaks. The first group is a quoted href;
    // the second is lazy, so the text ends at the nearest closing tag and keeps any inner markup.
    return RE2(R"re((?is)<a[^>]+href=["']([^"']*)["'][^>]*>(.*?)</a>)re", options);
  }();
  return pattern;
}

}  // namespace

void decode(json::Decoder& d, const json::Node& n, CyzoneArticle& out) {
  json::decodeFields(d, n,
                     {{"title", field(out.title)},
                      {"url", field(out.url)},
                      {"content_id", field(out.content_id)},
                      {"published_at", field(out.published_at)}},
                     "sidebar.cyzoneArticle");
}

void decode(json::Decoder& d, const json::Node& n, CyzoneChannelResponse& out) {
  json::decodeFields(d, n, {{"data", field(out.data)}}, "sidebar.cyzoneChannelResponse");
}

std::string cyzoneChannelIDFromFeedURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts) return "2";
  std::string_view path = parts->path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::vector<std::string> segments = base::split(path, '/');
  // Stops one short of the end because a marker needs a segment after it. A blank one does not end
  // the search: "channel/ /category/7" gives "7".
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != "category" && segments[i] != "channel") continue;
    std::string next = base::trim(segments[i + 1]);
    if (!next.empty()) return next;
  }
  return "2";
}

bool isCyzoneBadgeOnlyTitle(std::string_view title) {
  const std::string_view t = base::trimView(title);
  return t.empty() || runeCount(t) < kBadgeRunes;
}

std::string normalizeCyzoneLinkTitle(std::string_view title) {
  static constexpr std::string_view kBadges[] = {"独家 ", "原创 ", "联合 ", "融资 "};
  std::string t = base::trim(title);
  // Starts over after each removal, since badges may follow one another in any order. Every round
  // shortens the title, so the loop ends.
  for (bool again = true; again;) {
    again = false;
    for (const std::string_view badge : kBadges) {
      // Each badge is 3 runes with its space, so the limit is 7: "原创 一二三四五" has 8 and is cut, "独家
      // 一二三" has 6 and stays.
      if (base::startsWith(t, badge) && runeCount(t) > runeCount(badge) + kBadgeTitleExtraRunes) {
        t = base::trim(std::string_view(t).substr(badge.size()));
        again = true;
        break;
      }
    }
  }
  return t;
}

std::string cyzoneStorySourceName(std::string_view feedName) {
  std::string name = base::trim(feedName);
  if (name.empty() || base::equalFold(name, "Cyzone")) return "Cyzone";
  return name;
}

std::vector<PageLink> findPageLinks(std::string_view page) {
  std::vector<PageLink> links;
  re2::StringPiece input(page.data(), page.size());
  re2::StringPiece href;
  re2::StringPiece text;
  // Each match moves input past itself. The captures point into the page, hence the copies, which
  // can outlive it.
  while (RE2::FindAndConsume(&input, anchorPattern(), &href, &text)) {
    links.push_back({std::string(href.data(), href.size()), std::string(text.data(), text.size())});
  }
  return links;
}

StartupNewsSite::StartupNewsSite(std::string apiBaseURL, std::string origin)
    : apiBaseURL_(std::move(apiBaseURL)), origin_(std::move(origin)) {}

std::string StartupNewsSite::normalizeCyzoneArticleURL(std::string_view url, std::string_view contentID) const {
  std::string u = base::trim(url);
  const std::string id = base::trim(contentID);
  if (u.empty() && !id.empty()) u = "/article/" + id + ".html";
  // Tested before the single slash, which would also match and put the origin in front of a host
  // name. With neither url nor id the result is empty, and the API route drops the article.
  if (base::startsWith(u, "//")) return "https:" + u;
  if (base::startsWith(u, "/")) return origin_ + u;
  return u;
}

std::string StartupNewsSite::apiURL(const FeedSource& feed) const {
  return apiBaseURL_ + "/v2/content/channel/detail?channel_id=" +
         queryEscape(cyzoneChannelIDFromFeedURL(feed.URL)) + "&size=" + base::formatInt(kMaxStories);
}

base::Result<std::vector<NewsStory>> StartupNewsSite::fetchCyzoneStories(const FeedSource& feed,
                                                                         const FetchContext& ctx) const {
  auto fromAPI = fetchCyzoneStoriesFromAPI(feed, ctx);
  // The API's own error is discarded here, so a caller sees the page's error when both routes
  // fail.
  if (fromAPI.ok() && !fromAPI->empty()) return fromAPI;
  return fetchCyzoneStoriesFromHTML(feed, ctx);
}

base::Result<std::vector<NewsStory>> StartupNewsSite::fetchCyzoneStoriesFromAPI(const FeedSource& feed,
                                                                                const FetchContext& ctx) const {
  if (!ctx.get) return base::Error("remote service unavailable");
  auto body = ctx.get(apiURL(feed));
  if (!body.ok()) return body.error();
  auto answer = decodeAnswer<CyzoneChannelResponse>(*body);
  if (!answer.ok()) return base::Error::wrap("decode start-up news response: %w", answer.error());

  const std::string source = cyzoneStorySourceName(feed.Name);
  const std::int64_t now = nowUnix(ctx);
  std::set<std::string> seen;
  std::vector<NewsStory> stories;
  for (const CyzoneArticle& article : answer->data) {
    const std::string title = normalizeSnippet(article.title);
    // Only the length is judged on this route; badge words in front of a longer title stay.
    if (isCyzoneBadgeOnlyTitle(title)) continue;
    const std::string url = normalizeCyzoneArticleURL(article.url, article.content_id);
    // The address is marked as seen before shouldSkipStory runs, so the first article with an
    // address decides and a repeat is not looked at again.
    if (url.empty() || !seen.insert(url).second) continue;
    NewsStory story;
    story.id = base::trim(article.content_id);
    if (story.id.empty()) story.id = url;
    story.title = title;
    story.source = source;
    story.url = url;
    // Zero, the default for published_at, and negative values become the fetch time.
    story.publishedUnix = article.published_at > 0 ? article.published_at : now;
    if (shouldSkipStory(story)) continue;
    stories.push_back(std::move(story));
    if (stories.size() == kMaxStories) break;
  }
  // No stories is reported as an error, so a success from this method holds at least one.
  if (stories.empty()) return base::Error("start-up news API returned no stories");
  return stories;
}

base::Result<std::vector<NewsStory>> StartupNewsSite::fetchCyzoneStoriesFromHTML(const FeedSource& feed,
                                                                                 const FetchContext& ctx) const {
  if (!ctx.get) return base::Error("remote service unavailable");
  auto body = ctx.get(feed.URL);
  if (!body.ok()) return body.error();
  // The hrefs below are resolved against this address, so a bad one is reported here under its own
  // message.
  if (!parseURL(feed.URL)) return base::Error("start-up news page address does not parse");
  const std::int64_t now = nowUnix(ctx);

  // Each article address once, in document order, with its longest title.
  std::vector<std::string> order;
  std::map<std::string, std::string> titles;
  for (const PageLink& link : findPageLinks(*body)) {
    const std::string href = base::trim(link.href);
    // Only the search uses the lowered copy; the address keeps its case.
    if (base::toLower(href).find("/article/") == std::string::npos) continue;
    const std::string title = normalizeCyzoneLinkTitle(normalizeSnippet(link.text));
    if (isCyzoneBadgeOnlyTitle(title)) continue;
    // Resolving first lets relative and absolute forms of one address share a key.
    const auto key = resolveReference(feed.URL, href);
    if (!key) continue;
    auto [it, added] = titles.emplace(*key, title);
    if (added) {
      order.push_back(*key);
    } else if (runeCount(title) > runeCount(it->second)) {
      // Only a strictly longer title replaces the first; the story keeps the position of its first
      // link.
      it->second = title;
    }
  }

  const std::string source = cyzoneStorySourceName(feed.Name);
  std::vector<NewsStory> stories;
  for (const std::string& key : order) {
    if (stories.size() == kMaxStories) break;
    NewsStory story;
    story.id = key;
    story.title = titles[key];
    story.source = source;
    story.url = key;
    // Page links carry no time, so each kept story is stamped one second before the previous: now,
    // now - 1, now - 2. A skipped story does not grow the list and so uses no second.
    story.publishedUnix = now - static_cast<std::int64_t>(stories.size());
    if (shouldSkipStory(story)) continue;
    stories.push_back(std::move(story));
  }
  if (stories.empty()) return base::Error("start-up news page has no article links");
  return stories;
}

}  // namespace vellomar::sidebar
