// What the hangar's news feed recommends: the recommendation kinds, and per publisher and language the
// news articles to show. Any content is taken (there is nothing in it to refuse); the articles
// themselves come from the news service and are read by NewsFeedEntry.
#pragma once
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

// Durnvale::ENewsFeedRecomendationType; kNewsFeedRecommendationNum is what an unknown name reads as.
enum ENewsFeedRecomendationType : i32 { NFR_NEWS = 0, NFR_SHOP_ITEM = 1, kNewsFeedRecommendationNum = 2 };

// 0 the main publisher ("Bramor"), 1 the regional partner ("Ostrevik").
enum ENewsPublisher : i32 { NEWS_PUBLISHER_MAIN = 0, NEWS_PUBLISHER_REGIONAL = 1 };

struct NewsRecommendationRef {
  i64 id = 0;
  String imgUrl;
};

struct NewsLanguageRecommendations {
  u32 language = 0;  // index into the program's language table
  Vector<NewsRecommendationRef> news;
};

struct NewsPublisherRecommendations {
  i32 publisher = NEWS_PUBLISHER_MAIN;
  Vector<NewsLanguageRecommendations> languages;
};

using NewsFeedRecommendationsVector = Vector<NewsPublisherRecommendations>;

class NewsFeedItems final : public PersistableData {
 public:
  Vector<i32> recommendationTypes;  // ENewsFeedRecomendationType
  NewsFeedRecommendationsVector recommendedNews;

  bool Load() override { return false; }
  bool Validate(String&) const override { return true; }
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The articles the feed shows: the regional partner's entry in russian under its platform, otherwise
  // the main publisher's in the interface language when that is english, german, french, spanish or
  // russian, and in english for any other. Null when the entry or the language is missing.
  const Vector<NewsRecommendationRef>* FeedNews(bool regionalPartner, u32 interfaceLanguage) const;
};

// One article of the news service's "items" array.
struct NewsFeedEntry {
  i64 id = 0;
  i64 created = 0;  // milliseconds since 1970 UTC; 0 when missing or not a date and time
  String title;
  String anons;  // the teaser
  String text;
  String link;
  String image;  // the first picture's "src"

  static NewsFeedEntry& ReadDict(NewsFeedEntry& entry, const Dict& in);
};
