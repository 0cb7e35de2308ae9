/*
 * Converts the news feed settings between a dictionary and nested lists of publishers, languages
 * and articles, and picks the list to show. Reading turns names into numbers, which writing turns
 * back into names and FeedNews compares while walking the same nesting. NewsFeedEntry::ReadDict
 * stands apart from this: it fills one article from a dictionary of its own.
 */
#include "GameShared/NewsFeedItems.h"

#include "Core/Localize/Localize.h"
#include "GameShared/ServerObject/SOModuleRegistrations.h"
#include "GameShared/SettingsFields.h"

namespace {

const char kRegionalPublisher[] = "Ostrevik";
const char kMainPublisher[] = "Bramor";

const EnumInfo& RecommendationTypes() { return SOModuleEnumInfo(SOModuleEnum::NewsFeedRecommendationType); }

void ReadNewsList(const DictArray& array, Vector<NewsRecommendationRef>& out) {
  out.Reserve(array.Count());
  for (const DictValue& element : array) {
    // Added before the element is examined, so one that is not an object keeps its place as a
    // blank reference with id 0.
    NewsRecommendationRef& ref = out.EmplaceBack();
    const Dict* object = element.AsDict();
    if (!object) continue;
    ref.id = Settings::ReadLong(*object, "id");
    ref.imgUrl = Settings::ReadText(*object, "imgUrl");
  }
}

void ReadPublisher(const Dict& in, NewsPublisherRecommendations& out) {
  for (const auto& entry : in) {
    const u32 language = Localize::FindLanguage(entry.key.View());
    // An unknown language key drops its whole article list.
    if (language == kNoLanguage) continue;
    NewsLanguageRecommendations& l = out.languages.EmplaceBack();
    l.language = language;
    // A known language whose value is not an array stays in with an empty list, so FeedNews can
    // return an empty list for it instead of null.
    if (const DictArray* array = entry.value.AsArray()) ReadNewsList(*array, l.news);
  }
}

}  // namespace

void NewsFeedItems::ReadFromDict(const Dict& in) {
  recommendationTypes.Clear();
  if (const DictValue* v = Settings::Find(in, "recommendationTypes"); v && v->AsArray()) {
    for (const DictValue& element : *v->AsArray()) {
      i32 value = kNewsFeedRecommendationNum;
      const String text = Settings::ValueText(element);
      // Setting the value again on failure discards whatever the conversion left in it. The
      // unknown name still takes a place in the list.
      if (!RecommendationTypes().FromString(text.View(), &value)) value = kNewsFeedRecommendationNum;
      recommendationTypes.PushBack(value);
    }
  }
  recommendedNews.Clear();
  if (const DictValue* v = Settings::Find(in, "recommendedNews"); v && v->AsDict()) {
    for (const auto& entry : *v->AsDict()) {
      NewsPublisherRecommendations& p = recommendedNews.EmplaceBack();
      p.publisher = entry.key.View() == StringView(kRegionalPublisher) ? NEWS_PUBLISHER_REGIONAL : NEWS_PUBLISHER_MAIN;
      if (const Dict* languages = entry.value.AsDict()) ReadPublisher(*languages, p);
    }
  }
}

void NewsFeedItems::WriteToDict(Dict& out) const {
  DictArray& types = Settings::WriteArray(out, "recommendationTypes", recommendationTypes.Size());
  for (i32 t : recommendationTypes) {
    const char* name = RecommendationTypes().NameOf(t);
    // A value without a name still gets an element, so the number and order of the entries stay
    // the same.
    types.Append().SetString(name ? name : "");
  }
  if (recommendedNews.Empty()) return;
  Dict& news = Settings::WriteNested(out, "recommendedNews");
  // Removes what the object may already hold, so that publishers no longer in the list do not stay
  // behind.
  news.Clear();
  // Several records under one publisher key (any key but the partner's reads as the main publisher)
  // merge into its one object rather than writing a key twice.
  for (const NewsPublisherRecommendations& p : recommendedNews) {
    DictValue& value =
        news.GetOrAdd(SharedStringKey(p.publisher == NEWS_PUBLISHER_REGIONAL ? kRegionalPublisher : kMainPublisher));
    // The key has been added by now, so a publisher without languages is still written.
    // ReadFromDict accepts a value that is not an object as just such a publisher.
    if (p.languages.Empty()) continue;
    Dict& languages = value.MakeDict();
    for (const NewsLanguageRecommendations& l : p.languages) {
      const char* name = l.language < kLanguageCount ? LanguageList[l.language].name : "";
      Settings::WriteRecordList(languages, name, l.news, [](const NewsRecommendationRef& r, Dict& o) {
        Settings::WriteInt(o, "id", r.id);
        Settings::WriteText(o, "imgUrl", r.imgUrl.View());
      });
    }
  }
}

const Vector<NewsRecommendationRef>* NewsFeedItems::FeedNews(bool regionalPartner, u32 interfaceLanguage) const {
  // These are positions in LanguageList, the same numbers that the stored records hold, so they
  // must follow any change to the order of that table. Index 3 is not among those tested below and
  // falls back to 0.
  constexpr u32 kEnglish = 0, kGerman = 1, kFrench = 2, kSpanish = 4, kRussian = 5;
  const i32 publisher = regionalPartner ? NEWS_PUBLISHER_REGIONAL : NEWS_PUBLISHER_MAIN;
  u32 language = kEnglish;
  if (regionalPartner)
    language = kRussian;
  else if (interfaceLanguage == kGerman || interfaceLanguage == kFrench || interfaceLanguage == kSpanish ||
           interfaceLanguage == kRussian)
    language = interfaceLanguage;
  for (const NewsPublisherRecommendations& p : recommendedNews) {
    if (p.publisher != publisher) continue;
    for (const NewsLanguageRecommendations& l : p.languages)
      if (l.language == language) return &l.news;
    // The search ends with the publisher's first record; a later record of the same publisher is
    // not tried when the language is missing here.
    return nullptr;
  }
  return nullptr;
}

NewsFeedEntry& NewsFeedEntry::ReadDict(NewsFeedEntry& entry, const Dict& in) {
  entry.id = Settings::ReadLong(in, "id");
  entry.created = Settings::ReadIsoTime(in, "created");
  entry.title = Settings::ReadText(in, "title");
  entry.anons = Settings::ReadText(in, "anons");
  entry.text = Settings::ReadText(in, "text");
  entry.link = Settings::ReadText(in, "link");
  // The other fields are overwritten by their reads, but this one is set only when a picture is
  // found. Without the reset, a reused entry would keep the picture of the article before.
  entry.image = String();
  if (const DictValue* v = Settings::Find(in, "images"); v && v->AsArray() && !v->AsArray()->Empty()) {
    if (const Dict* first = (*v->AsArray())[0].AsDict()) entry.image = Settings::ReadText(*first, "src");
  }
  return entry;
}
