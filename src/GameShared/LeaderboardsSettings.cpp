/*
 * Converts leaderboard definitions and their event routes to and from dictionaries and checks that
 * they are consistent. Reading rejects nothing: an unknown enum name becomes an index one past the
 * table, which validation then reports. Validation first checks each board by itself and for a
 * repeated name, then resolves each route to a board by name, and last looks for boards that no
 * route reached. It gathers messages for many records in one pass, though a single board or route
 * stops at its first failed rule in most steps.
 */
#include "GameShared/LeaderboardsSettings.h"

#include <string_view>

#include "GameShared/GameDefinitions.h"
#include "GameShared/RankedEvents.h"
#include "GameShared/SettingsEnums.h"
#include "GameShared/SettingsFields.h"

namespace {

// The position of a text in these three tables is the value of the matching enum in the header, so
// both must be changed together and in the same order.
const char* const kEntityTypes[] = {"Player", "Clan", "DefName"};
const char* const kExpirations[] = {"None",          "OneShot",           "Periodic",           "ClanwarSeason",
                                    "ClanPvpSeason", "RankedEventSeason", "ChinaRankingSeason", "PveLeviathanSeason"};
const char* const kUpdateTypes[] = {"Increment", "Set", "SetIfGreater", "SetIfLesser"};

// The index of the name in the table; 0 when the key is absent, the table's size for another text.
template <u32 N>
i32 ReadNamed(const Dict& d, const char* key, const char* const (&names)[N]) {
  // With the entity types, "Clan" gives 1, a missing key gives 0 (a player board) and an unknown
  // text gives 3, which equals kLeaderboardEntityTypeNum and so fails the range test in Check.
  const DictValue* v = Settings::Find(d, key);
  if (!v) return 0;
  const String text = Settings::ValueText(*v);
  for (u32 i = 0; i < N; ++i)
    if (text.View() == StringView(names[i])) return i32(i);
  return i32(N);
}

template <u32 N>
void WriteNamed(Dict& d, const char* key, const char* const (&names)[N], i32 v) {
  // The sign is tested before the cast, so a negative index cannot pass as a large unsigned one;
  // an index outside the table writes an empty text instead of reading beyond the array.
  Settings::WriteText(d, key, StringView(v >= 0 && u32(v) < N ? names[v] : ""));
}

// Wider than the test in LeagueCount: the PvE leviathan season counts as a season here but has no
// leagues, so such a board must be split by season and cannot be split by league.
bool IsSeason(i32 c) {
  return c == LEC_CLANWAR_SEASON || c == LEC_CLAN_PVP_SEASON || c == LEC_PVE_LEVIATHAN_SEASON ||
         c == LEC_RANKED_EVENT_SEASON || c == LEC_CHINA_RANKING_SEASON;
}

bool Contains(const SharedString& name, const char* part) {
  return StringView(name.c_str(), name.Length()).sv().find(part) != std::string_view::npos;
}

}  // namespace

void LeaderboardRewardDesc::ReadFromDict(const Dict& in) {
  // The key is looked up first so that its absence means module 0 without going through the enum
  // reader.
  gameModule = Settings::Find(in, "gameModule")
                   ? Settings::ReadEnum(in, "gameModule", SettingsEnumInfo(SettingsEnum::GameModule), kGameModuleNum)
                   : 0;
  posMin = Settings::ReadInt(in, "posMin");
  posMax = Settings::ReadInt(in, "posMax");
  SOCodec<RewardDesc>::FromDict(reward, in, "reward");
  timeBoundReward = Settings::ReadName(in, "timeBoundReward");
  uiFakeContainerName = Settings::ReadName(in, "uiFakeContainerName");
}

void LeaderboardRewardDesc::WriteToDict(Dict& out) const {
  Settings::WriteEnum(out, "gameModule", SettingsEnumInfo(SettingsEnum::GameModule), gameModule);
  Settings::WriteInt(out, "posMin", posMin);
  Settings::WriteInt(out, "posMax", posMax);
  SOCodec<RewardDesc>::ToDict(reward, out, "reward");
  Settings::WriteName(out, "timeBoundReward", timeBoundReward);
  Settings::WriteName(out, "uiFakeContainerName", uiFakeContainerName);
}

u32 LeaderboardDesc::LeagueCount() const {
  const i32 c = expirationCondition;
  return c == LEC_RANKED_EVENT_SEASON || c == LEC_CHINA_RANKING_SEASON || c == LEC_CLANWAR_SEASON ||
                 c == LEC_CLAN_PVP_SEASON
             ? 1
             : 0;
}

// The rules run in a fixed order and the first failure returns, so later rules may rely on earlier
// ones. The result is a reference to the caller's own buffer, which is emptied at the start and
// can therefore be reused from board to board.
StaticString512_t& LeaderboardDesc::Check(StaticString512_t& error) const {
  error.Clear();
  if (name.Length() == 0) return error = "name is empty";
  if (entityType < 0 || entityType >= kLeaderboardEntityTypeNum) return error = "invalid entityType";
  if (expirationCondition < 0 || expirationCondition >= kLeaderboardExpirationNum)
    return error = "invalid expirationCondition";
  // Decay is all or nothing: either the three fields are all zero, or all are set with a power
  // strictly between 0 and 1. A power of 0.1 with an interval of 3600 but no first decay time
  // matches neither form and fails.
  const bool noDecay = decayPower == 0 && decayIntervalInSeconds == 0 && firstDecayTime == 0;
  const bool decay = decayIntervalInSeconds != 0 && decayPower > 0 && decayPower < 1 && firstDecayTime > 0;
  if (!noDecay && !decay) return error = "invalid decay settings";
  // A board that expires with a season has no times of its own and passes as noExpiry; giving it
  // either time fails, since the other two forms demand the periodic or one-shot condition. A
  // one-shot board with a renewal interval fails as well.
  const bool noExpiry = renewalIntervalInSeconds == 0 && firstExpirationTime == 0;
  const bool periodic = expirationCondition == LEC_PERIODIC && renewalIntervalInSeconds != 0 && firstExpirationTime > 0;
  const bool oneShot = expirationCondition == LEC_ONE_SHOT && renewalIntervalInSeconds == 0 && firstExpirationTime > 0;
  if (!noExpiry && !periodic && !oneShot) return error = "invalid expiration settings";
  if (splitByCid) {
    if (splitBySeason) return error = "leaderboards can't be seasonal and per-clan at once";
    if (!rewards.Empty()) return error = "per-clan leaderboards should have no rewards";
    if (entityType != LET_PLAYER) return error = "only player leaderboards can be per-clan";
  }
  if (entityType == LET_DEF_NAME && !rewards.Empty()) return error = "kDefName leaderboards should have no rewards";
  // A non-zero interval here means that valid decay settings are present, because the half-filled
  // forms were turned away above.
  if (expirationCondition != LEC_NONE && decayIntervalInSeconds != 0)
    return error = "leaderboards with expirationCondition should have no decay";
  // Together with the next rule this makes splitBySeason agree exactly with IsSeason: a season
  // condition needs the flag, and the flag needs a season condition.
  if (splitBySeason && !IsSeason(expirationCondition))
    return error =
               "seasonal leaderboards should expire on either ClanwarSeason or RankedEventSeason, ChinaRankingSeason";
  if (!splitBySeason && IsSeason(expirationCondition))
    return error = "clanwar/rankedEvent/chinaRanking leaderboards should be split by season";
  if (resetDataWhenExpires && splitBySeason) return error = "can't reset seasonal leaderboards";
  // A zero at either end leaves that side unchecked. When both are given the start must be
  // strictly earlier, so 100 to 100 fails.
  if (visibleStart != 0 && visibleEnd != 0 && !(visibleStart < visibleEnd)) return error = "visibleTime is invalid";
  for (u32 i = 0; i < rewards.Size(); ++i) {
    const LeaderboardRewardDesc& r = rewards[i];
    if (r.posMin == 0 || r.posMax == 0) return error = "reward.posMin == 0 || reward.posMax == 0";
    if (r.reward.IsEmpty()) return error = "reward is empty";
    String rewardErrors;
    if (!GameDefinitions::Get().CheckReward(r.reward, "LeaderboardDesc", rewardErrors)) {
      // The reward number counts from 0, while Validate numbers boards and routes from 1.
      error.Format("reward[%u]: %s", i, rewardErrors.c_str());
      return error;
    }
    // A time-bound reward is accepted only with game module 0, which is also what an absent
    // "gameModule" key reads as.
    if (r.timeBoundReward.Length() != 0 && r.gameModule != 0)
      return error = "timeBoundReward is not supported in game modules";
  }
  if (splitByLeague) {
    if (LeagueCount() == 0) {
      error.Format(
          "Option 'splitByLeague' is not supported for leaderboard '%s'. Only Ranked (+China) and ClanWar/ClanPvp "
          "leaderboards can do that.",
          name.c_str());
      return error;
    }
    if (decayPower != 0 || firstDecayTime != 0 || decayIntervalInSeconds != 0)
      return error = "Decay is not supported for per league leaderboards.";
  }
  return error;
}

void LeaderboardDesc::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  entityType = ReadNamed(in, "entityType", kEntityTypes);
  ascending = Settings::ReadFlag(in, "ascending");
  splitBySeason = Settings::ReadFlag(in, "splitBySeason");
  splitByCid = Settings::ReadFlag(in, "splitByCid");
  splitByPlatform = Settings::ReadFlag(in, "splitByPlatform");
  splitByLeague = Settings::ReadFlag(in, "splitByLeague");
  sharedPlaces = Settings::ReadFlag(in, "sharedPlaces");
  resetDataWhenExpires = Settings::ReadFlag(in, "resetDataWhenExpires");
  expirationCondition = ReadNamed(in, "expirationCondition", kExpirations);
  firstExpirationTime = Settings::ReadTimestamp(in, "firstExpirationTime");
  renewalIntervalInSeconds = Settings::ReadInt(in, "renewalIntervalInSeconds");
  firstDecayTime = Settings::ReadTimestamp(in, "firstDecayTime");
  decayIntervalInSeconds = Settings::ReadInt(in, "decayIntervalInSeconds");
  decayPower = Settings::ReadReal(in, "decayPower");
  localizedName = Settings::ReadText(in, "localizedName");
  const Dict& visible = Settings::Nested(in, "visibleTime");
  visibleStart = Settings::ReadTimestamp(visible, "start");
  visibleEnd = Settings::ReadTimestamp(visible, "end");
  uiBgSpriteName = Settings::ReadName(in, "uiBgSpriteName");
  uiParticlaEffectName = Settings::ReadName(in, "uiParticlaEffectName");
  uiSmallIcon = Settings::ReadName(in, "uiSmallIcon");
  highlightTop = Settings::ReadFlag(in, "highlightTop");
  Settings::ReadRecordList(in, "rewards", rewards);
}

void LeaderboardDesc::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  WriteNamed(out, "entityType", kEntityTypes, entityType);
  Settings::WriteFlag(out, "ascending", ascending);
  Settings::WriteFlag(out, "splitBySeason", splitBySeason);
  Settings::WriteFlag(out, "splitByCid", splitByCid);
  Settings::WriteFlag(out, "splitByPlatform", splitByPlatform);
  Settings::WriteFlag(out, "splitByLeague", splitByLeague);
  Settings::WriteFlag(out, "sharedPlaces", sharedPlaces);
  Settings::WriteFlag(out, "resetDataWhenExpires", resetDataWhenExpires);
  WriteNamed(out, "expirationCondition", kExpirations, expirationCondition);
  Settings::WriteTimestamp(out, "firstExpirationTime", firstExpirationTime);
  Settings::WriteInt(out, "renewalIntervalInSeconds", renewalIntervalInSeconds);
  Settings::WriteTimestamp(out, "firstDecayTime", firstDecayTime);
  Settings::WriteInt(out, "decayIntervalInSeconds", decayIntervalInSeconds);
  Settings::WriteReal(out, "decayPower", decayPower);
  Settings::WriteText(out, "localizedName", localizedName.View());
  Dict& visible = Settings::WriteNested(out, "visibleTime");
  Settings::WriteTimestamp(visible, "start", visibleStart);
  Settings::WriteTimestamp(visible, "end", visibleEnd);
  Settings::WriteName(out, "uiBgSpriteName", uiBgSpriteName);
  Settings::WriteName(out, "uiParticlaEffectName", uiParticlaEffectName);
  Settings::WriteName(out, "uiSmallIcon", uiSmallIcon);
  Settings::WriteFlag(out, "highlightTop", highlightTop);
  Settings::WriteRecordList(out, "rewards", rewards);
}

void LeaderboardUpdateRouteDesc::ReadFromDict(const Dict& in) {
  eventName = Settings::ReadName(in, "eventName");
  lbName = Settings::ReadName(in, "lbName");
  updateType = ReadNamed(in, "updateType", kUpdateTypes);
}

void LeaderboardUpdateRouteDesc::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "eventName", eventName);
  Settings::WriteName(out, "lbName", lbName);
  WriteNamed(out, "updateType", kUpdateTypes, updateType);
}

// Adds its messages after whatever the text already holds and succeeds if the length has not
// grown, so earlier messages from the caller do not count as failures.
bool LeaderboardsSettings::Validate(String& errors) const {
  const u32 before = errors.Length();
  StaticString512_t error;
  for (u32 i = 0; i < leaderboards.Size(); ++i) {
    const LeaderboardDesc& lb = leaderboards[i];
    if (!lb.Check(error).Empty()) {
      errors.AppendFormat("Leaderboard %u(%s): %s\n", i + 1, lb.name.c_str(), error.c_str());
      // A board that fails its own rules skips the name comparison, but it stays in the list:
      // later boards are still compared with it and routes can still lead to it.
      continue;
    }
    // Only earlier boards are compared, and the break limits it to one message per board. Three
    // boards sharing a name thus give two messages, for the second and the third.
    for (u32 j = 0; j < i; ++j)
      if (leaderboards[j].name == lb.name) {
        errors.AppendFormat("Leaderboard %u(%s): name should be unique\n", i + 1, lb.name.c_str());
        break;
      }
  }
  // Counts the routes that reached each board, by the same index as the leaderboards.
  Vector<u32> routed;
  routed.Resize(leaderboards.Size(), 0);
  for (u32 k = 0; k < routes.Size(); ++k) {
    const LeaderboardUpdateRouteDesc& r = routes[k];
    // This value equals the size of kUpdateTypes, which is what ReadNamed returns for a text it
    // does not know.
    if (r.updateType == kLeaderboardUpdateTypeInvalid) {
      errors.AppendFormat("Route %u: invalid updateType\n", k + 1);
      continue;
    }
    if (r.eventName.Length() == 0) {
      errors.AppendFormat("Route %u: empty eventName\n", k + 1);
      continue;
    }
    i32 target = -1;
    // The first board with the name takes the route. A later board with the same name gets no
    // count and is reported as unrouted too, unless its name has the pattern mark tested below.
    for (u32 i = 0; i < leaderboards.Size() && target < 0; ++i)
      if (leaderboards[i].name == r.lbName) target = i32(i);
    if (target < 0) {
      errors.AppendFormat("Route %u: no leaderboard named '%s' for event '%s'.\n", k + 1, r.lbName.c_str(),
                          r.eventName.c_str());
      continue;
    }
    // The count is raised before the ranked event test, so a route with a mismatched name still
    // marks its board as fed and causes one message, not two.
    ++routed[u32(target)];
    if (IsRankedEventName(r.eventName) && !(r.eventName == r.lbName))
      errors.AppendFormat("Route %u: leaderboard name differs from rankedEvent name '%s'\n", k + 1,
                          r.eventName.c_str());
  }
  // Routes dropped above were not counted, so one bad route can also cause a message for its
  // board. Names holding the two characters ".*" are exempt; they are searched for literally, not
  // matched as a pattern.
  for (u32 i = 0; i < leaderboards.Size(); ++i)
    if (routed[i] == 0 && !Contains(leaderboards[i].name, ".*"))
      errors.AppendFormat("Leaderboard %u(%s): no events routed here\n", i + 1, leaderboards[i].name.c_str());
  return errors.Length() == before;
}

void LeaderboardsSettings::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "leaderboards", leaderboards);
  Settings::ReadRecordList(in, "routes", routes);
}

void LeaderboardsSettings::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "leaderboards", leaderboards);
  Settings::WriteRecordList(out, "routes", routes);
}
