// The analytics of a server's battle start: "gameStart" with the players of each team and
// "battleBlueprints" with each human player's designs.
#include <cstdio>

#include "Core/GameIdentity.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Net/Analytics.h"

using namespace Rules;

namespace {
constexpr i32 kAnalyticsDelivery = 3;
bool ServerKind() { return IsServerProgramKind(CurrentProgramKind()); }
}  // namespace

// Sends nothing unless the process is a server kind and the layout is LAYOUT_TEAMS or LAYOUT_COOP.
// The player table is walked once per team, so the arrays come out in team order.
void GameplayRules_Kep::SendGameStartEvent() const {
  if (!ServerKind()) return;
  const i32 layout = GetTeamLayout();
  if (layout != LAYOUT_TEAMS && layout != LAYOUT_COOP) return;
  Dict event;
  event.SetString("queueTag", GameplayParams().GetString("queueTag", ""));
  const u32 teams = GetGameplayTeamCount();
  for (u32 team = 1; team <= teams && team <= static_cast<u32>(kMaxTeam); ++team) {
    DictArray players;
    for (u32 slot = 0; slot < kSlots; ++slot) {
      const PlayerTable::Record& r = PlayerTable::At(slot);
      if (r.state != PlayerTable::PLAYER_ACTIVE || r.relationshipGroup != static_cast<i32>(team)) continue;
      // Players are listed for groups 1 and 2 alone. A higher team within the loop's bounds still
      // gets its key with an empty array, so a third team would appear as an empty "team3".
      if (r.relationshipGroup != 1 && r.relationshipGroup != 2) continue;
      Dict player;
      player.SetInt("bot", r.bot ? 1 : 0);
      player.SetString("nick", r.name.c_str());
      player.SetInt("ur", r.designUr);
      player.SetInt("mmr", r.mmr);
      // A bot's entry has no uid or party key at all, so a reader must test "bot" before looking
      // for them.
      if (!r.bot) {
        player.SetInt64("uid", static_cast<i64>(r.uid));
        player.SetInt64("party", static_cast<i64>(r.partyId));
      }
      players.Append().SetDictMove(player);
    }
    char key[16];
    std::snprintf(key, sizeof key, "team%u", team);
    event.SetArray(key, players);
  }
  // Both the hook and the name it returns may be null; either case sends an empty region.
  const char* region = RulesExternal().regionName ? RulesExternal().regionName() : nullptr;
  event.SetString("region", region ? region : "");
  Analytics::SendEvent("gameStart", event, kAnalyticsDelivery);
}

void GameplayRules_Kep::SendBattleBlueprintsEvent() const {
  // The playerBlueprints hook is required, since the designs come from it alone; the other hooks
  // used below are optional.
  if (!ServerKind() || blueprintPool > 8 || !RulesExternal().playerBlueprints) return;
  std::vector<PlayerBlueprintStat> designs;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    // Unlike the start event, this one takes a human in any state but PLAYER_EMPTY, so a player
    // need not be active to be reported. A uid of 0 is left out.
    if (r.state == PlayerTable::PLAYER_EMPTY || r.bot || r.uid == 0) continue;
    // The vector is shared by all slots, so it is emptied first to keep one player's designs out
    // of the next player's event.
    designs.clear();
    if (!RulesExternal().playerBlueprints(slot, &designs)) continue;
    DictArray blueprints;
    for (const PlayerBlueprintStat& d : designs) {
      if (d.chassis.Empty()) continue;
      Dict blueprint;
      blueprint.SetInt("id_blueprint", d.id);
      blueprint.SetInt("ur", d.ur);
      blueprint.SetInt("unique", d.unique ? 1 : 0);
      Dict parts;
      parts.SetInt(d.chassis.c_str(), 1);
      // The chassis is already in the parts with a count of 1; skipping it here keeps a listed
      // count from being set under the same key.
      for (const auto& [item, count] : d.importantParts)
        if (!(item == d.chassis)) parts.SetInt(item.c_str(), count);
      blueprint.SetObject("partStats", parts);
      blueprints.Append().SetDictMove(blueprint);
    }
    // One event goes out per player, and none for a player whose designs all lacked a chassis.
    if (blueprints.Empty()) continue;
    Dict event;
    event.SetInt64("uid", static_cast<i64>(r.uid));
    event.SetInt64("gsid", RulesExternal().gameSessionId ? static_cast<i64>(RulesExternal().gameSessionId()) : 0);
    PlayerRewardInfo info;
    if (RulesExternal().playerRewardInfo) RulesExternal().playerRewardInfo(slot, &info);
    event.SetString("mission", info.mission.c_str());
    event.SetString("queueTag", GetQueueTag());
    event.SetArray("blueprints", blueprints);
    if (customGameKind == 1) event.SetInt("customGame", 1);
    if (customGameKind == 2) event.SetInt64("brawl_id", customGameParams.brawlId);
    Analytics::SendEvent("battleBlueprints", event, kAnalyticsDelivery);
  }
}
