// Random documents through the readers and writers of the settings records whose own test files test
// their checks: every record written back from what it read gives the same document.
#include <gtest/gtest.h>

#include "GameShared/AccessSettings.h"
#include "GameShared/AuctionPriceLimitations.h"
#include "GameShared/AuctionSettings.h"
#include "GameShared/BlueprintJamSettings.h"
#include "GameShared/BrawlServiceSettings.h"
#include "GameShared/ClusterSettings.h"
#include "GameShared/ContentScheduleSettings.h"
#include "GameShared/ContestSettings.h"
#include "GameShared/FusionEventSettings.h"
#include "GameShared/CraftingSettings.h"
#include "GameShared/HiddenGoodsSettings.h"
#include "GameShared/MissionSchedule.h"
#include "GameShared/LeaderboardsSettings.h"
#include "GameShared/OffersSettings.h"
#include "FakeGameDefinitions.h"
#include "SettingsRoundTrip.h"

namespace GameShared_SettingsRoundTrip_test {
namespace {

using namespace roundtrip;

// Describes the keys of many settings records and lets Check run random documents through each
// record's reader and writer. The descriptions are nested by pointer, so an inner Record has to be
// declared before the outer one and live until Check returns. Documents are compared as JSON text,
// which makes key order, key spelling and value form part of each description. Check counts its
// seeds from 1, so the seed in a failure message leads back to the same document.
TEST(SettingsRoundTrip, LeaderboardsAndContests) {
  const Record reward = {{"gameModule", ENUM, nullptr, {"durnvale", "classic", "extraction", "Num"}},
                         {"posMin", INT},
                         {"posMax", INT},
                         {"reward", RAW},
                         {"timeBoundReward", NAME},
                         {"uiFakeContainerName", NAME}};
  // Each end is empty in about one draw out of four, so intervals open on either side are covered
  // too.
  const Record interval = {{"start", TIMESTAMP}, {"end", TIMESTAMP}};
  // The empty text is listed for entityType and expirationCondition because a value without a name
  // is written that way. Reading it must give an unnamed value again; falling back to a named one
  // such as "Player" would change the document.
  const Record leaderboard = {
      {"name", NAME},
      {"entityType", ENUM, nullptr, {"Player", "Clan", "DefName", ""}},
      {"ascending", FLAG},
      {"splitBySeason", FLAG},
      {"splitByCid", FLAG},
      {"splitByPlatform", FLAG},
      {"splitByLeague", FLAG},
      {"sharedPlaces", FLAG},
      {"resetDataWhenExpires", FLAG},
      {"expirationCondition",
       ENUM,
       nullptr,
       {"None", "OneShot", "Periodic", "ClanwarSeason", "ClanPvpSeason", "RankedEventSeason", "ChinaRankingSeason",
        "PveLeviathanSeason", ""}},
      {"firstExpirationTime", TIMESTAMP},
      {"renewalIntervalInSeconds", INT},
      {"firstDecayTime", TIMESTAMP},
      {"decayIntervalInSeconds", INT},
      {"decayPower", REAL},
      {"localizedName", TEXT},
      {"visibleTime", NESTED, &interval},
      {"uiBgSpriteName", NAME},
      {"uiParticlaEffectName", NAME},
      {"uiSmallIcon", NAME},
      {"highlightTop", FLAG},
      {"rewards", LIST, &reward},
  };
  const Record route = {{"eventName", NAME},
                        {"lbName", NAME},
                        {"updateType", ENUM, nullptr, {"Increment", "Set", "SetIfGreater", "SetIfLesser", ""}}};
  // A list without a fixed count gets zero to three elements, so empty lists are part of the
  // check.
  Check<LeaderboardsSettings>({{"leaderboards", LIST, &leaderboard}, {"routes", LIST, &route}});

  // Stage numbers are drawn independently and come in no order, so the record must keep the list
  // as it was read; sorting it would change the document.
  const Record stage = {{"stage", INT}, {"startTime", TIMESTAMP}};
  const Record contest = {{"name", NAME},           {"rewardName", NAME},      {"uiName", NAME},
                          {"startTime", TIMESTAMP}, {"finishTime", TIMESTAMP}, {"stages", LIST, &stage}};
  // LONG values run from -2^50 to nearly 3 * 2^50, so passing prizeCoins through a 32-bit integer
  // would fail the comparison.
  const Record prize = {{"stage", INT}, {"prizePlaces", INT}, {"prizeCoins", LONG}};
  const Record contestReward = {{"name", NAME}, {"stages", LIST, &prize}};
  Check<ContestSettings>({{"contests", LIST, &contest}, {"rewards", LIST, &contestReward}});
}

TEST(SettingsRoundTrip, ServerConfigurationDocuments) {
  // The words have zero to eight letters, so empty role names occur and must be kept in their
  // places.
  Check<DurnvaleServerConfig>({{"communityManagerRoles", TEXTS}, {"promoReceiverRoles", TEXTS}});
  const Record creds = {{"cluster", NAME}, {"apiServerURL", TEXT}, {"token", TEXT}, {"ns", NAME}};
  Check<KubeConfig>({{"creds", LIST, &creds}});
  // RAW puts a small object here, and the record must hand it back whole, with its keys in the
  // same order.
  Check<GameClientRemoteConfig>({{"cvars", RAW}});
}

// Kept at namespace scope because the descriptions in several of the following tests point to it.
const Record kInterval = {{"start", TIMESTAMP}, {"end", TIMESTAMP}};
// Spells out the two keys of a RAW value for use as a list element, since a LIST needs a Record
// for its elements.
const Record kRaw = {{"n", INT}, {"s", TEXT}};
// The field, the operator and the value are drawn independently, so the reader must keep odd
// combinations, such as purchased_item with mod_is_zero, without correcting them.
const Record kCondition = {
    {"field",
     ENUM,
     nullptr,
     {"player_lvl", "registration_time", "uid", "pvp_battles", "auth_region", "purchased_item", ""}},
    {"op", ENUM, nullptr, {"<", "<=", ">", ">=", "==", "!=", "mod_is_zero", "mod", "contains_any", ""}},
    {"value", INT}};

TEST(SettingsRoundTrip, OffersAndGiveaways) {
  // FLAG values are made as the numbers 0 and 1, and the comparison is by text, so a writer that
  // produced true or false would fail here. The period and the duration may be negative and must
  // come back unclamped.
  const Record offer = {{"name", NAME},
                        {"ingameShopItem", NAME},
                        {"availabilityTime", NESTED, &kInterval},
                        {"activationGroup", NAME},
                        {"activationPeriod", LONG},
                        {"oneTime", FLAG},
                        {"duration", LONG},
                        {"activationConditions", LIST, &kCondition},
                        {"uiName", TEXT},
                        {"uiDesc", TEXT},
                        {"isGift", FLAG},
                        {"isReturnOffer", FLAG},
                        {"isTempBlueprintOffer", FLAG}};
  Check<IngameOffers>({{"offers", LIST, &offer}});

  const Record entry = {{"langcode", TEXT}, {"header", TEXT}, {"text", TEXT}};
  // The middle level of three: a giveaway holds this object, which holds the list of entries.
  const Record localized = {{"localizationEntries", LIST, &entry}};
  const Record giveaway = {{"timeInterval", NESTED, &kInterval},
                           {"gameModule", ENUM, nullptr, {"durnvale", "classic", "extraction", "Num"}},
                           {"attachments", RAW},
                           {"localizedSet", NESTED, &localized},
                           {"conditions", LIST, &kCondition},
                           {"giveMissing", FLAG},
                           {"showInRewardWnd", FLAG}};
  Check<GiveawayContainer>({{"items", LIST, &giveaway}});
  Check<HiddenKepItemContainer>({{"items", TEXTS}, {"autobuildItems", TEXTS}});
}

TEST(SettingsRoundTrip, SchedulesAndCrafting) {
  // Weights may be zero or negative here; the record stores them as read.
  const Record reward = {{"rewardList", RAW}, {"weight", INT}};
  const Record visitor = {{"visitorDef", NAME},
                          {"needCompletedAdventure", NAME},
                          {"timeInterval", NESTED, &kInterval},
                          {"weight", INT},
                          {"rewards", LIST, &reward}};
  Check<HangarVisitorDataContainer>({{"hangarVisitorsData", LIST, &visitor}});

  const Record abTest = {{"isEnabled", FLAG},
                         {"seed", INT},
                         {"queues", TEXTS},
                         {"frustrationThreshold", INT},
                         {"minRegistrationTime", TIMESTAMP}};
  Check<MmQueueAbTestContainer>({{"tests", LIST, &abTest}});
  // A NESTED object is always present in the document, even when its list of conditions comes out
  // empty.
  const Record review = {{"conditions", LIST, &kCondition}, {"maxRequestCount", INT}};
  Check<ReviewRequestSettings>({{"settings", NESTED, &review}});

  // The key recipeDef holds a list of texts, although its name is singular.
  const Record newRecipes = {{"craftsmanDef", NAME}, {"recipeDef", TEXTS}, {"timeInterval", NESTED, &kInterval}};
  Check<NewRecipesDataContainer>({{"newRecipesData", LIST, &newRecipes}});
  const Record craftsman = {{"name", NAME}, {"overrideRecipeTime", INT}};
  Check<CraftsmanConfigContainer>({{"craftsmen", LIST, &craftsman}});
}

TEST(SettingsRoundTrip, FixedListsAndPageDates) {
  // Every period pays both war factions, so its reward list always holds two.
  const Record period = {{"startTime", TIMESTAMP}, {"endTime", TIMESTAMP}, {"rewardIfFactionWins", LIST, &kRaw, {}, 2}};
  // Each of the two rewards is filled from kRaw, so both must survive separately and in order.
  Check<FactionWarConfig>({{"periods", LIST, &period}});

  // DATE and not TIMESTAMP, because a page start of 0 is written as the 1970 date. A TIMESTAMP
  // would put an empty text into the document, which would come back as that date and fail the
  // comparison.
  const Record page = {{"start", DATE}};
  const Record chapter = {{"name", NAME}, {"pages", LIST, &page}};
  Check<LoreScheduleContainer>({{"chapters", LIST, &chapter}});

  const Record params = {{"age", LONG}, {"samplesCount", INT}};
  const Record slot = {
      {"firstActiveBrawlRefreshTime", TIMESTAMP}, {"activeBrawlRefreshInterval", INT}, {"params", NESTED, &params}};
  // The empty braces fill names, which a LIST does not use, so that kSlots reaches count. With a
  // count of 0 the list would get a random length, while this record always writes kSlots
  // elements.
  const Record brawl = {{"refreshParams", LIST, &slot, {}, BrawlServiceSettingsData::kSlots},
                        {"maxBrawlsExhibited", INT},
                        {"analyticsAdditionalSampleCount", INT},
                        {"popularityDecay", REAL}};
  Check<BrawlServiceSettings>({{"data", NESTED, &brawl}});
}

TEST(SettingsRoundTrip, AuctionMarket) {
  Check<AuctionArbiterConfig>({{"forbidBuy", TEXTS}, {"forbidSell", TEXTS}});
  // A hold entry writes only what it sets.
  const Record hold = {{"def", NAME},
                       Optional({"minTime", INT}),
                       Optional({"maxTime", INT}),
                       Optional({"holdRule", NAME}),
                       Optional({"alwaysHold", FLAG})};
  // An optional key is present in about half of the draws and then never holds none: INT is
  // shifted to 1..2000001 and FLAG is 1. A present zero would be left out by the writer and break
  // the comparison.
  Check<AuctionGoodsHold>({{"itemsHold", LIST, &hold}});
  // Plain item names are goods texts that read and write back as they stand.
  const Record rule = {{"goods", NAME}, {"restrictionPeriod", LONG}, {"restrictionPriceCoef", REAL}};
  // Generated names use only the letters a to z or are empty, so no goods text contains a
  // character that could need special handling.
  Check<AuctionGoodsResaleRules>(
      {{"defaultRestrictionPeriod", LONG}, {"defaultRestrictionPriceCoef", REAL}, {"rules", LIST, &rule}});

  // REAL values are multiples of 0.125 between -1000 and 1000, so the three decimals of the
  // written text lose nothing, and negative slopes and widths must be kept.
  const Record pack = {{"enabled", FLAG},
                       {"priceAveragingSlope", REAL},
                       {"priceRangeWidthCf", REAL},
                       {"priceAveragingSlopeMax", REAL},
                       {"priceRangeWidthCfMax", REAL},
                       {"priceBorderModA", REAL},
                       {"priceBorderModB", REAL},
                       {"maxSellBuySpread", REAL},
                       {"requires2step", FLAG},
                       {"avgPriceLimiterCooldown", INT}};
  const Record byType = {{"rarity", NAME}, {"uiPartFilter", NAME}, {"limitations", NESTED, &pack}};
  const Record byDef = {{"def", NAME}, {"limitations", NESTED, &pack}};
  // The same set of limits appears at three levels: for the whole market, by type and by item.
  Check<AuctionPriceLimitations>({{"globalLimitations", NESTED, &pack},
                                  {"typeSpecificSettings", LIST, &byType},
                                  {"itemSpecificSettings", LIST, &byDef},
                                  {"defaultAvgSellPrice", LONG},
                                  {"defaultAvgBuyPrice", LONG}});
}

TEST(SettingsRoundTrip, MissionSchedules) {
  // Times are kept to the minute; an interval writes its start always and the rest only when set.
  const Record interval = {
      {"start", MINUTES}, Optional({"end", MINUTES}), Optional({"duration", SPAN}), Optional({"period", SPAN})};
  // The two schedule lists share the minute-based interval, whose start of 0 is written as the
  // 1970 date. The visibility intervals use kInterval instead: their times keep seconds, and 0 is
  // written as an empty text.
  const Record schedule = {{"name", NAME},
                           {"enableIntervals", LIST, &interval},
                           {"disableIntervals", LIST, &interval},
                           {"outOfScheduleVisibilityIntervals", LIST, &kInterval}};
  const Record defaults = {{"name", NAME}, {"enableIntervals", LIST, &interval}};
  // Keys are matched letter by letter, so a spelling such as defaultHelicopteMissionSchedule has
  // to stay exactly as the record has it.
  Check<MissionScheduleContainer>({{"schedules", LIST, &schedule},
                                   {"defaultCarMission", NAME},
                                   {"defaultHelicopterMission", NAME},
                                   {"defaultLegsMission", NAME},
                                   {"defaultCarMissionSchedule", LIST, &defaults},
                                   {"defaultHelicopteMissionSchedule", LIST, &defaults},
                                   {"defaultLegsMissionSchedule", LIST, &defaults}});
}

TEST(SettingsRoundTrip, FusionEvents) {
  // Subtypes are written by their names in the table's order; the first entry is no subtype.
  settingstest::FakeGameDefinitions defs;
  // The table is not handed to Check, so the records can see it only through the fake definitions,
  // which must therefore stay alive until the checks are done.
  defs.subtypes = {"none", "gun", "wheel", "cabin"};
  // SUBSET keeps the order of its names, which must follow the table above. A document with
  // "cabin" before "gun" would be written back the other way round.
  const Record entry = {{"rarity", INT},
                        {"subtype", SUBSET, nullptr, {"gun", "wheel", "cabin"}},
                        {"def", TEXTS},
                        {"fusionTokenCount", INT},
                        {"fusionToken", NAME}};
  const Record erase = {{"event", NAME}, {"entries", LIST, &entry}};
  Check<FusionEraseEventContainer>({{"events", LIST, &erase}});

  const Record fuseItem = {{"def", NAME}, {"count", INT}};
  const Record fusion = {{"def", NAME}, {"fuseItems", LIST, &fuseItem}};
  // Three levels of lists: events hold fusions, and fusions hold the items they consume with their
  // counts.
  const Record event = {{"event", NAME}, {"entries", LIST, &fusion}};
  Check<FusionEventConfig>({{"fusionEvents", LIST, &event}});
}

TEST(SettingsRoundTrip, BlueprintJams) {
  // Rewards come sorted by place; the phase times are written only when set.
  const Record reward = {{"place", RISING}, {"content", RAW}};
  // Places start again from 0 for each reward list and grow by 1 to 5, as in 3, 4, 9. They are
  // distinct, so sorting has only one possible result. Phase times that are present are at least
  // one second after 1970, because 0 means not set.
  const Record jam = {{"name", NAME},
                      {"desc", NAME},
                      {"shortDesc", NAME},
                      {"addDesc", NAME},
                      {"rewards", LIST, &reward},
                      {"designNameTag", TEXT},
                      {"requiredSubtypes", TEXTS},
                      {"restrictedSubtypes", TEXTS},
                      {"requiredParts", TEXTS},
                      {"restrictedParts", TEXTS},
                      {"minDislikesFilter", INT},
                      {"maxViewsPerVoteFilter", INT},
                      Optional({"submissionStartTime", TIMESTAMP}),
                      Optional({"votingStartTime", TIMESTAMP}),
                      Optional({"finalizationTime", TIMESTAMP}),
                      {"allowedBlueprintTypes", SUBSET, nullptr, {"Car", "Leviathan", "Helicopter"}}};
  Check<BlueprintJamSettings>({{"jams", LIST, &jam}});
}

}  // namespace
}  // namespace GameShared_SettingsRoundTrip_test
