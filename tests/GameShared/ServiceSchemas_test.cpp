// The service settings' schemas in the shared schema file: each loads as JSON under a name of its own,
// and documents of the settings types are checked against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "GameShared/DataStorage.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SOExhibitionRecords.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOPartnerPlatform.h"
#include "GameShared/ServerObject/SORecordSchemas.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"
#include "ServerObject/SOMessageTestKit.h"
#include "SettingsTestSupport.h"

namespace GameShared_ServiceSchemas_test {
namespace {

const std::string kSchemaFile = std::string(DURN_DATA_DIR) + "/schemas/record_schemas.json";

DictValue Json(const char* text) {
  DictValue v;
  EXPECT_TRUE(ParseJSON(StringView(text), v)) << text;
  return v;
}

const StringView kRefPrefix("#/definitions/");

// The names a reference may give without a schema in the file: types whose schemas other modules
// register, enums of the reflection registry and records whose form their readers give.
bool NamedElsewhere(StringView name) {
  for (const char* n :
       {"KepItem", "CarDesign", "DecorationDesign", "WeekendEvent", "UserObjId", "KubeClusterCreds", "EGameModule",
        "EUserBlueprintsType", "ENewsFeedRecomendationType", "EExtractionBattleResult", "EClientPlatform",
        "DefNameCount", "KepItemCount", "UsedKepItems", "NewsFeedRecommendationsVector"})
    if (name == StringView(n)) return true;
  return false;
}

// Every "$ref" of a schema has the one reference form and names a schema of the list or one named
// elsewhere.
void ExpectReferencesResolve(const SORecordSchemas& schemas, const DictValue& v, const char* owner) {
  if (const Dict* d = v.AsDict()) {
    for (u32 i = 0; i < d->Count(); ++i) {
      if (d->KeyAt(i) == SharedString("$ref")) {
        ASSERT_TRUE(d->ValueAt(i).IsString()) << owner;
        const StringView target = d->ValueAt(i).AsStringView();
        ASSERT_GT(target.len, kRefPrefix.len) << owner;
        EXPECT_EQ(target.Sub(0, kRefPrefix.len), kRefPrefix) << owner;
        const StringView name = target.Sub(kRefPrefix.len);
        EXPECT_TRUE(schemas.Find(name) != nullptr || NamedElsewhere(name))
            << owner << " refers to " << std::string(name.ptr, name.len);
      }
      ExpectReferencesResolve(schemas, d->ValueAt(i), owner);
    }
  } else if (const DictArray* a = v.AsArray()) {
    for (const DictValue& e : *a) ExpectReferencesResolve(schemas, e, owner);
  }
}

}  // namespace

TEST(ServiceSchemas, CatalogueLoadsWithUniqueNames) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(StringView(kSchemaFile.c_str())));
  // A sample from each area of the catalogue, names letter for letter as the services register them.
  for (const char* name : {"mm::PlayersData",
                           "CustomGameDataContainer",
                           "QueueSettings",
                           "GameplayOverrideSettingsContainer",
                           "BanInfo::EStatus",
                           "ChinaRankedState",
                           "ELeaderboardExpirationCondition",
                           "LeaderboardRewardDesc",
                           "Faction::Type",
                           "LearnedRecipes",
                           "CollectionFusionEventConfig",
                           "WeekendEventSchedule",
                           "BattleResultReward",
                           "ShopItemsConfig",
                           "UserPurchasePrice",
                           "SOPtrT<RichPresence>",
                           "LocalizedMessageSet",
                           "TextureQualityLoweringSettings",
                           "SP::AuthRegion::Type",
                           "Net::NetAddress",
                           "Condition",
                           "DailyInterval_ISO8601",
                           "TimeIntervals"})
    EXPECT_NE(schemas.Find(StringView(name)), nullptr) << name;
  for (u32 i = 0; i < schemas.Count(); ++i) {
    const SORecordSchema& s = schemas.At(i);
    DictValue back;
    EXPECT_TRUE(ParseJSON(s.text.View(), back)) << s.name.c_str();
    ExpectReferencesResolve(schemas, back, s.name.c_str());
    for (u32 j = 0; j < i; ++j) EXPECT_NE(schemas.At(j).name, s.name);
  }
}

TEST(ServiceSchemas, AuthRegionListKeepsItsSecondUs) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(StringView(kSchemaFile.c_str())));
  const SORecordSchema* s = schemas.Find("SP::AuthRegion::Type");
  ASSERT_NE(s, nullptr);
  const DictArray* values = s->schema.AsDict()->FindArray(SharedStringKey("enum"));
  ASSERT_NE(values, nullptr);
  u32 us = 0;
  for (const DictValue& v : *values) us += v.AsStringView() == StringView("US") ? 1 : 0;
  EXPECT_EQ(values->Size(), 7u);
  EXPECT_EQ(us, 2u);
}

TEST(ServiceSchemas, SettingsDocumentsAgainstTheirSchemas) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(StringView(kSchemaFile.c_str())));
  struct Case {
    const char* schema;
    const char* value;
    bool matches;
    const char* why;
  } cases[] = {
      {"Condition", R"({"field":"player_lvl","op":">=","value":"10"})", true, ""},
      {"Condition", R"({"field":"player_level","op":">=","value":"10"})", false,
       "$.field: not one of the listed values"},
      {"Condition", R"({"field":"uid","op":"=>"})", false, "$.op: not one of the listed values"},
      {"TimeIntervals", R"([{"start":"2024-01-01T00:00:00Z","end":"2024-02-01T00:00:00Z"}])", true, ""},
      {"TimeIntervals", R"([{"start":5}])", false, "$[0].start: string expected"},
      {"TimeInterval", R"({"start":1704067200000,"end":1704153600000})", true, ""},
      {"DailyInterval_ISO8601", R"({"start":"10:00","end":12})", false, "$.end: string expected"},
      {"QueueSettings", R"({"minLevel":1,"banDurations":[60,600],"forbiddenRegions":["RU","US"]})", true, ""},
      {"QueueSettings", R"({"forbiddenRegions":["MARS"]})", false,
       "$.forbiddenRegions[0]: not one of the listed values"},
      {"QueueSettings", R"({"minLevl":1})", false, "$.minLevl: not described by the schema"},
      {"PersonalMobScaleContainer", R"({"any_mob":{},"other":{"x":1}})", true, ""},
      {"PersonalMobScaleContainer", R"({"any_mob":3})", false, "$.any_mob: object expected"},
      {"PveMobScaleContainer", R"({"pveMobScale":[{"mobScaleByBotlist":{"b":{"health":"x"}}}]})", false,
       "$.pveMobScale[0].mobScaleByBotlist.b.health: number expected"},
      {"LearnedRecipes", R"({"craftsman":"smith","recipes":["r1"]})", true, ""},
      {"BanInfo::EStatus", R"("Week")", true, ""},
      {"BanInfo::EStatus", R"("Month")", false, "$: not one of the listed values"},
      {"Faction::Type", R"("Traders")", true, ""},
      {"GamePollContainer", R"({"polls":[{"questions":[{"answers":[{"localizationEntries":[{"txt":"a"}]}]}]}]})", false,
       "$.polls[0].questions[0].answers[0].localizationEntries[0].txt: not described by the schema"},
      {"MmRegionSettings", R"({"regionFallbackRules":[{"fromRegion":"EU","toRegions":["RU","MARS"]}]})", false,
       "$.regionFallbackRules[0].toRegions[1]: not one of the listed values"},
      {"EBlueprintJamUserOpinion", "2", true, ""},
      {"EBlueprintJamUserOpinion", R"("like")", false, "$: integer expected"},
      {"MultiInstantCraft", R"({"data":[{"craftsmanName":"smith","recipes":[{"recipeName":"r","count":"2"}]}]})", false,
       "$.data[0].recipes[0].count: integer expected"},
  };
  for (const Case& c : cases) {
    String why;
    EXPECT_EQ(schemas.Check(StringView(c.schema), Json(c.value), &why), c.matches) << c.schema << " " << c.value;
    EXPECT_STREQ(why.c_str(), c.why) << c.schema << " " << c.value;
  }
}

// The accepted settings files of the test fixtures are documents of their storages' schema types, but
// for the forms that the readers accept beyond the schemas: one text for a list, a number in a text, a
// mode name that names no mode.
TEST(ServiceSchemas, AcceptedSettingsMatchTheirStorageSchemas) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(StringView(kSchemaFile.c_str())));
  DataStorage::Reset();
  RegisterDataStorages();
  const struct {
    const char* key;
    const char* fixture;
    const char* why = "";  // the schema's objection, for a form only the reader accepts
  } cases[] = {
      {"chat_decoration_settings", "chat_decoration_settings.json"},
      {"obscenity_filter_settings", "obscenity_filter_settings.json"},
      {"adminMessages", "admin_messages.json"},
      {"chat_hints", "chat_hints.json", "$.items[2].spamMode: not one of the listed values"},
      {"arbiter_config", "arbiter_config.json"},
      {"auction_goods_hold", "auction_goods_hold.json"},
      {"auction_goods_resale_rules", "auction_goods_resale_rules.json"},
      {"auction_price_limitations", "auction_price_limitations.json"},
      {"ingame_shop_items", "ingame_shop_items.json", "$.items[0].displayCategory: array expected"},
      {"ingame_offers", "ingame_offers.json"},
      {"giveaway", "giveaway.json"},
      {"hidden_kep_item", "hidden_kep_item.json"},
      {"forbidden_goods", "forbidden_goods.json"},
      {"unavailable_recipe", "unavailable_recipe.json"},
      {"new_recipes_data", "new_recipes_data.json"},
      {"craftsman_config", "craftsman_config.json"},
      {"hangar_visitor_data", "hangar_visitor_data.json"},
      {"faction_war", "faction_war.json"},
      {"mm_queue_ab_test", "mm_queue_ab_test.json", "$.tests[0].frustrationThreshold: integer expected"},
      {"review_request_settings", "review_request_settings.json"},
      {"lore_schedule", "lore_schedule.json"},
      {"mission_schedule", "mission_schedule.json"},
      {"weekend_schedule", "weekend_schedule.json"},
      // The catalogue describes the three defaults as one record.
      {"collection_fusion_event", "collection_fusion_event.json", "$.defaultCollectionData: object expected"},
      {"queue_settings", "queue_settings.json"},
      // The catalogue describes the maps as an array; the data names each map by its key.
      {"custom_game_data", "custom_game_data.json", "$.customGameData.mapsData: array expected"},
      {"queue_rotation", "queue_rotation.json"},
      {"gameplay_override_settings", "gameplay_override_settings.json"},
      {"texture_quality_lowering_settings", "texture_quality_lowering_settings.json"},
      {"fusion_erase_event", "fusion_erase_event.json", "$.events[0].entries[0].subtype: array expected"},
      {"fusion_events", "fusion_events.json"},
      {"game_poll", "game_poll.json"},
      // The catalogue describes a leaderboard reward as a text, while the leaderboards hold objects.
      {"leaderboards_settings", "leaderboards_settings.json", "$.leaderboards[0].rewards[0]: string expected"},
      {"DSSpawnSettings", "ds_spawn_settings.json"},
      {"contest_settings", "contest_settings.json"},
      {"durnvale_server_config", "durnvale_server_config.json"},
      {"game_client_remote_config", "game_client_remote_config.json"},
      {"kube_config", "kube_config.json"},
      {"resource_version", "resource_version.json"},
      {"mm_region_settings", "mm_region_settings.json"},
      {"brawl_service_settings", "brawl_service_settings.json"},
      {"ip_sets", "ip_sets.json"},
      {"mmr_params", "mmr_params.json", "$.coefs.b: number expected"},
  };
  for (const auto& c : cases) {
    const DataStorageDesc* desc = DataStorage::FindByKey(c.key);
    ASSERT_NE(desc, nullptr) << c.key;
    ASSERT_NE(schemas.Find(StringView(desc->schemaType)), nullptr) << desc->schemaType;
    DictValue document;
    document.MakeDict() = settingstest::ReadFixture(c.fixture);
    String why;
    EXPECT_EQ(schemas.Check(StringView(desc->schemaType), document, &why), c.why[0] == 0) << c.fixture;
    EXPECT_STREQ(why.c_str(), c.why) << c.fixture;
  }
  DataStorage::Reset();
}

// Records as their own writers write them are documents of their schemas.
TEST(ServiceSchemas, WrittenRecordsMatchTheirSchemas) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(StringView(kSchemaFile.c_str())));
  GiveawayMailMessage giveaway;
  giveaway.startTime = 1717200000000;
  giveaway.endTime = 1717300000000;
  giveaway.mailMessage.header = "Gift";
  giveaway.mailMessage.text = "For you";
  giveaway.mailMessage.attachments.data.SetInt(SharedStringKey("crystals"), 5);
  giveaway.showInRewardWnd = true;
  CaptchaState captcha;
  captcha.games = 3;
  captcha.captcha = "abc123";
  HangarSelectedEnvPreset preset;
  preset.selectedHangar = SharedString("home");
  GamePollCondition unset;
  const struct {
    const char* schema;
    const SOFieldTable& fields;
    const void* record;
    const char* why = "";  // the schema's objection to a form only the writers produce
  } cases[] = {
      // Flags are written as 0 and 1, which the schema's boolean does not take.
      {"GiveawayMailMessage", GiveawayMailMessage::Fields(), &giveaway, "$.showInRewardWnd: boolean expected"},
      {"CaptchaState", CaptchaState::Fields(), &captcha},
      {"HangarSelectedEnvPreset", HangarSelectedEnvPreset::Fields(), &preset},
      // A condition without a field writes the empty text, which names none of the fields.
      {"GamePollCondition", GamePollCondition::Fields(), &unset, "$.field: not one of the listed values"},
  };
  for (const auto& c : cases) {
    DictValue written;
    SOWriteFieldsToDict(c.fields, c.record, written.MakeDict());
    String why;
    EXPECT_EQ(schemas.Check(StringView(c.schema), written, &why), c.why[0] == 0) << c.schema;
    EXPECT_STREQ(why.c_str(), c.why) << c.schema;
  }
}

namespace {

// The writers write flags as 0 and 1; turned into booleans wherever the schema has a boolean, the rest
// of a written record can be checked strictly.
void FlagsAsBooleans(const SORecordSchemas& schemas, const DictValue& schemaValue, DictValue& value, u32 depth = 0) {
  const Dict* schema = schemaValue.AsDict();
  if (!schema || depth > 32) return;
  if (const DictValue* ref = schema->Find(SharedStringKey("$ref"))) {
    if (const SORecordSchema* target = schemas.Find(ref->AsStringView().Sub(kRefPrefix.len)))
      FlagsAsBooleans(schemas, target->schema, value, depth + 1);
    return;
  }
  const DictValue* type = schema->Find(SharedStringKey("type"));
  if (type && type->AsStringView() == StringView("boolean") && value.IsInt() && (value.AsInt() | 1) == 1)
    value.SetBool(value.AsInt() != 0);
  if (Dict* object = value.AsDict())
    if (const Dict* properties = schema->FindDict(SharedStringKey("properties")))
      for (u32 i = 0; i < object->Count(); ++i) {
        const SharedString& key = object->KeyAt(i);
        if (const DictValue* p = properties->Find(SharedStringKey(StringView(key.c_str(), key.Length()))))
          FlagsAsBooleans(schemas, *p, object->ValueAt(i), depth + 1);
      }
  if (DictArray* array = value.AsArray())
    if (const DictValue* items = schema->Find(SharedStringKey("items")))
      for (DictValue& e : *array) FlagsAsBooleans(schemas, *items, e, depth + 1);
}

// Members that keep the object they were given (quest progress, rewards) get documents of their types
// in place of the random objects, at any depth, and texts that must name something name it.
void PutWholeDocuments(Dict& d) {
  static const struct {
    const char* key;
    const char* document;
  } kDocuments[] = {
      {"deltaProgressesArr",
       R"({"data":[{"gameModule":"durnvale","progressArr":{"Daily":{"name":"d","value":2,"rewarded":true}}}]})"},
      {"explorationQuestProgressStart", R"({"Weekly":{"name":"w","value":3,"rewarded":false}})"},
      {"explorationQuestProgressEnd", R"({"Weekly":{"name":"w","value":4,"rewarded":true,"rewardedTime":17}})"},
      {"reward", R"({"money":5,"crystals":2,"avatars":["a1"]})"},
      {"attachments", R"({"money":1,"items":[]})"},
  };
  // Texts read as one of a list of names: random texts would name none.
  static const struct {
    const char* key;
    std::vector<const char*> names;
  } kNamed[] = {
      {"field", {"level", "registration_time", "poll"}},
      {"op", {"<", "<=", ">", ">=", "==", "!="}},
  };
  for (u32 i = 0; i < d.Count(); ++i) {
    DictValue& v = d.ValueAt(i);
    for (const auto& k : kNamed)
      if (d.KeyAt(i) == SharedString(k.key)) v.SetString(k.names[u32(v.Hash()) % k.names.size()]);
    bool replaced = false;
    for (const auto& k : kDocuments)
      if (d.KeyAt(i) == SharedString(k.key)) {
        v = Json(k.document);
        replaced = true;
      }
    if (replaced) continue;
    if (Dict* nested = v.AsDict()) PutWholeDocuments(*nested);
    if (DictArray* array = v.AsArray())
      for (DictValue& e : *array)
        if (Dict* element = e.AsDict()) PutWholeDocuments(*element);
  }
}

// A record read from seeded random contents and written back by its own writer.
template <class R>
void WrittenRecord(u32 seed, Dict& out) {
  Dict in;
  so_test_kit::Filler(seed).Fill(R::Fields(), in);
  PutWholeDocuments(in);
  R record;
  SOReadFieldsFromDict(R::Fields(), &record, in);
  SOWriteFieldsToDict(R::Fields(), &record, out);
}

template <>
void WrittenRecord<HangarDecoration>(u32 seed, Dict& out) {
  Dict in;
  in.SetString("hangarDef", seed & 1 ? "garage_winter" : "");
  so_test_kit::Filler(seed).Fill(DecorationDesign::Fields(), in.GetOrAddDict(SharedStringKey("design")));
  HangarDecoration record;
  record.ReadFromDict(in);
  record.WriteToDict(out);
}

}  // namespace

// The records of the message sets and of the user record, written by their own writers from random
// contents, are documents of their schemas once their flags read as booleans; each schema lists its
// members (a key it does not know is refused).
TEST(ServiceSchemas, RandomRecordsOfTheMessageSetsMatchTheirSchemas) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(StringView(kSchemaFile.c_str())));
  so_test_kit::HooksScope hooks;
  const struct {
    const char* schema;
    void (*write)(u32 seed, Dict& out);
    // A key the writer writes in another form than the registered schema gives, with the objection.
    const char* otherForm = nullptr;
    const char* objection = "";
  } cases[] = {
      {"LeviathanBattleResult", WrittenRecord<LeviathanBattleResult>},
      {"MmQueueBanInfo", WrittenRecord<MmQueueBanInfo>},
      {"MmQueueBans", WrittenRecord<MmQueueBans>},
      {"ClanInfo", WrittenRecord<ClanInfo>},
      {"LeaderboardRange", WrittenRecord<LeaderboardRange>},
      {"LeaderboardRankedResult", WrittenRecord<LeaderboardRankedResult>},
      {"BlueprintDescription", WrittenRecord<BlueprintDescription>},
      {"BlueprintsListContinueToken", WrittenRecord<BlueprintsListContinueToken>},
      {"BlueprintsList", WrittenRecord<BlueprintsList>},
      {"BlueprintDownload", WrittenRecord<BlueprintDownload>},
      {"BlueprintTagItem", WrittenRecord<BlueprintTagItem>},
      {"ExhibitionUserCounters", WrittenRecord<ExhibitionUserCounters>},
      {"BrawlExhibitionUserCounters", WrittenRecord<BrawlExhibitionUserCounters>},
      {"BluerprintExhibitionFilter", WrittenRecord<BluerprintExhibitionFilter>},
      {"HangarDecoration", WrittenRecord<HangarDecoration>},
      {"DecorationDesignPosting", WrittenRecord<DecorationDesignPosting>},
      {"ExhibitedDecorationDesign", WrittenRecord<ExhibitedDecorationDesign>},
      {"DecorationDesignFilter", WrittenRecord<DecorationDesignFilter>},
      {"DecorationDesignQueryResult", WrittenRecord<DecorationDesignQueryResult>},
      // The registered schemas name the per-faction and per-resource arrays by their element type.
      {"BattleRewardBonus", WrittenRecord<BattleRewardBonus>, "expFactionBonus", "$.expFactionBonus: number expected"},
      {"PlayerGameplayResult", WrittenRecord<PlayerGameplayResult>, "resource", "$.resource: integer expected"},
      {"HangarVisitorEvent", WrittenRecord<HangarVisitorEvent>},
      {"HangarVisitorLeaver", WrittenRecord<HangarVisitorLeaver>},
      {"QuorrinGiftContent", WrittenRecord<QuorrinGiftContent>},
      {"QuorrinGift", WrittenRecord<QuorrinGift>},
      // Records of the earlier tables, from random contents too.
      {"AuctionNamedQuote", WrittenRecord<AuctionNamedQuote>},
      {"GamePollCondition", WrittenRecord<GamePollCondition>},
      {"GamePollLocalizedMessageEntry", WrittenRecord<GamePollLocalizedMessageEntry>},
      {"GamePollLocalizedMessageSet", WrittenRecord<GamePollLocalizedMessageSet>},
      {"GamePollQuestion", WrittenRecord<GamePollQuestion>},
      {"GamePoll", WrittenRecord<GamePoll>},
      {"GamePollQuestionData", WrittenRecord<GamePollQuestionData>},
      {"GamePollData", WrittenRecord<GamePollData>},
      {"Craftsman", WrittenRecord<Craftsman>},
      {"InstantCraftRecipe", WrittenRecord<InstantCraftRecipe>},
      {"InstantCraft", WrittenRecord<InstantCraft>},
      {"MultiInstantCraft", WrittenRecord<MultiInstantCraft>},
      {"MailMessage", WrittenRecord<MailMessage>},
      {"GiveawayMailMessage", WrittenRecord<GiveawayMailMessage>},
      {"AdminMailMessage", WrittenRecord<AdminMailMessage>},
      {"CaptchaState", WrittenRecord<CaptchaState>},
      {"ClientCaptchaState", WrittenRecord<ClientCaptchaState>},
      {"RewardExchangeToken", WrittenRecord<RewardExchangeToken>},
      {"RewardTempBlueprint", WrittenRecord<RewardTempBlueprint>},
      {"LeaderboardEntry", WrittenRecord<LeaderboardEntry>},
      {"HangarSelectedEnvPreset", WrittenRecord<HangarSelectedEnvPreset>},
  };
  for (const auto& c : cases) {
    const SORecordSchema* schema = schemas.Find(StringView(c.schema));
    ASSERT_NE(schema, nullptr) << c.schema;
    for (u32 seed = 1; seed <= 12; ++seed) {
      DictValue written;
      c.write(seed * 7919u, written.MakeDict());
      String json;
      written.WriteJson(json);
      SCOPED_TRACE(testing::Message() << c.schema << " seed " << seed << ": " << json.c_str());
      String why;
      if (c.otherForm) {
        DictValue alone;
        const DictValue* v = written.AsDict()->Find(SharedStringKey(c.otherForm));
        ASSERT_NE(v, nullptr);
        alone.MakeDict().GetOrAdd(SharedStringKey(c.otherForm)) = *v;
        EXPECT_FALSE(schemas.Check(StringView(c.schema), alone, &why));
        EXPECT_STREQ(why.c_str(), c.objection);
        written.AsDict()->Remove(SharedStringKey(c.otherForm));
        why.Clear();
      }
      FlagsAsBooleans(schemas, schema->schema, written);
      EXPECT_TRUE(schemas.Check(StringView(c.schema), written, &why)) << why.c_str();
      written.AsDict()->SetInt("notAMember", 1);
      EXPECT_FALSE(schemas.Check(StringView(c.schema), written, &why));
      EXPECT_STREQ(why.c_str(), "$.notAMember: not described by the schema");
    }
  }
}
}  // namespace GameShared_ServiceSchemas_test
