/*
 * Gathers news stories by category, from RSS feeds and one site with its own parser, into one
 * snapshot. fetchNews settles the source and categories, looks up their feeds in a table built at
 * construction and has collectFeedStories read them in turn, where stories are dropped if their
 * address was already used. The set of used addresses spans all categories of one fetch, so the
 * category order decides where a repeated story appears. A failed feed is logged and counted
 * without ending the fetch; only a fetch with no story at all can return an error.
 */
#include "sidebar/news_feeds.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "sidebar/feed_time.h"
#include "sidebar/news_text.h"
#include "sidebar/settings.h"
#include "sidebar/weather_time.h"
#include "sidebar/web_request.h"

namespace vellomar::sidebar {

namespace {

constexpr std::size_t kStoriesPerCategory = 8;
constexpr int kSummaryBytes = 140;

const std::vector<std::string>& aiKeywords() {
  static const std::vector<std::string> keywords = {
      "ai",     "aigc",   "chatgpt", "claude", "deepseek", "gemini", "llm",    "nvidia", "openai",
      "人工智能", "大模型", "多模态",  "智能体", "机器人",   "生成式", "算力", "英伟达"};
  return keywords;
}

// The path is appended as it stands, so it must bring its own leading slash. With no parser named
// the feed is read as RSS, and with no keywords its stories are not filtered by topic.
FeedSource feed(std::string name, const std::string& host, const char* path, std::string parser = {},
                std::vector<std::string> keywords = {}) {
  return FeedSource{std::move(name), host + path, std::move(parser), std::move(keywords)};
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (const std::string_view p : parts) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

FeedTable newsFeedTable(const ServiceEndpoints& e) {
  const NewsHosts& h = e.news;
  FeedTable t;
  t["bbc"] = {
      {"top", {feed("BBC News", h.bbc, "/news/rss.xml")}},
      {"world", {feed("BBC World", h.bbc, "/news/world/rss.xml")}},
      {"business", {feed("BBC Business", h.bbc, "/news/business/rss.xml")}},
      {"technology", {feed("BBC Technology", h.bbc, "/news/technology/rss.xml"),
                      feed("TechCrunch", h.techCrunch, "/feed/")}},
      {"ai", {feed("TechCrunch AI", h.techCrunch, "/category/artificial-intelligence/feed/")}},
      {"startups", {feed("TechCrunch Startups", h.techCrunch, "/category/startups/feed/")}},
  };
  t["china"] = {
      {"top", {feed("中新网综合", h.chinaNews, "/rss/scroll-news.xml"),
               feed("新华网时政", h.xinhua, "/politics/news_politics.xml")}},
      {"world", {feed("新华网国际", h.xinhua, "/world/news_world.xml")}},
      {"business", {feed("新华财经", h.xinhua, "/fortune/news_fortune.xml"), feed("钛媒体", h.tmtPost, "/rss.xml")}},
      {"technology", {feed("新华科技", h.xinhua, "/tech/news_tech.xml"), feed("IT之家", h.itHome, "/rss/")}},
      {"ai", {feed("量子位", h.qbitAI, "/feed"), feed("极客公园", h.geekPark, "/rss"),
              feed("36氪", h.kr36, "/feed", {}, aiKeywords()), feed("OSCHINA", h.osChina, "/news/rss", {}, aiKeywords())}},
      {"startups", {feed("Cyzone", e.startupSiteOrigin, "/category/2/", "cyzone")}},
  };
  return t;
}

// Falls back twice: an unknown source is read as bbc, and a category the source lacks or has empty
// is taken from bbc. "china" with "ai" gives its own four feeds; a category neither has gives an
// empty list, which collectFeedStories counts as no failure.
std::vector<FeedSource> newsFeedsFor(const FeedTable& table, const std::string& source, const std::string& category) {
  auto bySource = table.find(source);
  if (bySource == table.end()) bySource = table.find("bbc");
  if (bySource == table.end()) return {};
  if (auto it = bySource->second.find(category); it != bySource->second.end() && !it->second.empty()) {
    return it->second;
  }
  if (const auto bbc = table.find("bbc"); bbc != table.end()) {
    if (auto it = bbc->second.find(category); it != bbc->second.end()) return it->second;
  }
  return {};
}

// A story needs a link and a title that is not empty after cleaning. The link also serves as the
// id when the guid is blank. An unreadable date becomes 0, which puts the story behind recent ones
// when fetchNews sorts.
std::optional<NewsStory> buildStory(std::string_view sourceName, const RssItem& item, const date::time_zone* machine) {
  const std::string link = base::trim(item.link);
  std::string title = normalizeSnippet(item.title);
  if (link.empty() || title.empty()) return std::nullopt;
  NewsStory story;
  story.id = base::trim(item.guid);
  if (story.id.empty()) story.id = link;
  story.title = std::move(title);
  story.summary = truncateText(normalizeSnippet(item.description), kSummaryBytes);
  story.source = std::string(sourceName);
  story.url = link;
  story.publishedUnix = parseFeedTime(item.pubDate, machine).value_or(0);
  return story;
}

bool shouldSkipStory(const NewsStory& story) {
  const auto parts = parseURL(story.url);
  if (!parts) return false;
  const std::string host = base::toLower(parts->host);
  const std::string path = base::toLower(parts->path);
  const std::string title = base::toLower(story.title);
  if (host.find("bbc.") != std::string::npos) {
    return containsAny(path, {"/sport/", "/sounds/play/", "/iplayer/episode/"}) || title == "bbc news app";
  }
  if (host.find("techcrunch.com") != std::string::npos) {
    return path.find("/podcast/") != std::string::npos ||
           containsAny(title, {"techcrunch disrupt", "startup battlefield", "get 50% off a second pass"});
  }
  return false;
}

// Keywords are looked for as substrings of the title, summary and source name together. A list of
// nothing but blank keywords matches no story, unlike an empty list, which matches each one.
bool feedStoryMatches(const FeedSource& feed, const NewsStory& story) {
  if (feed.Keywords.empty()) return true;
  const std::string text = base::toLower(story.title + " " + story.summary + " " + story.source);
  for (const std::string& keyword : feed.Keywords) {
    const std::string k = base::toLower(base::trim(keyword));
    if (!k.empty() && text.find(k) != std::string::npos) return true;
  }
  return false;
}

NewsFetch::NewsFetch(ServiceEndpoints endpoints, NewsFetchOptions options)
    : table_(newsFeedTable(endpoints)),
      options_(options),
      startupSite_(endpoints.startupSiteAPI, endpoints.startupSiteOrigin) {
  // A zone given by the caller wins; otherwise the machine's is looked up once here and then used
  // for the feed dates.
  if (options_.machineZone == nullptr) options_.machineZone = machineZone();
}

base::Result<std::vector<NewsStory>> NewsFetch::fetchFeedStories(const FeedSource& feed,
                                                                 const FetchContext& ctx) const {
  // This comes before the check of ctx.get and the filters below, so neither is applied here to
  // the site's stories.
  if (feed.Parser == "cyzone") return startupSite_.fetchCyzoneStories(feed, ctx);
  if (!ctx.get) return base::Error("remote service unavailable");
  auto body = ctx.get(feed.URL);
  if (!body.ok()) return body.error();
  auto channel = parseRSS(*body);
  if (!channel.ok()) return channel.error();
  std::string source = base::trim(channel->title);
  // The channel's own title is preferred as the source name; the table's name is used when that
  // title is blank.
  if (source.empty()) source = feed.Name;
  std::vector<NewsStory> stories;
  for (const RssItem& item : channel->items) {
    auto story = buildStory(source, item, options_.machineZone);
    if (!story || shouldSkipStory(*story) || !feedStoryMatches(feed, *story)) continue;
    stories.push_back(std::move(*story));
  }
  return stories;
}

int NewsFetch::collectFeedStories(const std::vector<FeedSource>& feeds, std::vector<NewsStory>& stories,
                                  std::set<std::string>& taken, const FetchContext& ctx) const {
  int failures = 0;
  for (const FeedSource& feed : feeds) {
    auto fetched = fetchFeedStories(feed, ctx);
    if (!fetched.ok()) {
      ++failures;
      base::log::warn("failed to read news feed " + feed.Name + ": " + fetched.error().text());
      continue;
    }
    for (NewsStory& story : *fetched) {
      // insert copies the address before the story is moved away, and reports false for one
      // already used by an earlier feed or an earlier category.
      if (!taken.insert(story.url).second) continue;
      stories.push_back(std::move(story));
    }
  }
  return failures;
}

base::Result<NewsSnapshot> NewsFetch::fetchNews(const std::vector<std::string>& requested,
                                                const std::string& requestedSource, const FetchContext& ctx) {
  std::vector<std::string> categories = NormalizeNewsCategories(requested);
  if (categories.empty()) categories = DefaultSettings(ctx.locale).NewsCategories;
  const std::string source = NormalizeNewsSource(requestedSource, ctx.locale);

  base::Clock& clock = ctx.clock != nullptr ? *ctx.clock : base::systemClock();
  const std::int64_t now = clock.unixMillis() / 1000;
  NewsSnapshot snapshot;
  std::vector<std::string> errors;
  std::set<std::string> taken;  // one story address shows under one category only
  bool anyStory = false;
  for (const std::string& category : categories) {
    std::vector<NewsStory> stories;
    int failures = collectFeedStories(newsFeedsFor(table_, source, category), stories, taken, ctx);
    // bbc is asked whenever the chosen source left the category empty, be it through failed feeds,
    // filtered items or stories already taken. Its failures add to the first count.
    if (stories.empty() && source != "bbc") {
      failures += collectFeedStories(newsFeedsFor(table_, "bbc", category), stories, taken, ctx);
    }
    // Sorting comes before the cut so that the newest eight stay; stories with equal times keep
    // the order they were collected in. The ones cut off remain in taken and do not show up in a
    // later category.
    std::stable_sort(stories.begin(), stories.end(),
                     [](const NewsStory& a, const NewsStory& b) { return a.publishedUnix > b.publishedUnix; });
    if (stories.size() > kStoriesPerCategory) stories.resize(kStoriesPerCategory);
    // A failed feed is not reported in the snapshot as long as another one filled the category.
    if (failures > 0 && stories.empty()) errors.push_back(category + " feed unavailable");
    anyStory = anyStory || !stories.empty();
    snapshot.categories[category] = std::move(stories);
  }
  snapshot.ready = anyStory;
  snapshot.loading = false;
  snapshot.updatedUnix = now;
  snapshot.error = base::join(errors, "; ");
  // Without stories and without a failed feed, the snapshot itself is returned, with ready false
  // and an empty error.
  if (!anyStory && !snapshot.error.empty()) return base::Error(snapshot.error);
  return snapshot;
}

}  // namespace vellomar::sidebar
