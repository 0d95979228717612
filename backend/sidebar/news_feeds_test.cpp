#include "sidebar/news_feeds.h"

#include <mutex>

#include <gtest/gtest.h>

#include "base/log.h"
#include "sidebar/outside_stand_ins_test.h"

namespace vellomar::sidebar {
namespace {

using namespace stand_ins;

// Keeps the order of the stories, so a comparison with its result checks the sorting as well as
// the selection.
std::vector<std::string> titles(const std::vector<NewsStory>& stories) {
  std::vector<std::string> out;
  for (const auto& s : stories) out.push_back(s.title);
  return out;
}

// The items go in unescaped, so a caller has to pass well-formed XML with its own escapes.
std::string rssOf(const std::string& items) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Inline</title>)" + items +
         "</channel></rss>";
}

TEST(NewsFeedTable, EverySourceAndCategoryHasItsFeeds) {
  const FeedTable table = newsFeedTable(ServiceEndpoints{});
  std::size_t bbc = 0;
  std::size_t china = 0;
  for (const auto& [category, feeds] : table.at("bbc")) bbc += feeds.size();
  for (const auto& [category, feeds] : table.at("china")) china += feeds.size();
  // Counts table entries across the categories: 7 and 12 make up the 19 feeds that newsFeedTable
  // promises.
  EXPECT_EQ(bbc, 7u);
  EXPECT_EQ(china, 12u);
  // A category without an entry fails here too, because at() throws for a missing key.
  for (const auto& category : newsCategoryIDs()) {
    EXPECT_FALSE(table.at("bbc").at(category).empty()) << category;
    EXPECT_FALSE(table.at("china").at(category).empty()) << category;
  }
  const auto ai = newsFeedsFor(table, "china", "ai");
  ASSERT_EQ(ai.size(), 4u);
  EXPECT_EQ(ai[2].Name, "36氪");
  EXPECT_EQ(ai[2].Keywords.size(), 17u);
  // Both general feeds filter by the same list, while the first feed has none and so keeps every
  // story that the skip rule lets through.
  EXPECT_EQ(ai[3].Keywords, ai[2].Keywords);
  EXPECT_TRUE(ai[0].Keywords.empty());
  const auto startups = newsFeedsFor(table, "china", "startups");
  ASSERT_EQ(startups.size(), 1u);
  EXPECT_EQ(startups[0].Parser, "cyzone");
  EXPECT_EQ(startups[0].URL, std::string(kStartupSiteOrigin) + "/category/2/");
  // The table has no "cnn", so the lookup answers with the "bbc" feeds, whose second technology
  // feed is TechCrunch.
  EXPECT_EQ(newsFeedsFor(table, "cnn", "technology")[1].URL, std::string(VELLOMAR_FEED_HOST_TECHCRUNCH) + "/feed/");
}

TEST(NewsSkipRule, DropsThePublishersNonArticles) {
  struct Case {
    const char* url;
    const char* title;
    bool skip;
  };
  // The host is compared without regard to case, as the BBC.com row shows. The headline about the
  // app's new look contains "BBC News App" in another case and still stays, so the title test must
  // not turn into a case-blind substring search. The last row has "/sport/" in its text but no BBC
  // host, so neither the path test nor the title test applies.
  const Case cases[] = {
      {"https://www.bbc.co.uk/sport/football/articles/c1", "Late winner", true},
      {"https://www.BBC.com/sounds/play/p0kd1", "Newscast", true},
      {"https://www.bbc.co.uk/iplayer/episode/m0026", "Doctor Who", true},
      {"https://www.bbc.co.uk/news/10628994", "BBC News App", true},
      {"https://www.bbc.co.uk/news/articles/c2", "The BBC News app gets a new look", false},
      {"https://techcrunch.com/podcast/equity/", "Equity", true},
      {"https://techcrunch.com/2025/01/10/x/", "Last chance for TechCrunch Disrupt tickets", true},
      {"https://techcrunch.com/2025/01/10/y/", "Startup Battlefield 200 applications open", true},
      {"https://techcrunch.com/2025/01/10/z/", "Get 50% off a second pass", true},
      {"https://techcrunch.com/2025/01/10/w/", "Robotics start-up raises $40M", false},
      // Each title test belongs to its publisher: other hosts keep such titles.
      {"https://www.ithome.com/0/823/003.htm", "BBC News App", false},
      {"https://36kr.com/p/1", "TechCrunch Disrupt 回顾", false},
      {"https://www.example.cn/sport/1.html", "体育", false},
      {"not an address /sport/", "BBC News App", false},
  };
  for (const Case& c : cases) {
    NewsStory story;
    story.url = c.url;
    story.title = c.title;
    EXPECT_EQ(shouldSkipStory(story), c.skip) << c.url << " " << c.title;
  }
}

TEST(NewsKeywords, AKeywordMayMatchInsideAWordOfTitleSummaryOrSource) {
  FeedSource feed;
  NewsStory story;
  story.title = "他说：今年要开一百家店";
  story.summary = "Said the founder";
  story.source = "36氪";
  EXPECT_TRUE(feedStoryMatches(feed, story));  // no keywords
  // " AI " is trimmed and lower-cased to "ai", which occurs inside "Said" in the summary. The
  // title and the source do not contain it.
  feed.Keywords = {" AI ", ""};
  EXPECT_TRUE(feedStoryMatches(feed, story));
  feed.Keywords = {"英伟达"};
  EXPECT_FALSE(feedStoryMatches(feed, story));
  // Only the source changes here, so the match that follows can come from nowhere else.
  story.source = "英伟达日报";
  EXPECT_TRUE(feedStoryMatches(feed, story));
  // A blank keyword matches nothing. The list itself is not empty, so the story is dropped instead
  // of being kept as it would be without keywords. Searching for the trimmed, empty text would
  // wrongly find it in every story.
  feed.Keywords = {"  "};
  EXPECT_FALSE(feedStoryMatches(feed, story));
}

TEST(NewsStories, ItemsNeedALinkAndATitle) {
  RssItem item;
  item.title = " <b>Headline</b> ";
  item.link = " https://www.bbc.co.uk/news/articles/x1 ";
  // 200 bytes are more than the summary may hold. The expected 139 letters are what truncateText
  // leaves at a limit of 140: one byte less than the limit, followed by the ellipsis.
  item.description = std::string(200, 'd');
  item.pubDate = "Fri, 10 Jan 2025 08:00:00 GMT";
  const auto story = buildStory("BBC News", item, nullptr);
  ASSERT_TRUE(story);
  EXPECT_EQ(story->id, "https://www.bbc.co.uk/news/articles/x1");  // no guid: the link
  EXPECT_EQ(story->url, "https://www.bbc.co.uk/news/articles/x1");
  EXPECT_EQ(story->title, "Headline");
  EXPECT_EQ(story->summary, std::string(139, 'd') + "\u2026");
  EXPECT_EQ(story->source, "BBC News");
  // 2025-01-10 08:00:00 UTC in seconds.
  EXPECT_EQ(story->publishedUnix, 1736496000);
  item.guid = " x1 ";
  // An unreadable date does not cost the story its place: the time becomes 0, which sorts it
  // behind dated ones. The trimmed guid now takes over from the link as id.
  item.pubDate = "yesterday";
  EXPECT_EQ(buildStory("s", item, nullptr)->id, "x1");
  EXPECT_EQ(buildStory("s", item, nullptr)->publishedUnix, 0);

  RssItem noLink = item;
  noLink.link = "  ";
  EXPECT_FALSE(buildStory("s", noLink, nullptr));
  // The link is still good in this copy, so the title alone decides: its only tag turns into a
  // blank, which trimming removes.
  RssItem tagOnly = item;
  tagOnly.title = "<img src='x.png'/>";
  EXPECT_FALSE(buildStory("s", tagOnly, nullptr));
}

TEST(NewsRSS, ChannelItemsAndTheirOwnText) {
  auto channel = parseRSS(fixture("news/bbc_top.xml"));
  ASSERT_TRUE(channel.ok()) << channel.error().text();
  EXPECT_EQ(channel->title, "BBC News");
  ASSERT_EQ(channel->items.size(), 16u);
  EXPECT_EQ(channel->items[0].title, "Headline &amp; more");  // CDATA keeps its text as written
  EXPECT_EQ(channel->items[0].description, "<p>Text</p>");
  EXPECT_EQ(channel->items[0].guid, "x1");

  // The parser joins the element's own text, its CDATA section and the decoded number reference.
  // The two blanks before D are those on either side of the skipped child element; folding them is
  // left to normalizeSnippet.
  auto mixed = parseRSS(rssOf("<item><title>A <![CDATA[B]]> <i>C</i> D&#38;E</title><link>l</link></item>"));
  ASSERT_TRUE(mixed.ok()) << mixed.error().text();
  EXPECT_EQ(mixed->items[0].title, "A B  D&E");  // text inside child elements is not the title's

  // A root without a channel counts as a feed with no items, not as an error.
  auto noChannel = parseRSS("<rss version=\"2.0\"/>");
  ASSERT_TRUE(noChannel.ok()) << noChannel.error().text();
  EXPECT_TRUE(noChannel->items.empty());
}

TEST(NewsRSS, UnsafeOrUnreadableDocumentsGiveClearErrors) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Half of a good feed ends with elements still open, as a broken-off download would.
  std::string cut = fixture("news/bbc_top.xml");
  cut.resize(cut.size() / 2);
  // In the plain text row, offset 31 is the length of the body: the parser reached the end without
  // meeting an element. The RDF row shows that the message names the root element without its
  // namespace prefix.
  const Case cases[] = {
      {fixture("news/feed_entity_bomb.xml"), "feed declares a document type, which is not accepted"},
      {fixture("news/feed_gb2312.xml"), "feed is not UTF-8 (encoding \"GB2312\")"},
      {R"(<?xml version="1.0" encoding="ISO-8859-1"?><rss/>)", "feed is not UTF-8 (encoding \"ISO-8859-1\")"},
      {"Service temporarily unavailable", "parse feed: No document element found at offset 31"},
      {R"(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><title>x</title></feed>)",
       "expected element type <rss> but have <feed>"},
      {R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><channel/></rdf:RDF>)",
       "expected element type <rss> but have <RDF>"},
      {cut, "parse feed: Start-end tags mismatch"},
  };
  for (const Case& c : cases) {
    auto channel = parseRSS(c.body);
    ASSERT_FALSE(channel.ok()) << c.error;
    // Only the start is compared, so details that the parser adds after its message, such as an
    // offset, do not matter.
    EXPECT_EQ(channel.error().text().substr(0, c.error.size()), c.error);
  }
}

class NewsFetching : public ::testing::Test {
 protected:
  NewsFetching() {
    base::log::setSink([this](base::log::Level, std::string_view m) {
      // Pairs with the lock in warnings(), so a message logged from another thread cannot change
      // the list while it is copied.
      std::lock_guard<std::mutex> l(logMu_);
      warnings_.emplace_back(m);
    });
    const std::pair<const char*, const char*> feeds[] = {
        {"/bbc/news/rss.xml", "news/bbc_top.xml"},
        {"/bbc/news/world/rss.xml", "news/bbc_world.xml"},
        {"/bbc/news/technology/rss.xml", "news/bbc_technology.xml"},
        {"/techcrunch/feed/", "news/techcrunch_feed.xml"},
        {"/techcrunch/category/startups/feed/", "news/techcrunch_startups.xml"},
        {"/qbitai/feed", "news/qbitai.xml"},
        {"/geekpark/rss/", "news/geekpark.xml"},
        {"/36kr/feed", "news/36kr.xml"},
        {"/oschina/news/rss", "news/oschina.xml"},
    };
    for (const auto& [path, file] : feeds) outside.server.route(path, rss(file));
    // The address without the final slash answers only with a redirect, so its stories arrive only
    // if the client follows it.
    outside.server.routeRedirect("/geekpark/rss", "/geekpark/rss/", 301);
  }
  // The sink holds this object's address. It has to go before the members it writes to are
  // destroyed, and a destructor's body runs ahead of that.
  ~NewsFetching() override { base::log::setSink(nullptr); }

  // Builds a new fetcher for each call, so two fetches in one test share the servers but nothing
  // held by the fetcher. The zone is set because feed dates with a zone abbreviation would
  // otherwise depend on the machine running the test.
  NewsFetch fetcher() {
    NewsFetchOptions o;
    o.machineZone = zone("Asia/Shanghai");
    return NewsFetch(outside.endpoints(), o);
  }
  base::Result<NewsSnapshot> fetch(const std::vector<std::string>& categories, const std::string& source) {
    return fetcher().fetchNews(categories, source, rig.ctx);
  }
  std::vector<std::string> warnings() {
    std::lock_guard<std::mutex> l(logMu_);
    return warnings_;
  }

  OutsideServices outside;
  // The language decides the default selection, and the clock gives the time stamped on a
  // snapshot.
  Context rig{"en-US", unixMillisAt("2025-01-10T09:30:00Z")};
  std::mutex logMu_;
  std::vector<std::string> warnings_;
};

TEST_F(NewsFetching, StoriesAreCleanedSortedAndCutToEight) {
  auto news = fetch({"top"}, "bbc");
  ASSERT_TRUE(news.ok()) << news.error().text();
  EXPECT_TRUE(news->ready);
  EXPECT_FALSE(news->loading);
  EXPECT_EQ(news->error, "");
  // The context counts in milliseconds, the snapshot in seconds.
  EXPECT_EQ(news->updatedUnix, unixMillisAt("2025-01-10T09:30:00Z") / 1000);
  const auto& top = news->categories.at("top");
  // The first title was "Headline &amp; more" inside CDATA, which the parser leaves alone; the
  // reference is decoded only when the story is built. The fixture has 16 items, of which eight
  // may stay.
  EXPECT_EQ(titles(top), (std::vector<std::string>{
                             "Headline & more", "Wildfires spread across Los Angeles",
                             "Inflation figures surprise economists", "Rail strike called off",
                             "Storm warnings for the north", "Museum returns artefacts", "New satellite launched",
                             "Hospital waiting lists fall"}));
  EXPECT_EQ(top[0].id, "x1");
  EXPECT_EQ(top[0].summary, "Text");
  EXPECT_EQ(top[0].source, "BBC News");
  EXPECT_EQ(top[0].url, "https://www.bbc.co.uk/news/articles/x1");
  EXPECT_EQ(top[0].publishedUnix, 1736496000);
}

TEST_F(NewsFetching, UndatedStoriesComeAfterDatedOnes) {
  // The document order is the reverse of the expected one, so the test cannot pass without
  // sorting. Older and Newer write their dates in different formats, so the times have to be
  // compared after parsing, not as text.
  outside.server.route("/bbc/news/business/rss.xml",
                       Answer(200, rssOf("<item><title>Undated</title><link>https://e.example/1</link>"
                                         "<pubDate>Fri, 3 Jan 2025 09:00:00 GMT</pubDate></item>"
                                         "<item><title>Older</title><link>https://e.example/2</link>"
                                         "<pubDate>Thu, 09 Jan 2025 09:00:00 GMT</pubDate></item>"
                                         "<item><title>Newer</title><link>https://e.example/3</link>"
                                         "<pubDate>2025-01-10T09:00:00Z</pubDate></item>"),
                              "application/rss+xml"));
  auto news = fetch({"business"}, "bbc");
  ASSERT_TRUE(news.ok()) << news.error().text();
  EXPECT_EQ(titles(news->categories.at("business")), (std::vector<std::string>{"Newer", "Older", "Undated"}));
}

// Addresses are taken while the feeds are collected, before the list is cut to eight, and the set
// of taken ones carries over to the next category. The order of the selected categories therefore
// decides where a shared story appears.
TEST_F(NewsFetching, AStoryShowsUnderTheFirstCategoryThatCollectedItEvenWhenCutThere) {
  auto news = fetch({"top", "world"}, "bbc");
  ASSERT_TRUE(news.ok()) << news.error().text();
  // "Summit ends without a deal" is the ninth story of top (cut) and the
  // newest of world.
  EXPECT_EQ(news->categories.at("top").size(), 8u);
  EXPECT_EQ(titles(news->categories.at("world")),
            (std::vector<std::string>{"Election results in Ghana", "Earthquake hits Tibet"}));
}

TEST_F(NewsFetching, AStoryInTwoFeedsOfACategoryIsKeptFromTheFirst) {
  auto news = fetch({"technology"}, "bbc");
  ASSERT_TRUE(news.ok()) << news.error().text();
  const auto& tech = news->categories.at("technology");
  EXPECT_EQ(titles(tech), (std::vector<std::string>{"Chip maker unveils new AI processor",
                                                    "Robotics start-up raises $40M", "Smartphone sales slow"}));
  // The source shows which copy was kept. The BBC feed comes first in the category and takes the
  // address, so TechCrunch's version of the story is passed over.
  EXPECT_EQ(tech[0].source, "BBC News - Technology");
  // The no-break space survives, because normalizeSnippet folds only ASCII white space.
  EXPECT_EQ(tech[1].summary, "The round was led by\u00A0Sequoia.");
}

TEST_F(NewsFetching, ABrokenFeedCountsOnlyForItselfAndSaysWhy) {
  struct Case {
    const char* kind;
    Answer answer;
    std::string cause;
  };
  // The oversize row is 3 MiB of blanks: however much of it is read, there is no element in it, so
  // the parser's message is the expected one.
  const Case cases[] = {
      {"not XML", Answer(200, "<html><body>Service temporarily unavailable", "text/html"), "parse feed: "},
      {"oversize", Answer(200, std::string(3 * 1024 * 1024, ' '), "application/rss+xml"),
       "parse feed: No document element found"},
      {"entity bomb", rss("news/feed_entity_bomb.xml"), "feed declares a document type, which is not accepted"},
      {"GB2312", rss("news/feed_gb2312.xml"), "feed is not UTF-8 (encoding \"GB2312\")"},
      {"status", Answer(502, "Bad Gateway", "text/html"), "unexpected status 502 Bad Gateway"},
      {"Atom", Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'><entry><title>t</title></entry></feed>",
                      "application/atom+xml"),
       "expected element type <rss> but have <feed>"},
  };
  // Each round replaces the BBC feed's answer, first reads that feed alone to see the cause, and
  // then fetches the whole category to see the effect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    outside.server.route("/bbc/news/technology/rss.xml", c.answer);
    FeedSource feed{"BBC Technology", outside.endpoints().news.bbc + "/news/technology/rss.xml", "", {}};
    auto stories = fetcher().fetchFeedStories(feed, rig.ctx);
    ASSERT_FALSE(stories.ok());
    EXPECT_EQ(stories.error().text().substr(0, c.cause.size()), c.cause);

    auto news = fetch({"technology"}, "bbc");
    ASSERT_TRUE(news.ok()) << news.error().text();
    // TechCrunch still delivers, so the category is not reported as unavailable.
    EXPECT_EQ(news->error, "");
    // With the BBC feed gone, nothing has taken the chip story's address, and TechCrunch's own
    // title for it appears. "Smartphone sales slow" was only in the BBC feed.
    EXPECT_EQ(titles(news->categories.at("technology")),
              (std::vector<std::string>{"Chip maker unveils new AI processor (TechCrunch)",
                                        "Robotics start-up raises $40M"}));
  }
  const auto logged = warnings();
  ASSERT_FALSE(logged.empty());
  // The Atom row runs last, so the newest warning carries its cause behind the feed's name.
  EXPECT_EQ(logged.back(), "failed to read news feed BBC Technology: expected element type <rss> but have <feed>");
}

TEST_F(NewsFetching, FailedCategoriesAreNamedAndFailTheFetchOnlyWhenNothingIsLeft) {
  for (const char* path : {"/bbc/news/rss.xml", "/bbc/news/world/rss.xml", "/bbc/news/business/rss.xml"}) {
    outside.server.route(path, Answer(503, "busy", "text/plain"));
  }
  auto failed = fetch({"top", "world", "business"}, "bbc");
  ASSERT_FALSE(failed.ok());
  // The names follow the order of the selection.
  EXPECT_EQ(failed.error().text(), "top feed unavailable; world feed unavailable; business feed unavailable");

  // The 503 answer for top is still routed, while technology has working feeds. One category with
  // stories is enough for a result, and the failed one is named in the snapshot's error.
  auto partial = fetch({"top", "technology"}, "bbc");
  ASSERT_TRUE(partial.ok()) << partial.error().text();
  EXPECT_TRUE(partial->ready);
  EXPECT_EQ(partial->error, "top feed unavailable");
  EXPECT_TRUE(partial->categories.at("top").empty());
  EXPECT_EQ(partial->categories.at("technology").size(), 3u);
}

TEST_F(NewsFetching, ACategoryWhoseStoriesAreAllFilteredIsEmptyWithoutError) {
  // The feed itself reads well, but its single story is a BBC sport page, which the skip rule
  // drops.
  outside.server.route("/bbc/news/rss.xml",
                       Answer(200, rssOf("<item><title>Match report</title>"
                                         "<link>https://www.bbc.co.uk/sport/football/1</link></item>"),
                              "application/rss+xml"));
  auto news = fetch({"top"}, "bbc");
  ASSERT_TRUE(news.ok()) << news.error().text();
  // Without a story the snapshot is not ready, yet nothing failed, so there is no error. The
  // category keeps its empty entry.
  EXPECT_FALSE(news->ready);
  EXPECT_EQ(news->error, "");
  ASSERT_EQ(news->categories.count("top"), 1u);
  EXPECT_TRUE(news->categories.at("top").empty());
}

TEST_F(NewsFetching, KeywordFeedsKeepOnlyMatchingStories) {
  auto news = fetch({"ai"}, "china");
  ASSERT_TRUE(news.ok()) << news.error().text();
  EXPECT_EQ(titles(news->categories.at("ai")),
            (std::vector<std::string>{"一家芯片公司的年终总结", "一款新耳机的上手体验", "DeepSeek 发布新模型",
                                      "他说：今年要开一百家店", "开源智能体框架发布 1.0"}));
  EXPECT_EQ(outside.server.count("/geekpark/rss/"), 1);  // after the redirect
}

TEST_F(NewsFetching, AnEmptyCategoryOfAnotherSourceFallsBackToTheBBCFeeds) {
  // Both addresses that serve the start-up feed are made to fail, so the category's only feed
  // yields nothing and the "bbc" feeds for start-ups step in. Their success also clears the
  // category of any error.
  outside.server.route("/cyzone-api/v2/content/channel/detail", Answer(500, "error", "text/plain"));
  outside.startupSite.route("/category/2/", Answer(500, "error", "text/html"));
  auto news = fetch({"startups"}, "china");
  ASSERT_TRUE(news.ok()) << news.error().text();
  EXPECT_EQ(news->error, "");
  EXPECT_EQ(titles(news->categories.at("startups")),
            (std::vector<std::string>{"Fintech start-up lands Series A", "Climate start-up opens first plant"}));
  // Shows that the site's page was really tried before the fallback.
  EXPECT_EQ(outside.startupSite.count("/category/2/"), 1);
}

TEST_F(NewsFetching, SelectionsAreNormalisedFirst) {
  // Neither category is known, so the defaults apply, and " CNN " is no known source even when
  // trimmed.
  auto news = fetcher().fetchNews({"sports", " "}, " CNN ", rig.ctx);  // en-US: bbc, top and technology
  ASSERT_TRUE(news.ok()) << news.error().text();
  EXPECT_EQ(news->categories.size(), 2u);
  // One request for top and two for technology; nothing is asked for the rejected names.
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/bbc/news/rss.xml", "/bbc/news/technology/rss.xml",
                                                       "/techcrunch/feed/"}));
}

}  // namespace
}  // namespace vellomar::sidebar
