// The leaderboards the leaderboard service keeps, and the routes that feed game events into them.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"

enum ELeaderboardEntityType : i32 { LET_PLAYER = 0, LET_CLAN = 1, LET_DEF_NAME = 2, kLeaderboardEntityTypeNum = 3 };

enum ELeaderboardExpirationCondition : i32 {
  LEC_NONE = 0,
  LEC_ONE_SHOT = 1,
  LEC_PERIODIC = 2,
  LEC_CLANWAR_SEASON = 3,
  LEC_CLAN_PVP_SEASON = 4,
  LEC_RANKED_EVENT_SEASON = 5,
  LEC_CHINA_RANKING_SEASON = 6,
  LEC_PVE_LEVIATHAN_SEASON = 7,
  kLeaderboardExpirationNum = 8,
};

enum ELeaderboardUpdateType : i32 {
  LUT_INCREMENT = 0,
  LUT_SET = 1,
  LUT_SET_IF_GREATER = 2,
  LUT_SET_IF_LESSER = 3,
  kLeaderboardUpdateTypeInvalid = 4,
};

struct LeaderboardRewardDesc {
  i32 gameModule = 0;
  i32 posMin = 0;
  i32 posMax = 0;
  RewardDesc reward;
  SharedString timeBoundReward;
  SharedString uiFakeContainerName;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct LeaderboardDesc {
  SharedString name;
  i32 entityType = LET_PLAYER;
  bool ascending = false;
  bool splitBySeason = false;
  bool splitByCid = false;
  bool splitByPlatform = false;
  bool splitByLeague = false;
  bool sharedPlaces = false;
  bool resetDataWhenExpires = false;
  i32 expirationCondition = LEC_NONE;
  i64 firstExpirationTime = 0;
  i32 renewalIntervalInSeconds = 0;
  i64 firstDecayTime = 0;
  i32 decayIntervalInSeconds = 0;
  f32 decayPower = 0;  // 0.1 takes 10 per cent per decay
  String localizedName;
  i64 visibleStart = 0;
  i64 visibleEnd = 0;
  SharedString uiBgSpriteName;
  SharedString uiParticlaEffectName;  // the key is spelt so
  SharedString uiSmallIcon;
  bool highlightTop = false;
  Vector<LeaderboardRewardDesc> rewards;

  // Leagues exist only for the ranked, China ranking, clan war and clan PvP seasons.
  u32 LeagueCount() const;
  // The first rule that fails, or the empty text; overwrites the text.
  StaticString512_t& Check(StaticString512_t& error) const;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct LeaderboardUpdateRouteDesc {
  SharedString eventName;
  SharedString lbName;
  i32 updateType = LUT_INCREMENT;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class LeaderboardsSettings final : public PersistableData {
 public:
  Vector<LeaderboardDesc> leaderboards;
  Vector<LeaderboardUpdateRouteDesc> routes;

  bool Load() override { return false; }  // the defaults pass reads its file
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
