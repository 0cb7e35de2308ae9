// News feed recommendations: any content is taken; the reading of kinds, publishers and languages, the
// feed's choice of list, and one article of the news service.
#include "GameShared/NewsFeedItems.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"

namespace GameShared_NewsFeedItems_test {
namespace {

using namespace settingstest;
using NewsFeedItemsTest = StoragesTest;

// Reads news feed settings and single news articles from JSON, then compares the parsed fields,
// the list picked for a feed and the JSON written back. One NewsFeedItems filled from the fixture
// serves the field checks, the FeedNews lookups and the WriteToDict comparison, so an edit to that
// fixture moves all three groups of expectations. Articles go through the static
// NewsFeedEntry::ReadDict and take their input from inline JSON. The constants here are the
// language numbers that the lookups pass to FeedNews.
constexpr u32 kEnglish = 0, kGerman = 1, kItalian = 3, kRussian = 5;

TEST_F(NewsFeedItemsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"news_feed_items", "news_feed_items.json", true, ""},
      {"news_feed_items", "ranked_events_bad.json", true, ""},
  };
  CheckFixtures(cases);
}

TEST_F(NewsFeedItemsTest, ReadsPublishersAndLanguages) {
  NewsFeedItems s;
  s.ReadFromDict(ReadFixture("news_feed_items.json"));
  ASSERT_EQ(s.recommendationTypes.Size(), 3u);
  EXPECT_EQ(s.recommendationTypes[0], NFR_NEWS);
  EXPECT_EQ(s.recommendationTypes[1], kNewsFeedRecommendationNum);  // "Banner" names none
  EXPECT_EQ(s.recommendationTypes[2], NFR_SHOP_ITEM);

  ASSERT_EQ(s.recommendedNews.Size(), 4u);
  EXPECT_EQ(s.recommendedNews[0].publisher, NEWS_PUBLISHER_MAIN);
  ASSERT_EQ(s.recommendedNews[0].languages.Size(), 2u);  // "klingon" is skipped
  EXPECT_EQ(s.recommendedNews[0].languages[1].language, kGerman);
  EXPECT_EQ(s.recommendedNews[1].publisher, NEWS_PUBLISHER_MAIN);  // the partner's name in lower case
  EXPECT_EQ(s.recommendedNews[2].publisher, NEWS_PUBLISHER_REGIONAL);

  const Vector<NewsRecommendationRef>* english = s.FeedNews(false, kEnglish);
  ASSERT_NE(english, nullptr);
  ASSERT_EQ(english->Size(), 3u);
  EXPECT_EQ((*english)[0].id, 1001);
  EXPECT_STREQ((*english)[0].imgUrl.c_str(), "https://img.example/1001.png");
  EXPECT_EQ((*english)[1].id, 0);  // not an object
  EXPECT_STREQ((*english)[2].imgUrl.c_str(), "");

  const struct {
    bool regional;
    u32 language;
    i64 firstId;  // 0: no list
  } cases[] = {{false, kGerman, 2001},
               {false, kItalian, 1001},
               {false, kRussian, 0},
               {true, kEnglish, 4001},
               {true, kGerman, 4001}};
  // Italian has no list of its own in the main feed and gets the English one (1001), while Russian
  // gets nothing instead of falling back. The regional feed gives the list starting with 4001 for
  // English and German alike, although that list is written under "russian" below.
  for (const auto& c : cases) {
    const Vector<NewsRecommendationRef>* news = s.FeedNews(c.regional, c.language);
    // Zero stands for a null list and for an empty one, so this table does not tell the two apart.
    EXPECT_EQ(news && !news->Empty() ? (*news)[0].id : 0, c.firstId) << c.regional << " " << c.language;
  }

  Dict out;
  s.WriteToDict(out);
  // The three languages under "Bramor" come from two records, since the record read from the
  // lower-case partner name also counts as the main publisher. Entries that could not be read keep
  // their place: the unknown type becomes "Num" and the non-object news becomes id 0 with an empty
  // imgUrl.
  EXPECT_EQ(Json(out),
            R"({"recommendationTypes":["News","Num","ShopItem"],"recommendedNews":{"Bramor":{"english":[)"
            R"({"id":1001,"imgUrl":"https://img.example/1001.png"},{"id":0,"imgUrl":""},{"id":1002,"imgUrl":""}],)"
            R"("german":[{"id":2001,"imgUrl":"https://img.example/2001.png"}],)"
            R"("russian":[{"id":3001,"imgUrl":"lower"}]},)"
            R"("Ostrevik":{"russian":[{"id":4001,"imgUrl":"partner"}]}}})");
  // Records written under one publisher key merge; a publisher of its own without languages is null.
  NewsFeedItems lone;
  lone.ReadFromDict(FromJson(R"({"recommendedNews":{"Ostrevik":[]}})"));
  Dict loneOut;
  lone.WriteToDict(loneOut);
  EXPECT_EQ(Json(loneOut), R"({"recommendationTypes":[],"recommendedNews":{"Ostrevik":null}})");
}

TEST_F(NewsFeedItemsTest, ReadsOneArticle) {
  const struct {
    const char* json;
    i64 created;
    const char* image;
  } cases[] = {
      {R"({"id":7,"created":"2024-03-01T12:00:00Z","title":"T","anons":"A","text":"X","link":"L",)"
       R"("images":[{"src":"first.png"},{"src":"second.png"}]})",
       1709294400000, "first.png"},
      {R"({"created":"2024-03-01 12:00:00Z","images":["first.png"]})", 0, ""},
      {R"({"images":[]})", 0, ""},
      {R"({"images":[{"alt":"none"}]})", 0, ""},
  };
  for (const auto& c : cases) {
    NewsFeedEntry entry;
    // The preset image proves that the reader clears the field: the last three cases expect an
    // empty text, which an untouched "stale" would fail.
    entry.image = String("stale");
    NewsFeedEntry::ReadDict(entry, FromJson(c.json));
    // Times are milliseconds since the Unix epoch, so noon UTC on 1 March 2024 gives
    // 1709294400000. With a space in place of the "T" the text does not parse and gives 0, as does
    // an absent time.
    EXPECT_EQ(entry.created, c.created) << c.json;
    EXPECT_STREQ(entry.image.c_str(), c.image) << c.json;
  }
  NewsFeedEntry entry;
  NewsFeedEntry::ReadDict(entry, FromJson(cases[0].json));
  EXPECT_EQ(entry.id, 7);
  EXPECT_STREQ(entry.title.c_str(), "T");
  EXPECT_STREQ(entry.anons.c_str(), "A");
  EXPECT_STREQ(entry.text.c_str(), "X");
  EXPECT_STREQ(entry.link.c_str(), "L");
}

}  // namespace
}  // namespace GameShared_NewsFeedItems_test
