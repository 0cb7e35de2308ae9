// What the exploration script functions ask of the back end and of the data the exploration levels
// bring: calls to a player's user objects, the instance transfer, the adventure definitions and the
// mission reward limits. The back-end link installs it; none installed: no request is sent (the
// server's back end counts as unreachable, the local services as not ready) and the data is empty.
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOObjId.h"

namespace PlayerTable {
struct Record;
}
struct BattleRewardBonus;

// The user's level as his record gives it: the level of his base faction ("faction" -> "Base" ->
// "lvl", below 0 read as 0, above the base faction's last level as that level while the faction
// table holds its levels); false, `level` untouched, when the record carries none.
bool ReadUserLevel(const Dict& record, i32& level);

// The slot's premium, level and its mission's reward-limit use as the user's record gives them:
// premium while "premiumTimer" lies after `nowMs` or the role the record names on the servers
// ("svRole") holds the infinite-premium privilege; the level by `ReadUserLevel`; the "rewarded" amounts of the "limits" entry named by the
// "reward_limit" of the slot's mission while that entry's "timer" lies after `nowMs`, else zeros (a
// slot without a mission, a mission without a limit, no such entry). Amounts are clamped to 0..2^31-1.
void ReadUserRewardState(const Dict& record, i64 nowMs, PlayerTable::Record& slot);

class ExplorationBackEnd {
 public:
  static constexpr u32 kResourceTypes = 23;
  static constexpr i64 kUnlimited = 0x7FFFFFFF;  // a limit of this value is not reported
  static ExplorationBackEnd* Get();
  static void Install(ExplorationBackEnd* backEnd);

  // A call to the player's object `id` ({class hash | 0x4000, user id}) from the server; a ready
  // future with SO_NOT_FOUND when the object is not there.
  virtual ResultFuture CallUserObject(const SOObjId& id, const char* method, Dict&& params) = 0;
  // The game services of a single-player level report ready.
  virtual bool LocalServicesReady() const = 0;
  // The same call to the local user's object of that class ("KepUser", "UserProfile",
  // "Achievements").
  virtual ResultFuture CallLocalObject(const char* className, const char* method, Dict&& params) = 0;
  // The rules' move of the player (and his party) into another instance of the gameplay.
  virtual ResultFuture TransferToNewInstance(u32 slot, Dict&& params) = 0;

  // The local user's record as the game services last received it (its back-end keys); null while
  // there is none. By default the local "KepUser" object's record.
  virtual const Dict* LocalUserRecord() const;

  // Adventure definitions in definition order; their availability flags for a slot ("require_level",
  // "require_ur", "require_adventure", "completed", appended in that order). By default the loaded
  // adventure table, against the slot's user level, his current design's universal rating and his
  // adventure progress.
  virtual u32 AdventureCount() const;
  virtual StringView AdventureName(u32 index) const;
  virtual void AdventureFlags(u32 index, u32 slot, Vector<const char*>& out) const;
  // The memorable adventure of the current period and the seconds left of it; false when none.
  virtual bool MemorableAdventure(StringView& name, f64& seconds) const;
  // The slot's mission reward limits: the record's name and, per resource type (23), the amount
  // rewarded and the limit with its bonuses (0x7FFFFFFF: unlimited); false without a record. By
  // default from the gameplay rules' services: the slot's mission (its "reward_limit" record), what
  // he earned in the period, and for ClanMoney the clan-war league of his team (teams 1 and 2, when
  // the mission has "inc_clan_money_limit_for_clan_league") and his ranked-event league's increase.
  struct RewardLimits {
    StringView name;
    i64 rewarded[kResourceTypes] = {};
    i64 limit[kResourceTypes] = {};
  };
  virtual bool MissionRewardLimits(u32 slot, RewardLimits& out) const;
  // The slot's reward-boost flag (the one that raises his battle rewards by half); by default the
  // premium flag of the rules' player info.
  virtual bool RewardBoosted(u32 slot) const;
  // The rules fill the slot's experience bonus record (it starts with the mission coefficient 1 and
  // every other bonus 0; it travels in its record form, all three keys written).
  virtual void FillExpBonus(u32 slot, BattleRewardBonus& bonus) const { (void)slot, (void)bonus; }

 protected:
  ~ExplorationBackEnd() = default;
};
