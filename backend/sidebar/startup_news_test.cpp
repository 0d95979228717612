#include "sidebar/startup_news.h"

#include <gtest/gtest.h>

#include "sidebar/news_feeds.h"
#include "sidebar/outside_stand_ins_test.h"

namespace vellomar::sidebar {
namespace {

using namespace stand_ins;

std::vector<std::string> urls(const std::vector<NewsStory>& stories) {
  std::vector<std::string> out;
  for (const auto& s : stories) out.push_back(s.url);
  return out;
}

TEST(NewsStartupText, ChannelIDsComeFromTheFeedAddress) {
  // The third address holds "%2015%20", which must be decoded and trimmed to "15". The fourth has
  // a blank channel segment, so the search has to go on to the category. The last two fall back to
  // "2", one for lack of a marker and one because it does not parse.
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.cyzone.cn/category/2/", "2"},
      {"https://www.cyzone.cn/channel/15", "15"},
      {"https://www.cyzone.cn/news/channel/%2015%20/list", "15"},
      {"https://www.cyzone.cn/channel/%20/category/7", "7"},
      {"https://www.cyzone.cn/article/1.html", "2"},
      {"::not an address::", "2"},
  };
  for (const auto& [url, id] : cases) EXPECT_EQ(cyzoneChannelIDFromFeedURL(url), id) << url;
}

TEST(NewsStartupText, ArticleAddressesAreMadeAbsolute) {
  const StartupNewsSite site("https://api.example.cn", "https://www.example.cn");
  // A blank url is the one case where the id matters, and the id is trimmed before it goes into
  // the path.
  EXPECT_EQ(site.normalizeCyzoneArticleURL("", " 123 "), "https://www.example.cn/article/123.html");
  // Would come out as the origin followed by "//x/a" if the single slash were tested first.
  EXPECT_EQ(site.normalizeCyzoneArticleURL(" //x/a ", "1"), "https://x/a");
  EXPECT_EQ(site.normalizeCyzoneArticleURL("/a", "1"), "https://www.example.cn/a");
  EXPECT_EQ(site.normalizeCyzoneArticleURL("https://m.example.cn/a", "1"), "https://m.example.cn/a");
  EXPECT_EQ(site.normalizeCyzoneArticleURL("", ""), "");
}

TEST(NewsStartupText, BadgeWordsAreRemovedOnlyFromLongTitles) {
  // The first row loses two badges and the last one four, whatever their order. The fourth row
  // stays whole although it is long enough, because a badge matches only with the space after it.
  const std::pair<const char*, const char*> cases[] = {
      {"融资 独家 一二三四五六七八九十", "一二三四五六七八九十"},
      {"独家 一二三", "独家 一二三"},        // six characters: stays whole
      {"  原创 一二三四五 ", "一二三四五"},  // eight characters
      {"独家一二三四五六七", "独家一二三四五六七"},
      {"联合 融资 独家 原创 一二三四五六七八", "一二三四五六七八"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeCyzoneLinkTitle(in), out) << in;
  // The limit is 4 runes after trimming: this title has 2, the next 3, and "独家 短讯" has 5 with its
  // space.
  EXPECT_TRUE(isCyzoneBadgeOnlyTitle(" 独家 "));
  EXPECT_TRUE(isCyzoneBadgeOnlyTitle("短讯快"));
  EXPECT_FALSE(isCyzoneBadgeOnlyTitle("独家 短讯"));
  EXPECT_EQ(cyzoneStorySourceName(" cyzone "), "Cyzone");
  EXPECT_EQ(cyzoneStorySourceName(""), "Cyzone");
  EXPECT_EQ(cyzoneStorySourceName("创业邦"), "创业邦");
}

TEST(NewsStartupText, AnchorsAreFoundAcrossLinesInAnyCase) {
  // The first anchor mixes case, uses single quotes and breaks lines inside the tag. The second
  // has no href, and the pattern cannot run past its closing bracket to borrow one from the third.
  const auto links = findPageLinks("<p><A class=x\nHREF='a/article/1.html'\n>One\n<b>two</b></a>"
                                   "<a name=top>no href</a><a href=\"/article/2.html\">Two</A>");
  // Must stop the test on failure, since the lines below index both links.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].href, "a/article/1.html");
  EXPECT_EQ(links[0].text, "One\n<b>two</b>");
  EXPECT_EQ(links[1].href, "/article/2.html");
}

class NewsStartupSite : public ::testing::Test {
 protected:
  NewsStartupSite() : feed(newsFeedsFor(newsFeedTable(outside.endpoints()), "china", "startups").at(0)) {
    outside.startupSite.route("/category/2/", Answer(200, fixture("news/cyzone_channel_page.html"), "text/html"));
  }
  StartupNewsSite site() const {
    return StartupNewsSite(outside.endpoints().startupSiteAPI, outside.endpoints().startupSiteOrigin);
  }
  void api(Answer answer) { outside.server.route("/cyzone-api/v2/content/channel/detail", std::move(answer)); }
  std::string origin() const { return outside.endpoints().startupSiteOrigin; }

  // Declared before feed, whose initialiser reads its endpoints; members are built in declaration
  // order.
  OutsideServices outside;
  Context rig{"zh-CN", unixMillisAt("2025-01-10T09:30:00Z")};
  // The rig's clock in seconds, the unit of publishedUnix.
  const std::int64_t now = unixMillisAt("2025-01-10T09:30:00Z") / 1000;
  FeedSource feed;
};

TEST_F(NewsStartupSite, TheChannelAPIIsAskedFirst) {
  api(json("news/cyzone_channel_api.json"));
  auto stories = site().fetchCyzoneStories(feed, rig.ctx);
  ASSERT_TRUE(stories.ok()) << stories.error().text();
  const auto log = outside.server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/cyzone-api/v2/content/channel/detail?channel_id=2&size=16");
  // Together with the single logged API request, this shows that a usable answer leaves the page
  // unread.
  EXPECT_EQ(outside.startupSite.count("/category/2/"), 0);
  ASSERT_EQ(stories->size(), 1u);  // the second title is a badge
  const NewsStory& s = stories->front();
  EXPECT_EQ(s.title, "融资 独家 某公司完成新一轮融资");  // API titles keep their badge words
  EXPECT_EQ(s.url, origin() + "/article/123.html");
  EXPECT_EQ(s.id, "123");
  EXPECT_EQ(s.source, "Cyzone");
  EXPECT_EQ(s.summary, "");
  // This is 5400 seconds before the fixed clock, so the stamp has to come from the answer and not
  // from the fetch time.
  EXPECT_EQ(s.publishedUnix, 1736496000);

  FeedSource other = feed;
  // Only the address is built here; nothing is requested. It shows that the id follows the feed
  // and is not fixed at 2.
  other.URL = origin() + "/channel/15";
  EXPECT_EQ(site().apiURL(other), outside.endpoints().startupSiteAPI + "/v2/content/channel/detail?channel_id=15&size=16");
}

TEST_F(NewsStartupSite, APIArticlesAreDeduplicatedStampedAndCapped) {
  std::string data;
  for (int i = 0; i < 30; ++i) {
    if (!data.empty()) data += ",";
    const std::string id = std::to_string(i % 25);  // five repeats
    // The url is left blank so that each address is made from the id, and only the first article
    // has no publication time.
    data += R"({"title":"第)" + std::to_string(i) + R"(篇创业公司报道","url":"","content_id":")" + id +
            R"(","published_at":)" + (i == 0 ? "0" : std::to_string(1736490000 - i)) + "}";
  }
  api(Answer(200, R"({"code":200,"data":[)" + data + "]}"));
  auto stories = site().fetchCyzoneStoriesFromAPI(feed, rig.ctx);
  ASSERT_TRUE(stories.ok()) << stories.error().text();
  // The answer lists 30 articles, but the loop ends once 16 are kept.
  ASSERT_EQ(stories->size(), 16u);
  EXPECT_EQ(stories->front().publishedUnix, now);  // published_at 0: the fetch time
  EXPECT_EQ((*stories)[15].id, "15");
}

TEST_F(NewsStartupSite, AnAPIWithoutUsableArticlesLeadsToThePage) {
  // In order: no articles, titles of 2 and 1 runes, neither url nor id, a number where the id's
  // text belongs, a fraction where whole seconds belong, a failing status, and a body that is not
  // JSON. None may surface as an error, as the page still works.
  const Answer answers[] = {
      Answer(200, R"({"data":[]})"),
      Answer(200, R"({"data":[{"title":"独家","url":"","content_id":"1","published_at":1},{"title":"x","content_id":"2"}]})"),
      Answer(200, R"({"data":[{"title":"一篇足够长的标题","url":"","content_id":"","published_at":1}]})"),
      Answer(200, R"({"data":[{"title":"一篇足够长的标题","url":"","content_id":123,"published_at":1}]})"),
      Answer(200, R"({"data":[{"title":"一篇足够长的标题","url":"","content_id":"1","published_at":1.5}]})"),
      Answer(500, "error", "text/plain"),
      Answer(200, "<html>502</html>", "text/html"),
  };
  for (const Answer& a : answers) {
    api(a);
    // The log would otherwise add up over the answers, and the count below expects one page
    // request for each.
    outside.startupSite.clearLog();
    auto stories = site().fetchCyzoneStories(feed, rig.ctx);
    ASSERT_TRUE(stories.ok()) << a.body;
    EXPECT_EQ(outside.startupSite.count("/category/2/"), 1) << a.body;
    EXPECT_EQ(stories->size(), 16u) << a.body;
  }
}

TEST_F(NewsStartupSite, PageLinksBecomeStoriesOneSecondApart) {
  auto stories = site().fetchCyzoneStoriesFromHTML(feed, rig.ctx);
  ASSERT_TRUE(stories.ok()) << stories.error().text();
  ASSERT_EQ(stories->size(), 16u);
  // A path below /category/2/ is what a relative href resolves to against the page's address. The
  // sixth entry keeps its capitals, as only the search for "/article/" ignores case.
  const std::vector<std::string> first = {
      origin() + "/article/700001.html",
      origin() + "/category/2/article/700002.html",
      "http://www.example.cn/article/700003.html",  // protocol-relative: the page's scheme
      "https://www.example.cn/article/700004.html",
      origin() + "/article/700005.html",
      origin() + "/Article/700006.HTML",
      origin() + "/article/780001.html",
  };
  const std::vector<std::string> all = urls(*stories);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 7), first);
  // Story 7 is 780001, so with the numbers running on, story 16 is 780010.
  EXPECT_EQ((*stories)[15].url, origin() + "/article/780010.html");
  const std::vector<std::string> titles = {
      "某芯片公司完成B轮融资，估值超百亿",  // the longer of the two titles of that address
      "从零到一：一家机器人公司的 三年", "出海创业者的第一张订单清单", "新能源车企完成新一轮战略融资", "独家 短讯",
      "<专访> 投资人谈&今年的早期项目",
  };
  // Titles are given for the first six stories only; the loop after it covers all 16.
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ((*stories)[i].title, titles[i]);
  for (std::size_t i = 0; i < stories->size(); ++i) {
    EXPECT_EQ((*stories)[i].publishedUnix, now - static_cast<std::int64_t>(i));
    EXPECT_EQ((*stories)[i].id, (*stories)[i].url);
    EXPECT_EQ((*stories)[i].source, "Cyzone");
  }
}

TEST_F(NewsStartupSite, ASkippedLinkUsesNoSecond) {
  // The middle link has an article path and a long enough title, so only shouldSkipStory can
  // remove it.
  outside.startupSite.route("/category/2/",
                            Answer(200,
                                   "<a href='/article/1.html'>第一篇创业报道</a>"
                                   "<a href='https://www.bbc.co.uk/sport/article/2.html'>一场比赛的报道</a>"
                                   "<a href='/article/3.html'>第三篇创业报道</a>",
                                   "text/html"));
  auto stories = site().fetchCyzoneStoriesFromHTML(feed, rig.ctx);
  ASSERT_TRUE(stories.ok()) << stories.error().text();
  ASSERT_EQ(stories->size(), 2u);
  EXPECT_EQ((*stories)[1].url, origin() + "/article/3.html");
  // The third link is the second story kept, hence one second back and not two.
  EXPECT_EQ((*stories)[1].publishedUnix, now - 1);
}

TEST_F(NewsStartupSite, ALargePageWithAnUnclosedAnchorStillYieldsItsLinks) {
  std::string page = fixture("news/cyzone_channel_page.html");
  // The padding leaves room for the last anchor: with its 52 bytes the page ends 137 bytes short
  // of 2 MiB.
  page += "<div>" + std::string(2 * 1024 * 1024 - page.size() - 200, 'x') + "</div>";
  page += "<a href=\"/article/999999.html\">没有结尾的链接";
  // Keeps the body limit out of the test, so that the result depends on the link search alone.
  ASSERT_LT(page.size(), kMaxBodyBytes);
  outside.startupSite.route("/category/2/", Answer(200, page, "text/html"));
  auto stories = site().fetchCyzoneStoriesFromHTML(feed, rig.ctx);
  ASSERT_TRUE(stories.ok()) << stories.error().text();
  EXPECT_EQ(stories->size(), 16u);
}

TEST_F(NewsStartupSite, ThePageFailingAfterTheAPIIsOneFailure) {
  api(Answer(500, "error", "text/plain"));
  outside.startupSite.route("/category/2/", Answer(503, "busy", "text/html"));
  auto failed = site().fetchCyzoneStories(feed, rig.ctx);
  ASSERT_FALSE(failed.ok());
  // The text names the page's 503; the API's 500 is not mentioned.
  EXPECT_EQ(failed.error().text(), "unexpected status 503 Service Unavailable");

  // The page now loads, but its link has no "/article/" in it, which is a failure of its own. The
  // API still answers 500.
  outside.startupSite.route("/category/2/", Answer(200, "<a href='/about'>关于我们的团队</a>", "text/html"));
  auto empty = site().fetchCyzoneStories(feed, rig.ctx);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "start-up news page has no article links");
}

}  // namespace
}  // namespace vellomar::sidebar
