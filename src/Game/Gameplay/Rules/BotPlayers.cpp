// Bots on the battle server: the fill at set-up (team manager bots first, then up to the desired
// participants, mirrored over the teams), the compensation of leavers when ACTIVE begins, and the
// custom games' listed bots. A bot takes a slot like a human: the record is filled, then the player
// manager enters it into the game, which gives it its team (its preset one) and a fresh slot.
#include <algorithm>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Players/DSServices.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace bot_players {
constexpr i32 kAnyBlueprint = 3;
bool DebugTeams() {
  const CVar* v = CVar::Find("sv_debugTeambuilding");
  return v && v->Int() != 0;
}
bool Occupied(u32 slot) { return PlayerTable::At(slot).state != PlayerTable::PLAYER_EMPTY; }
void NameBot(u32 slot, PlayerTable::Record& r) {
  char name[64] = {};
  if (!RulesExternal().nextBotName || !RulesExternal().nextBotName(name, sizeof name) || name[0] == '\0')
    std::snprintf(name, sizeof name, "Bot%02u", slot);
  r.name = name;
}
}  // namespace bot_players

i32 GameplayRules_Kep::FindFreeBotSlot() {
  for (i32 slot = static_cast<i32>(kSlots) - 1; slot >= 1; --slot) {
    const u32 s = static_cast<u32>(slot);
    if (PlayerTable::At(s).state != PlayerTable::PLAYER_EMPTY) continue;
    // A slot the network holds for a connecting client is not free.
    if (GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer() &&
        GNetworkSystem->IsClientConnected(s))
      continue;
    // Nor is one the battle's list holds for an expected player who has not come yet: a bot there
    // would leave that player no room in a full battle.
    if (const DSServices* ds = DSServices::Get(); ds && ds->IsExpectedSlot(s)) continue;
    return slot;
  }
  return -1;
}

void GameplayRules_Kep::AddBotPlayers() {
  using namespace bot_players;
  // The designs are read where bots are placed: the pool and its preselection for the desired count.
  if (!m_botDesignsLoaded && (GetDesiredBotCount() > 0 || !customGameParams.bots.Empty())) {
    m_botDesignsLoaded = true;
    LoadBotDesigns();
    SelectBotDesigns(GetDesiredBotCount());
  }
  // 1.
  if (customGameKind == 1) {
    if (!customGameParams.botsCopyPlayerData) AddCustomGameBots();
    return;
  }
  // 2. The team manager's bots.
  for (const TeamManagerBot& e : teamManagerBots) {
    const i32 slot = FindFreeBotSlot();
    if (slot < 0) break;
    const u32 s = static_cast<u32>(slot);
    PlayerTable::Record& r = PlayerTable::At(s);
    r = PlayerTable::Record();
    r.botId = e.botId;
    r.bot = true;
    NameBot(s, r);
    r.relationshipGroup = e.team;
    presetTeam[s] = e.team;
    PlayerManager::EnterGame(s);
  }
  // 3.
  u32 clients = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) clients += Occupied(slot) && !PlayerTable::At(slot).bot;
  const i64 missing = static_cast<i64>(GetDesiredBotCount()) - clients - static_cast<i64>(teamManagerBots.size());
  const u32 bots = static_cast<u32>(std::clamp<i64>(missing, 0, kSlots));
  if (DebugTeams()) CORE_LOG(LOG_INFO, "AddBotPlayers(): Adding %d bots. (numClients %d)", bots, clients);
  // 4.
  const bool helicoptersOnly =
      (hasQueueDef && queueDef.carDesignSlotTypes != 0 && (queueDef.carDesignSlotTypes & 1u) == 0) ||
      (customGameKind != 0 && !BotCarsAllowed());
  AddMoreBotPlayers(bots, true, 0, helicoptersOnly ? 2 : 0);
}

void GameplayRules_Kep::CompensateBotPlayers() {
  using namespace bot_players;
  if (roundNumber > 0 && !(hasQueueDef && queueDef.compensateBotBetweenRounds)) return;
  if (carsDemonstration) return;
  if (customGameKind == 1) {
    if (customGameParams.botsCopyPlayerData) AddCustomGameBots();
    return;
  }
  if (gameplayType != MODE_ASSAULT && gameplayType != MODE_CONQUER && gameplayType != MODE_FREE_FOR_ALL &&
      gameplayType != MODE_PVP_ARENA)
    return;
  u32 bots = 0, clients = 0, activeClients = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (!Occupied(slot)) continue;
    if (p.bot) {
      ++bots;
    } else {
      ++clients;
      activeClients += p.state == PlayerTable::PLAYER_ACTIVE;
    }
  }
  const u32 desired = GetDesiredBotCount();
  const u32 toAdd = static_cast<u32>(std::clamp<i64>(static_cast<i64>(desired) - bots - clients, 0, kSlots));
  if (DebugTeams())
    CORE_LOG(LOG_INFO,
             "CompensateBotPlayers(): Adding %d bots. (numClients %d; numActiveClients %d; numActiveBots %d; "
             "desiredBotCount %d)",
             toAdd, clients, activeClients, bots, desired);
  AddMoreBotPlayers(toAdd, false, 0, kAnyBlueprint);
}

void GameplayRules_Kep::AddMoreBotPlayers(u32 count, bool initial, i32 team, i32 filter) {
  if (count == 0) return;
  if (botDesignPool.empty()) {
    CORE_LOG(LOG_ERROR, "AddMoreBotPlayers: skip adding bots due to bot designs list is empty.");
    return;
  }
  const bool noRandom = IsNoRandomBots();
  const u32 teams = GetGameplayTeamCount();
  const bool mirror = initial && team == 0 && !noRandom && teams >= 2;
  u32 added = 0, mirrored = 0;
  while (added < count) {
    const i32 slot = FindFreeBotSlot();
    if (slot < 0) break;
    bool special = false;
    const BotDesignEntry* design =
        noRandom ? SelectNextBotDesign()
                 : GetSelectedBotDesign(mirror ? mirrored : static_cast<u32>(slot), filter, special);
    if (!design) break;
    // A special design is moved out of its list by the pick: keep it whole while the bot is placed.
    const BotDesignEntry chosen = *design;
    AddBot(static_cast<u32>(slot), team, chosen, special, !initial);
    if (mirror && !special) {
      ++mirrored;
      AddMirrorBots(chosen);
      added += teams;
    } else {
      ++added;
    }
  }
}

void GameplayRules_Kep::AddBot(u32 slot, i32 team, const BotDesignEntry& design, bool special, bool late) {
  CORE_CHECK(slot < kSlots);
  PlayerTable::Record& r = PlayerTable::At(slot);
  r = PlayerTable::Record();
  r.bot = true;
  if (special && !design.name.Empty()) {
    // A hand-made bot keeps its own name (numbered when a player has it) and its own look.
    String name;
    PlayerManager::MakeUniquePlayerName(name, slot, design.name.c_str());
    r.name = PlayerManager::CutToCharacters(name.View(), PlayerManager::kNameChars);
    r.appearance = design.look;
    r.avatar = String(design.look.avatar.View());
  } else {
    bot_players::NameBot(slot, r);
  }
  r.designUr = design.ur;
  r.blueprintType = static_cast<u8>(design.blueprintType);
  const i32 chosenTeam = team != 0 ? team : static_cast<i32>(GetTeamForPlayer(slot));
  r.relationshipGroup = chosenTeam;
  presetTeam[slot] = chosenTeam;
  // Entering resets the slot's entries: the design and the special flag follow.
  PlayerManager::EnterGame(slot);
  specialBot[slot] = special;
  botCarDesign[slot] = design.design;
  playerCarDesign[slot] = design.design;
  // Entering cleared the slot's design: its names join the bots' list now that it is set.
  AddPlayerDesignNames(slot);
  if (late && !special) BalanceBotBlueprintType(slot);
  if (!special) AssignBotLook(slot);
}

void GameplayRules_Kep::AddMirrorBots(const BotDesignEntry& design) {
  const u32 teams = std::min<u32>(GetGameplayTeamCount(), static_cast<u32>(kMaxTeam));
  if (teams < 2) return;
  i32 count[kTeams] = {};
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (p.state != PlayerTable::PLAYER_EMPTY && p.relationshipGroup >= 1 &&
        p.relationshipGroup <= static_cast<i32>(teams))
      ++count[p.relationshipGroup];
  }
  for (;;) {
    i32 low = 1, high = 1;
    for (u32 t = 2; t <= teams; ++t) {
      if (count[t] < count[low]) low = static_cast<i32>(t);
      if (count[t] > count[high]) high = static_cast<i32>(t);
    }
    if (count[low] == count[high]) return;
    const i32 slot = FindFreeBotSlot();
    if (slot < 0) return;
    AddBot(static_cast<u32>(slot), low, design, false, false);
    ++count[low];
  }
}

void GameplayRules_Kep::AddCustomGameBots() {
  const DictArray& entries = customGameParams.bots;
  if (entries.Empty()) return;
  if (botDesignPool.empty()) {
    CORE_LOG(LOG_ERROR, "BotDesign: skip adding bots to custom game due to bot designs list is empty.");
    return;
  }
  // 1. Entries with their own rating range; 2. the others from the brawl's window.
  for (const bool ranged : {true, false}) {
    for (const DictValue& v : entries) {
      const Dict* e = v.AsDict();
      if (!e || (e->GetInt("maxUR", 0) != 0) != ranged) continue;
      const i32 slot = FindFreeBotSlot();
      if (slot < 0) return;
      BotDesignEntry design;
      const Dict* own = e->FindDict("botDesign");
      if (own && !own->Empty()) {
        design.design = *own;
        if (RulesExternal().rateDesign) RulesExternal().rateDesign(design.design, &design.ur, &design.blueprintType);
      } else {
        const i32 low = ranged ? e->GetInt("minUR", 0) : customGameParams.brawl.botMinUR;
        const i32 high = ranged ? e->GetInt("maxUR", 0) : customGameParams.brawl.botMaxUR;
        i32 at = high != 0 ? PickBotDesignInRange(low, high) : -1;
        if (at < 0) at = static_cast<i32>(SharedRandom::NextIndex(static_cast<u32>(botDesignPool.size())));
        design = botDesignPool[static_cast<u32>(at)];
      }
      AddCustomGameBot(static_cast<u32>(slot), e->GetInt("botId", -1), design, e->GetInt("team", 0));
    }
  }
}

void GameplayRules_Kep::AddCustomGameBot(u32 slot, i32 botId, const BotDesignEntry& design, i32 team) {
  CORE_CHECK(slot < kSlots);
  PlayerTable::Record& r = PlayerTable::At(slot);
  r = PlayerTable::Record();
  r.botId = botId;
  r.bot = true;
  r.designUr = design.ur;
  r.blueprintType = static_cast<u8>(design.blueprintType);
  r.relationshipGroup = std::clamp(team, 0, kMaxTeam);
  bot_players::NameBot(slot, r);
  presetTeam[slot] = 0;
  PlayerManager::EnterGame(slot);
  botCarDesign[slot] = design.design;
  playerCarDesign[slot] = design.design;
  AddPlayerDesignNames(slot);
  AssignBotLook(slot);
}

void GameplayRules_Kep::AssignBotLook(u32 slot) {
  CORE_CHECK(slot < kSlots);
  PlayerTable::Record& r = PlayerTable::At(slot);
  if (customGameParams.botsCopyPlayerData) {
    u32 humans[kSlots];
    u32 n = 0;
    for (u32 s = 0; s < kSlots; ++s)
      if (PlayerTable::At(s).state != PlayerTable::PLAYER_EMPTY && !PlayerTable::At(s).bot) humans[n++] = s;
    if (n > 0) {
      r.avatar = PlayerTable::At(humans[SharedRandom::NextIndex(n)]).avatar;
      return;
    }
  }
  if (RulesExternal().assignBotLook) RulesExternal().assignBotLook(slot, r.designUr);
}
