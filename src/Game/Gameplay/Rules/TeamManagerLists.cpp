/*
 * Converts the line-up arrays of a config dictionary into typed vectors, and a player vector back
 * into dictionary objects; both readers put each team number through one range check, while the
 * writer stores its records as they are.
 */
#include "Game/Gameplay/Rules/TeamManagerLists.h"

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"

namespace Rules {
namespace {
constexpr i64 kMaxTeam = 64;

i32 Team(const Dict& e, const char* where) {
  // Read as 64 bits so that the range is tested before narrowing: 4294967297 cut to 32 bits would
  // pass as team 1.
  const i64 team = e.GetInt64("team", 0);
  if (team >= 0 && team <= kMaxTeam) return static_cast<i32>(team);
  CORE_LOG(LOG_ERROR, "GameplayRules: team %lld of %s is not a team (0..%lld); no team taken",
           static_cast<long long>(team), where, static_cast<long long>(kMaxTeam));
  return 0;
}
}  // namespace

void ReadTeamManagerPlayers(const Dict& config, std::vector<TeamManagerPlayer>& out) {
  out.clear();
  const DictArray* players = config.FindArray("players");
  if (!players) return;
  out.reserve(players->Count());
  for (const DictValue& v : *players) {
    // Added before the element's type is known, which keeps list and array indices equal: a
    // non-object at index 1 leaves defaults in out[1], and the next element still lands in out[2].
    TeamManagerPlayer& e = out.emplace_back();
    const Dict* p = v.AsDict();
    if (!p) continue;
    e.uid = static_cast<u64>(p->GetInt64("uid", 0));
    if (const char* nick = p->GetString("nickName")) e.nickName = nick;
    e.team = Team(*p, "team_manager_config.players");
  }
}

void ReadTeamManagerBots(const Dict& config, std::vector<TeamManagerBot>& out) {
  out.clear();
  const DictArray* bots = config.FindArray("bots");
  if (!bots) return;
  out.reserve(bots->Count());
  for (const DictValue& v : *bots) {
    TeamManagerBot& e = out.emplace_back();
    const Dict* b = v.AsDict();
    if (!b) continue;
    e.botId = b->GetInt("botId", 0);
    e.team = Team(*b, "team_manager_config.bots");
  }
}

void WriteTeamManagerPlayers(const std::vector<TeamManagerPlayer>& list, Dict& out) {
  DictArray& players = out.GetOrAddArray("players");
  for (const TeamManagerPlayer& p : list) {
    Dict& e = players.Append().MakeDict();
    // The uid is stored as its signed bit pattern; the cast back in ReadTeamManagerPlayers
    // restores values above the signed range.
    e.SetInt64("uid", static_cast<i64>(p.uid));
    e.SetString("nickName", p.nickName.c_str());
    e.SetInt("team", p.team);
  }
}
}  // namespace Rules
