// Which design a player's car comes from, and what a car that entered the battle takes of the mode:
// its health and damage coefficients. The car itself is made by the car spawning (the rules' spawn
// services); this file only chooses and scales.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Players/PlayerTable.h"

// Read by IsBotUsableDesign: any value but zero lets bots take every design.
extern CVar Gameplay_AllowHelicopterBots;

using namespace Rules;

namespace player_spawn {
constexpr i32 kBlueprintHelicopter = 2;
// The lower bound is above zero, so a coefficient of 0 or a negative one becomes 0.001.
constexpr f32 kCoefMin = 0.001f, kCoefMax = 1000.0f;

// One clamp for every coefficient: not a number is the default, anything else is held in range.
f32 ClampCoefficient(f32 value) {
  // This has to come before the clamp: comparisons with not-a-number are false, so std::clamp
  // would hand it back unchanged.
  if (std::isnan(value)) return 1.0f;
  return std::clamp(value, kCoefMin, kCoefMax);
}

f32 DefCoefficient(const ScriptTable& def, const char* key) {
  // Starting at 1 means an invalid table leaves the car unscaled.
  f32 value = 1.0f;
  if (def.IsValid()) def.GetFloat(key, value);
  return value;
}
}  // namespace player_spawn

// A design is refused only when it was rated and found to be of the helicopter type. If there is
// no rating service, or the rating fails, the design counts as usable.
bool GameplayRules_Kep::IsBotUsableDesign(const TeamDesign& design) const {
  if (Gameplay_AllowHelicopterBots.Int() != 0) return true;
  i32 ur = 0, type = 0;
  const RulesServices& s = RulesExternal();
  if (s.rateDesign && s.rateDesign(design.design, &ur, &type) && type == player_spawn::kBlueprintHelicopter)
    return false;
  return true;
}

// The index refers to the list CollectTeamDesigns builds for this same team and slot. Use is
// counted per team and file name, so designs at different positions with the same file share one
// entry, and a design without a file is not counted.
void GameplayRules_Kep::CountBlueprintUse(i32 team, u32 slot, u32 index, bool picked) {
  if (team <= 0 || team > kMaxTeam || slot >= kSlots) return;
  const std::vector<const TeamDesign*> designs = CollectTeamDesigns(team, slot);
  if (index >= designs.size() || designs[index]->file.Empty()) return;
  const char* name = designs[index]->file.c_str();
  auto it = std::find_if(blueprintStats.begin(), blueprintStats.end(), [&](const BlueprintStat& b) {
    return b.team == team && std::strcmp(b.name.c_str(), name) == 0;
  });
  if (it == blueprintStats.end()) {
    blueprintStats.push_back(BlueprintStat{team, String(name)});
    // Adding to the vector may move its storage, so the iterator is taken again.
    it = blueprintStats.end() - 1;
  }
  // A design the player chose and one the rules drew for him go into separate counters.
  ++(picked ? it->picked : it->drawn);
}

// The lambda tries the sources in order of priority, and each return in it ends the search but not
// the method, so the bot copying at the end still runs. An empty out means that no design was
// found.
void GameplayRules_Kep::ChooseSpawnDesign(u32 slot, Dict& out) {
  out.Clear();
  if (slot >= kSlots) return;
  // The design the mode's rules give the slot.
  [&] {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    const bool bot = p.bot;
    const i32 team = p.relationshipGroup;
    const bool custom = customGameKind == 1 || customGameKind == 2;
    const i32 selection = customGameParams.brawl.carDesignSelection.GetInt("type");
    bool randomWanted = custom && selection == 1;
    if (!randomWanted && GameplayDefTable().IsValid()) GameplayDefTable().GetBool("random_player_design", randomWanted);

    // 1, 2. The slot's own design; the custom game's design for everyone.
    if (!playerCarDesign[slot].Empty()) {
      out.Assign(playerCarDesign[slot]);
      return;
    }
    if (customGameKind == 1 && customGameParams.onLeaderDesign && !customGameParams.leaderDesign.Empty()) {
      out.Assign(customGameParams.leaderDesign);
      return;
    }
    // 3. The client's design unless a team list gives another.
    if (custom && (selection == 0 || selection == 3) && !team1Designs.empty()) {
      // This source takes the first design a bot may use, or simply the first for a human. It
      // records neither a picked index nor a use. If no entry suits a bot, the search ends with
      // nothing instead of trying the sources below.
      const std::vector<TeamDesign>& list =
          !team2Designs.empty() && GetTeamLayout() == LAYOUT_TEAMS && team == 2 ? team2Designs : team1Designs;
      for (const TeamDesign& d : list)
        if (!bot || IsBotUsableDesign(d)) {
          out.Assign(d.design);
          return;
        }
      return;
    }
    const bool picking = gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_DRONEPOCALYPSE ||
                         gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || customPickFlag || numCarsToPick != 0;
    if (picking) {
      if (team <= 0) return;
      const std::vector<const TeamDesign*> list = CollectTeamDesigns(team, slot);
      if (list.empty()) return;
      const i32 picked = pickedDesignIndex[slot];
      // Only humans keep a chosen index; a bot draws anew each time. An index outside the present
      // list is ignored and a design is drawn instead.
      if (!bot && picked >= 0 && static_cast<size_t>(picked) < list.size()) {
        out.Assign(list[static_cast<size_t>(picked)]->design);
        CountBlueprintUse(team, slot, static_cast<u32>(picked), true);
        return;
      }
      // Positions in the full list are collected, not designs, because the result is stored in
      // pickedDesignIndex and must fit that list.
      std::vector<u32> usable;
      for (u32 i = 0; i < list.size(); ++i)
        if (!bot || IsBotUsableDesign(*list[i])) usable.push_back(i);
      i32 o = -1;
      if (maxBlueprintOwners != 0 || customPickFlag) {
        // With a limit of 1, a design whose index is already held in the team is left out. A limit
        // of 0 means there is none, and each usable design stays.
        std::vector<u32> free;
        for (const u32 i : usable)
          if (maxBlueprintOwners == 0 || CountTeamDesignUsers(static_cast<i32>(i), team) < static_cast<u32>(maxBlueprintOwners))
            free.push_back(i);
        if (!free.empty()) {
          o = static_cast<i32>(free[SharedRandom::NextIndex(static_cast<u32>(free.size()))]);
        } else if (gameplayType == MODE_FIELD_BATTLE) {
          CORE_LOG(LOG_ERROR, "Gamemode_FieldBattle. All blueprint is selected. There isn't anything for player %s.",
                   p.name.c_str());
        }
      } else if (gameplayType == MODE_DRONEPOCALYPSE || gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN ||
                 numCarsToPick != 0) {
        const std::vector<u32>& offer = offeredDesigns[slot];
        if (!offer.empty()) o = static_cast<i32>(offer[SharedRandom::NextIndex(static_cast<u32>(offer.size()))]);
      }
      // No free design and no offer both end here, with a draw that ignores the owner limit. If
      // nothing was usable the draw covers the whole list, which for a bot is then refused below.
      if (o < 0)
        o = static_cast<i32>(usable.empty() ? SharedRandom::NextIndex(static_cast<u32>(list.size()))
                                            : usable[SharedRandom::NextIndex(static_cast<u32>(usable.size()))]);
      // A dealt index outside the list (the list shrank since the deal) draws nothing.
      if (static_cast<size_t>(o) >= list.size()) return;
      // Offers are dealt without regard to what bots may use, so a drawn index has to be tested
      // again.
      if (bot && !IsBotUsableDesign(*list[static_cast<size_t>(o)])) return;
      out.Assign(list[static_cast<size_t>(o)]->design);
      // Keeping the index means a human's next spawn finds it as his pick and gets the same
      // design, as long as the list is unchanged.
      pickedDesignIndex[slot] = o;
      CountBlueprintUse(team, slot, static_cast<u32>(o), false);
      return;
    }
    // A blueprint queue: the player's picked design of his own list, else its first design; the round
    // remembers which entry it was.
    if (blueprintPool <= 8 && !p.blueprints.empty()) {
      const i32 picked = pickedDesignIndex[slot];
      i32 entry = -1;
      if (picked >= 0 && static_cast<size_t>(picked) < p.blueprints.size() &&
          CarDesignHasChassis(p.blueprints[static_cast<size_t>(picked)].design.data))
        entry = picked;
      // The loop runs only while no entry was found, so a missing pick, or one without a chassis,
      // falls back to the first design that has one.
      for (size_t i = 0; entry < 0 && i < p.blueprints.size(); ++i)
        if (CarDesignHasChassis(p.blueprints[i].design.data)) entry = static_cast<i32>(i);
      if (entry < 0) return;
      const PlayerTable::DesignEntry& chosen = p.blueprints[static_cast<size_t>(entry)];
      out.Assign(chosen.design.data);
      // The round's record must already exist, or the entry is not remembered. The list index is
      // what FillReportedPlayerStats later uses to find the design to rate.
      if (!roundsStats[slot].empty()) {
        roundsStats[slot].back().blueprintListIndex = entry;
        roundsStats[slot].back().blueprintId = static_cast<i32>(chosen.value);
      }
      return;
    }
    // A respawn repeats the last design unless the mode or the custom game asks for random ones.
    if (!randomWanted && !lastSpawnedDesign[slot].Empty()) {
      out.Assign(lastSpawnedDesign[slot]);
      return;
    }
    if (team1Designs.empty() && team2Designs.empty()) return;
    // Without the random wish the slot number itself chooses, so the result is repeatable: slot 7
    // with a list of 3 gets index 1.
    const u32 t = randomWanted ? SharedRandom::NextRaw() : slot;
    std::vector<const TeamDesign*> list = CollectTeamDesigns(team, slot);
    if (bot)
      list.erase(std::remove_if(list.begin(), list.end(), [&](const TeamDesign* d) { return !IsBotUsableDesign(*d); }),
                 list.end());
    if (list.empty()) return;
    // The index kept is the one used: a raw draw would not fit the list (nor an int).
    const u32 index = t % static_cast<u32>(list.size());
    pickedDesignIndex[slot] = static_cast<i32>(index);
    out.Assign(list[index]->design);
  }();
  // A custom game's copying bots drive what a human brought instead.
  if (customGameKind == 1 && customGameParams.botsCopyPlayerData && PlayerTable::At(slot).bot) {
    // Humans who are still reserved count as well as active ones, provided they brought a design.
    // If there are none, the bot keeps what was chosen above.
    u32 humans[kSlots] = {};
    u32 count = 0;
    for (u32 other = 0; other < kSlots; ++other) {
      const PlayerTable::Record& h = PlayerTable::At(other);
      if (!h.bot && (h.state == PlayerTable::PLAYER_RESERVED || h.state == PlayerTable::PLAYER_ACTIVE) &&
          !h.design.data.Empty())
        humans[count++] = other;
    }
    if (count != 0) out.Assign(PlayerTable::At(humans[SharedRandom::NextIndex(count)]).design.data);
  }
}

// Humans are scaled by the mode's definition, bots by the queue's table. Call it once for each new
// car: the health factor multiplies the scale the car already has, so 1.2 applied twice would give
// 1.44.
void GameplayRules_Kep::ApplySpawnCoefficients(u32 slot, Car& car) {
  using namespace player_spawn;
  if (slot >= kSlots) return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  const RulesServices& s = RulesExternal();
  const i32 rating = s.carDesignRating ? s.carDesignRating(&car) : p.designUr;
  f32 health = 1.0f, damage = 1.0f;
  if (!p.bot) {
    health = DefCoefficient(GameplayDefTable(), "player_health_coef");
    damage = DefCoefficient(GameplayDefTable(), "player_damage_coef");
  } else if (hasQueueDef) {
    // The row with the lowest threshold not below the rating is used, whatever the order of the
    // rows. With thresholds 1000, 2000 and 3000 a rating of 1500 takes the 2000 row; a rating of
    // 3500 finds none and the bot stays unscaled.
    const QueueDefInfo::BotScalingRow* row = nullptr;
    for (const QueueDefInfo::BotScalingRow& r : queueDef.botScaling)
      if (r.threshold >= rating && (!row || r.threshold < row->threshold)) row = &r;
    if (row) {
      health = row->health;
      damage = row->damage;
    }
  }
  // Not-a-number differs from 1 and so passes this test, but the clamp turns it into 1 and the
  // tests below then leave the car alone.
  if (health == 1.0f && damage == 1.0f) return;
  health = ClampCoefficient(health);
  damage = ClampCoefficient(damage);
  CORE_LOG(LOG_INFO,
           "GameplayRules: queue override health_coef(%0.2f) damage_coef(%0.2f) for %s in playerSlot %d. carRating %d",
           health, damage, p.bot ? "bot" : "player", slot, rating);
  if (health != 1.0f) car.SetHealthScale(car.m_healthScale * health);
  // Damage is scaled through the service by slot, so without it only the health changes.
  if (damage != 1.0f && s.scaleCarDamage) s.scaleCarDamage(slot, damage);
}
