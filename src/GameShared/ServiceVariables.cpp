/*
 * Defines the service console variables that the header declares extern, each with its console
 * name, default text, flags and, for many, a range. Services use the C++ names, while settings use
 * the quoted ones, so changing a quoted name breaks existing settings without any compile error.
 * The constants in the unnamed namespace serve these definitions alone.
 */
#include "GameShared/ServiceVariables.h"

#include <cstdint>

namespace ServiceVars {
namespace {
constexpr i32 kMax = INT32_MAX;
// Used for the sign key and both publisher keys below, so that the two flags are not set one
// without the other.
constexpr u32 kSecret = CVAR_SECRET | CVAR_READONLY;
}  // namespace

CVar pvpExperienceRequiredKillsClassic("User.PvpExperience.RequiredKills.Classic", "0", 0, kMax, 0x200);
CVar mmBorderRERatingCoeff("mm_borderRERatingCoeff", "0", 0.0f, 1.0f, 0x200);
CVar mmBottomBorderRERating("mm_bottomBorderRERating", "0", 0, 10000, 0x200);
CVar mmTopBorderRERating("mm_topBorderRERating", "600", 0, 10000, 0x200);
CVar mmBorderCWRatingCoeff("mm_borderCWRatingCoeff", "0", 0.0f, 1.0f, 0x200);
// The two CW ranges meet at 100, so values inside them cannot put the bottom border above the top
// one. The RE and China borders both span 0 to 10000, so their ranges do not ensure that order.
CVar mmBottomBorderCWRating("mm_bottomBorderCWRating", "0", 0, 100, 0x200);
CVar mmTopBorderCWRating("mm_topBorderCWRating", "600", 100, 1000, 0x200);
CVar mmBorderChinaRatingCoeff("mm_borderChinaRatingCoeff", "0", 0.0f, 1.0f, 0x200);
CVar mmBottomBorderChinaRating("mm_bottomBorderChinaRating", "0", 0, 10000, 0x200);
CVar mmTopBorderChinaRating("mm_topBorderChinaRating", "600", 0, 10000, 0x200);
CVar mmStrictReservation("MM.StrictReservation", "1", 0, 1, 0x1200);
CVar adventureDailyDuration("sv_adventureDailyDuration", CVAR_INT, "0", 0x1600);
CVar forcedDailyAdventure("sv_forcedDailyAdventure", CVAR_STRING, "", 0x1600);
// The partner's area id and dirty-filter variables are not defined here: the header binds those
// names by reference to the `Quorrin_` variables of another module.
CVar quorrinGameCode("Quorrin.GameCode", CVAR_INT, "901");
CVar quorrinSignKey("Quorrin.SignKey", CVAR_STRING, "", kSecret);
CVar quorrinAuthUrl("Quorrin.AuthUrl", CVAR_STRING, "");
CVar nicknameSearchPrefixOnly("User.NicknameSearchPrefixOnly", "0", 0, 1, 0x200);
CVar ltokenDuration("ltoken_duration", CVAR_INT, "30");
CVar ahStatCacheTime("ah_statCacheTime", "15", 1, kMax, 0x200);
// The general and the Newbie settings start out equal (1 order, cooldown 3600, buying not
// restricted), so the level alone makes no difference until one set is changed.
CVar tradeRegulatorMaxOrders("user_tradeRegulatorMaxOrders", "1", 0, kMax, 0x600);
CVar tradeRegulatorCooldown("user_tradeRegulatorCooldown", "3600", 0, kMax, 0x600);
CVar tradeRegulatorRestrictBuy("user_tradeRegulatorRestrictBuy", "0", 0, 1, 0x600);
CVar tradeRegulatorNewbieLevel("user_tradeRegulatorNewbieLevel", "0", 0, 99, 0x600);
CVar tradeRegulatorNewbieMaxOrders("user_tradeRegulatorNewbieMaxOrders", "1", 0, kMax, 0x600);
CVar tradeRegulatorNewbieCooldown("user_tradeRegulatorNewbieCooldown", "3600", 0, kMax, 0x600);
CVar tradeRegulatorNewbieRestrictBuy("user_tradeRegulatorNewbieRestrictBuy", "0", 0, 1, 0x600);
CVar auctionHouseVersion("AuctionHouse.Version", CVAR_INT, "1", 0x200);
CVar abTestEnableTutorialPass("ABTest.EnableTutorialPass", "0", 0, 1, 0x600);
CVar abTestTutorialBattlePassGroupA("ABTest.TutorialBattlePassGroupA", CVAR_STRING, "", 0x600);
CVar abTestTutorialBattlePassGroupB("ABTest.TutorialBattlePassGroupB", CVAR_STRING, "", 0x600);
CVar abTestExploration("ABTest.Exploration", "0", 0, 1, 0x600);
CVar blueprintsCacheTime("blueprints_cacheTime", "15", 1, kMax, 0x200);
CVar steamPublisherKeyBramor("steam_publisherKeyBramor", CVAR_STRING, "", kSecret);
CVar steamPublisherKeyVesnor("steam_publisherKeyVesnor", CVAR_STRING, "", kSecret);
CVar steamAppId("steam_appId", CVAR_INT, "0");  // the deployment gives the product's id
CVar steamUseMicroTxnSandbox("steam_useMicroTxnSandbox", "0", 0, 1);
CVar rpLogStateChanges("rp_logStateChanges", CVAR_INT, "0");
CVar userMaxFollowed("user_maxFollowed", CVAR_INT, "200", 0x200);
CVar userLogIngameOffersCheck("user_logIngameOffersCheck", "0", 0, 1, 0x200);
CVar stressSaveDelay("stressSO_saveDelay", CVAR_INT, "500");
CVar stressLoadDelay("stressSO_loadDelay", CVAR_INT, "600");
#if DURN_STRESS_BUILD
// Query texts run against the database by the load-test object: set by the stress configuration only.
CVar stressLoadDBQuery("stressSO_loadDBQuery", CVAR_STRING, "", CVAR_READONLY);
// Declared in the header under the same DURN_STRESS_BUILD guard; code that names it needs that
// guard too, or other builds do not compile.
CVar stressSaveDBQuery("stressSO_saveDBQuery", CVAR_STRING, "", CVAR_READONLY);
#endif
CVar loadingAdviceIdx("gameui_loadingAdviceIdx", CVAR_INT, "-1");

}  // namespace ServiceVars
