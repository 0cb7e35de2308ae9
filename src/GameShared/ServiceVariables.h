// Console variables of the service code, read by the services that bear their names (matchmaking rating
// borders, auction trade regulation, partner-platform endpoints, the load-test object, ...). The call
// timing switch so_measureCallTiming is the server-object module's (SOCallStats).
//
// Key material (the partner platform's sign keys and filter game key, the store publisher keys) starts
// empty and comes only from the process's secret settings: those variables are CVAR_SECRET and read-only
// to the console, so they are never expanded, named in messages or set by a peer. The load-test object's
// SQL texts exist only in stress builds and are read-only to the console there.
#pragma once
#include "Core/Console/CVar.h"
#include "GameShared/ServerObject/SOPartnerPlatform.h"

namespace ServiceVars {

extern CVar pvpExperienceRequiredKillsClassic;  // User.PvpExperience.RequiredKills.Classic
extern CVar mmBorderRERatingCoeff;
extern CVar mmBottomBorderRERating;
extern CVar mmTopBorderRERating;
extern CVar mmBorderCWRatingCoeff;
extern CVar mmBottomBorderCWRating;
extern CVar mmTopBorderCWRating;
extern CVar mmBorderChinaRatingCoeff;
extern CVar mmBottomBorderChinaRating;
extern CVar mmTopBorderChinaRating;
extern CVar mmStrictReservation;  // MM.StrictReservation
extern CVar adventureDailyDuration;
extern CVar forcedDailyAdventure;
extern CVar quorrinGameCode;
// The partner platform's own (the dirty-word check and the session code read them there).
inline CVar& quorrinAreaId = Quorrin_AreadId;  // Quorrin.AreadId, as the deployments spell it
extern CVar quorrinSignKey;                    // secret
// The partner endpoints; the deployment gives the host, these paths follow it.
extern CVar quorrinAuthUrl;
inline CVar& quorrinDirtyFilterUrl = Quorrin_DirtyFilterUrl;
inline constexpr const char* kQuorrinAuthPath = "/authorize/user/qn/checkToken";
inline constexpr const char* kQuorrinDirtyFilterPath = "/game-api/DirtyWordsFilterGetV2";
inline CVar& quorrinDirtyFilterGameKey = Quorrin_DirtyFilterGameKey;  // secret
inline CVar& quorrinDirtyFilterSignKey = Quorrin_DirtyFilterSignKey;  // secret
extern CVar nicknameSearchPrefixOnly;
extern CVar ltokenDuration;
extern CVar ahStatCacheTime;
extern CVar tradeRegulatorMaxOrders;
extern CVar tradeRegulatorCooldown;
extern CVar tradeRegulatorRestrictBuy;
extern CVar tradeRegulatorNewbieLevel;
extern CVar tradeRegulatorNewbieMaxOrders;
extern CVar tradeRegulatorNewbieCooldown;
extern CVar tradeRegulatorNewbieRestrictBuy;
extern CVar auctionHouseVersion;
extern CVar abTestEnableTutorialPass;
extern CVar abTestTutorialBattlePassGroupA;
extern CVar abTestTutorialBattlePassGroupB;
extern CVar abTestExploration;
extern CVar blueprintsCacheTime;
extern CVar steamPublisherKeyBramor;  // secret
extern CVar steamPublisherKeyVesnor;  // secret
extern CVar steamAppId;
extern CVar steamUseMicroTxnSandbox;
extern CVar rpLogStateChanges;
extern CVar userMaxFollowed;
extern CVar userLogIngameOffersCheck;
extern CVar stressSaveDelay;
extern CVar stressLoadDelay;
#if DURN_STRESS_BUILD
extern CVar stressLoadDBQuery;
extern CVar stressSaveDBQuery;
#endif
extern CVar loadingAdviceIdx;

}  // namespace ServiceVars
