// What the end of a battle reports besides the battle report: the quick messages a player used, the
// events the mode scripts collected, and each player's achievement batch.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"

using namespace Rules;

namespace {
// AchievementBatch sends these numbers out as achvType, so renumbering an entry changes what is
// reported.
enum AchievementType : i32 {
  ACHV_PVE_ALL = 0,
  ACHV_PVE_LEVIATHAN = 4,
  ACHV_PVE_MOB_KILLS = 5,
  ACHV_PVE_LEVIATHAN_KILLS = 6,
  ACHV_PVP_PARTICIPATED = 8,
  ACHV_PVP_DEFEAT = 9,
  ACHV_PVP_VICTORY = 10,
  ACHV_PVP_CONQUER_VICTORY = 11,
  ACHV_PVP_ASSAULT_VICTORY = 12,
  ACHV_PVP_BATTLE_ROYALE_VICTORY = 13,
  ACHV_PVP_DAMAGE_TOTAL = 14,
  ACHV_PVP_DAMAGE_MELEE = 15,
  ACHV_PVP_DAMAGE_BLAST = 16,
  ACHV_PVP_DAMAGE_DIRECT = 17,
  ACHV_PVP_DAMAGE_FLAME = 18,
  ACHV_PVP_DAMAGE_ENERGY = 19,
  ACHV_PVP_KILLS = 20,
  ACHV_PVE_ALL_CONSOLE = 72,
  ACHV_PVE_MOB_KILLS_CONSOLE = 76,
  ACHV_PVE_LEVIATHAN_CONSOLE = 77,
  ACHV_PVP_KILLS_CONSOLE = 79,
};
// Casting a float outside the i32 range is undefined, so such values, infinities and NaN become 0.
// The bound 2147483520 is the largest f32 below 2^31, and the bound itself also yields 0.
// Otherwise the fraction is dropped: 12.9 gives 12.
i32 Truncated(f32 v) { return std::isfinite(v) && v < 2147483520.0f && v > -2147483520.0f ? static_cast<i32>(v) : 0; }
}  // namespace

namespace Rules {
// The position in kKinds selects the entry of stats.quickMsgUse, so both must keep the same order.
// Kinds without a use are left out, but quickMsgUsage itself is written even when it is empty.
void AddQuickMessageUsage(Dict& entry, const PlayerStats& stats) {
  static const char* const kKinds[4] = {"HUD_QUICK_MSG_GOOD_WORK", "HUD_QUICK_MSG_HELP_ME", "HUD_QUICK_MSG_THANKS",
                                        "HUD_QUICK_MSG_SORRY"};
  Dict usage;
  for (u32 i = 0; i < 4; ++i) {
    const PlayerStats::QuickMsgUse& use = stats.quickMsgUse[i];
    if (use.wheel == 0 && use.hotkey == 0) continue;
    Dict kind;
    kind.SetInt("wheel", use.wheel);
    kind.SetInt("hotkey", use.hotkey);
    usage.GetOrAdd(SharedStringKey(kKinds[i])).SetDictMove(kind);
  }
  entry.GetOrAdd(SharedStringKey("quickMsgUsage")).SetDictMove(usage);
}

// Flattens two levels, groups and their events, into one list in the order they are stored. Values
// that are not dictionaries are skipped at either level. The events are moved out, so the caller
// must not count on finding them in result afterwards.
void CollectIngameEvents(Dict& result, DictArray& out) {
  for (u32 i = 0; i < result.Count(); ++i) {
    Dict* group = result.ValueAt(i).AsDict();
    if (!group) continue;
    for (u32 j = 0; j < group->Count(); ++j) {
      Dict* event = group->ValueAt(j).AsDict();
      if (event) out.Append().SetDictMove(*event);
    }
  }
}

// The pairs (10, 1) and (20, 5) become an events array with two entries, each holding achvType and
// value. Anything already in out is dropped, and an empty input still produces the events key with
// an empty array.
void AchievementBatch(const std::vector<std::pair<i32, i32>>& events, Dict& out) {
  DictArray list;
  for (const auto& [type, value] : events) {
    Dict e;
    e.SetInt("achvType", type);
    e.SetInt("value", value);
    list.Append().SetDictMove(e);
  }
  out.Clear();
  out.GetOrAdd(SharedStringKey("events")).SetArrayMove(list);
}
}  // namespace Rules

// Appends to out without clearing it. withResult governs only the win and loss entries; the counts
// that follow are added either way. A lost team battle with 3 kills and 2 assists gives ten
// entries: defeat, participation, six damage values, and 5 under both kill types. A layout that is
// neither PvE nor one of the three PvP ones adds nothing.
void GameplayRules_Kep::CollectAchievementEvents(bool withResult, u32 slot, std::vector<std::pair<i32, i32>>& out) const {
  if (slot >= kSlots) return;
  const PlayerStats& s = m_playerStats[slot];
  const i32 layout = GetTeamLayout();
  const bool pvp = layout == LAYOUT_TEAMS || layout == LAYOUT_COOP || layout == LAYOUT_FREE_FOR_ALL;
  if (withResult) {
    // In PvE only a victory is reported, while the PvP branch also reports a loss.
    if (layout == LAYOUT_PVE && s.battleResult == RESULT_VICTORY) {
      out.emplace_back(ACHV_PVE_ALL, 1);
      out.emplace_back(ACHV_PVE_ALL_CONSOLE, 1);
      if (gameplayType == MODE_PVE_LEVIATHAN) {
        out.emplace_back(ACHV_PVE_LEVIATHAN, 1);
        out.emplace_back(ACHV_PVE_LEVIATHAN_CONSOLE, 1);
      }
    } else if (pvp) {
      if (s.battleResult == RESULT_VICTORY) {
        out.emplace_back(ACHV_PVP_VICTORY, 1);
        if (gameplayType == MODE_ASSAULT) out.emplace_back(ACHV_PVP_ASSAULT_VICTORY, 1);
        if (gameplayType == MODE_CONQUER) out.emplace_back(ACHV_PVP_CONQUER_VICTORY, 1);
        if (GameplayName() == SharedString("Brawl_MBP")) out.emplace_back(ACHV_PVP_BATTLE_ROYALE_VICTORY, 1);
      } else if (s.battleResult == RESULT_DRAW || s.battleResult == RESULT_DEFEAT) {
        out.emplace_back(ACHV_PVP_DEFEAT, 1);  // a draw counts as a defeat here
      }
    }
  }
  if (layout == LAYOUT_PVE) {
    // Kills and assists weigh the same, and a sum of 0 is sent as well.
    const i32 mobs = s.mobKills + s.mobAssists;
    out.emplace_back(ACHV_PVE_MOB_KILLS, mobs);
    out.emplace_back(ACHV_PVE_MOB_KILLS_CONSOLE, mobs);
    out.emplace_back(ACHV_PVE_LEVIATHAN_KILLS, s.leviathanKills + s.leviathanAssists);
  } else if (pvp) {
    out.emplace_back(ACHV_PVP_PARTICIPATED, 1);
    // Damage to players: all, then collision (melee), direct, blast, flame, energy.
    out.emplace_back(ACHV_PVP_DAMAGE_TOTAL, Truncated(s.damageByType[0]));
    out.emplace_back(ACHV_PVP_DAMAGE_BLAST, Truncated(s.damageByType[3]));
    out.emplace_back(ACHV_PVP_DAMAGE_FLAME, Truncated(s.damageByType[4]));
    out.emplace_back(ACHV_PVP_DAMAGE_MELEE, Truncated(s.damageByType[1]));
    out.emplace_back(ACHV_PVP_DAMAGE_DIRECT, Truncated(s.damageByType[2]));
    out.emplace_back(ACHV_PVP_DAMAGE_ENERGY, Truncated(s.damageByType[5]));
    out.emplace_back(ACHV_PVP_KILLS, s.kills + s.assists);
    out.emplace_back(ACHV_PVP_KILLS_CONSOLE, s.kills + s.assists);
  }
}

void GameplayRules_Kep::SendPlayerAchievementEvents(bool withResult, u32 slot) {
  if (slot >= kSlots || PlayerTable::At(slot).bot) return;
  std::vector<std::pair<i32, i32>> events;
  CollectAchievementEvents(withResult, slot, events);
  Dict batch;
  AchievementBatch(events, batch);
  const GameplayHooks& hooks = Gameplay();
  // The hook is optional; without it the batch is built and dropped.
  if (!RulesExternal().sendAchievementBatch) return;
  // A dedicated server has no current user: the batch goes to the player's own objects by his id.
  if (hooks.dedicatedServer && hooks.dedicatedServer()) {
    // The uid is the only thing that tells whose batch this is, so a player with uid 0 is passed
    // over.
    if (PlayerTable::At(slot).uid != 0) RulesExternal().sendAchievementBatch(PlayerTable::At(slot).uid, false, batch);
    return;
  }
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (local >= 0) RulesExternal().sendAchievementBatch(PlayerTable::At(slot).uid, true, batch);
}

// Reserved slots and bots are left out. The result is included, so each player's battleResult must
// be set before this call.
void GameplayRules_Kep::SendAllAchievementEvents() {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    if (r.state == PlayerTable::PLAYER_ACTIVE && !r.bot) SendPlayerAchievementEvents(true, slot);
  }
}
