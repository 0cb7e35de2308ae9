// The car pick: whether the mode offers it, the player's choice on its way to the server and the
// server's acceptance, and the lookups over the designs a team may pick from.
#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace Rules {
void WriteChooseCar(BitStream& out, u32 designIndex) {
  out.WriteUIntBits(kRulesMessage, 8);
  out.WriteUIntBits(MSG_CHOOSE_CAR, 8);
  out.WriteUIntBits(designIndex & 0xFFu, 8);
}
}  // namespace Rules

bool GameplayRules_Kep::UsesCarPick() const {
  return gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_DRONEPOCALYPSE ||
         gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || customPickFlag || numCarsToPick != 0;
}

void GameplayRules_Kep::CL_ChooseCar(u32 designIndex) {
  if (IsClientSide()) {
    if (GameLogic::IsReplay() || !GNetworkSystem) return;
    BitStream message;
    WriteChooseCar(message, designIndex);
    GNetworkSystem->SendToServer(message, 0, kReliable);
    return;
  }
  const GameplayHooks& hooks = Gameplay();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (local >= 0) SelectPickedDesign(static_cast<u32>(local), designIndex);
}

void GameplayRules_Kep::SelectPickedDesign(u32 slot, u32 designIndex) {
  if (slot >= kSlots || !IsCarPickMode()) return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (p.state != PlayerTable::PLAYER_ACTIVE) return;
  const i32 state = BattleStateId();
  if (state == BATTLE_ACTIVE) {
    if (!respawnInfo[slot].pending || disableCarPickWhenDead) return;
  } else if (state != BATTLE_PICK_CAR) {
    return;
  }
  const i32 index = static_cast<i32>(designIndex);
  const bool offerPick =
      gameplayType == MODE_DRONEPOCALYPSE || gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || numCarsToPick != 0;
  // A blueprint queue picks among the player's own designs: an entry of his list that has a name.
  if (maxBlueprintOwners <= 0 && !customPickFlag && !offerPick && static_cast<u32>(blueprintPool) < 9u) {
    if (designIndex >= p.blueprints.size() || p.blueprints[designIndex].name.Empty()) return;
    pickedDesignIndex[slot] = index;
    return;
  }
  // Only a design of the player's own list: a client names any byte.
  const u32 available = static_cast<u32>(CollectTeamDesigns(p.relationshipGroup, slot).size());
  if (designIndex >= available) return;
  if (maxBlueprintOwners > 0) {
    if (CountTeamDesignUsers(index, p.relationshipGroup) >= static_cast<u32>(maxBlueprintOwners)) return;
  } else if (!customPickFlag) {
    if (offerPick) {
      const std::vector<u32>& offer = offeredDesigns[slot];
      if (!offer.empty() && std::find(offer.begin(), offer.end(), designIndex) == offer.end()) return;
    }
  }
  pickedDesignIndex[slot] = index;
}

const TeamDesign* GameplayRules_Kep::GetPickDesignEntry(u32 index, i32 team, u32 slot) const {
  const std::vector<const TeamDesign*> list = CollectTeamDesigns(team, slot);
  return index < list.size() ? list[index] : nullptr;
}

const Dict* GameplayRules_Kep::GetPickDesign(u32 index, i32 team, u32 slot) const {
  const TeamDesign* entry = GetPickDesignEntry(index, team, slot);
  return entry ? &entry->design : nullptr;
}

const char* GameplayRules_Kep::GetPickDesignName(u32 index, i32 team, u32 slot) const {
  const TeamDesign* entry = GetPickDesignEntry(index, team, slot);
  return entry ? entry->file.c_str() : nullptr;
}

void GameplayRules_Kep::SV_OnGameplayMessage(u32 slot, u32 code, BitStream& stream) {
  if (slot >= kSlots) return;
  switch (code) {
    case MSG_RESPAWN_REQUEST:
      RequestRespawn(slot);
      break;
    case MSG_HANGAR_VISITORS:
      // Only a hangar visit has visitors to hide.
      if (gameplayType == MODE_HANGAR_VISIT) ToggleHangarVisitors();
      break;
    case MSG_CHOOSE_CAR: {
      const u8 index = stream.ReadU8Value();
      // A short message chooses nothing.
      if (!stream.m_lastReadOK) {
        CORE_LOG(LOG_WARNING, "GameplayRules: car choice of player %u is cut short; ignored", slot);
        return;
      }
      SelectPickedDesign(slot, index);
      break;
    }
    default:
      break;
  }
}
