/*
 * Carries a quick message from the player's command to the sender's friends. On a client `Send`
 * writes a request, which `SV_OnQuickMsg` hands to `Relay`; on a listen server `Send` calls
 * `Relay` directly, so both ways meet the same checks and pacing. The icon goes its own way:
 * `SetQuickMsgIcon` stores it and, on a server, broadcasts it; the client handler calls the same
 * function, which there only stores. `Install` has to run before messages arrive, as it registers
 * the handlers.
 */
#include "Game/CarParts/Messages/QuickMessages.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

CVar sv_disableQuickMsgService("sv_disableQuickMsgService", "0", 0, 1, 0x2000);

namespace QuickMsg {
namespace {
// Kept in the order of `Type`, because `ParseType` returns the index as the type.
constexpr const char* kTypeNames[kTypeCount] = {"HUD_QUICK_MSG_GOOD_WORK", "HUD_QUICK_MSG_HELP_ME",
                                                "HUD_QUICK_MSG_THANKS", "HUD_QUICK_MSG_SORRY"};
constexpr u32 kMaxGroup = RelationshipTable::kGroupCount - 1;

// The game times of each slot's last accepted messages, a ring of kMaxPerSecond.
struct Pacing {
  f64 accepted[kMaxPerSecond] = {};
  u32 next = 0;
  // Until the ring is full its zeros are not times: at game time 0.5 they would otherwise look
  // like messages accepted half a second ago.
  u32 held = 0;
  bool dropLogged = false;
};
Pacing g_pacing[kSlots];

bool Paced(u32 slot, f64 now) {
  Pacing& p = g_pacing[slot];
  if (p.held == kMaxPerSecond && now - p.accepted[p.next] < 1.0) {
    if (!p.dropLogged)
      CORE_LOG(LOG_WARNING, "GameplayRules_Kep::SV_OnQuickMsg: player %u sends more than %u messages a second; dropped",
               slot, kMaxPerSecond);
    p.dropLogged = true;
    return false;
  }
  p.accepted[p.next] = now;
  p.next = (p.next + 1) % kMaxPerSecond;
  if (p.held < kMaxPerSecond) ++p.held;
  p.dropLogged = false;
  return true;
}
}  // namespace

Hooks& QuickMsgHooks() {
  static Hooks hooks;
  return hooks;
}

u32 ParseType(const char* name) {
  if (!name) return kNone;
  for (u32 i = 0; i < kTypeCount; ++i)
    if (std::strcmp(name, kTypeNames[i]) == 0) return i;
  return kNone;
}

void WriteRequest(BitStream& stream, u32 type, u32 flag) {
  stream.WriteU8(kMessageId);
  stream.WriteU8(static_cast<u8>(type));
  stream.WriteBool(flag != 0);
}

// The flag is not passed on: it goes only to the `count` hook, and receivers are notified with 0.
void WriteRelayed(BitStream& stream, u32 senderSlot, u32 type) {
  stream.WriteU8(kMessageId);
  stream.WriteVarUInt32(senderSlot);
  stream.WriteU8(static_cast<u8>(type));
}

void WriteIcon(BitStream& stream, u32 networkId, u32 type) {
  stream.WriteU8(kIconMessageId);
  stream.WriteCompactIndex(static_cast<i32>(networkId));
  stream.WriteU8(static_cast<u8>(type));
}

void Relay(u32 slot, u32 type, u32 flag, f64 now) {
  if (slot >= kSlots) {
    CORE_LOG(LOG_ERROR, "GameplayRules_Kep::SV_OnQuickMsg invalid player idx");
    return;
  }
  if (type >= kTypeCount) {
    CORE_LOG(LOG_ERROR, "GameplayRules_Kep::SV_OnQuickMsg invalid message type %d", static_cast<int>(type));
    return;
  }
  if (sv_disableQuickMsgService.Int() != 0) return;
  // Comes after the other checks, so an invalid type or a disabled service uses up no place in the
  // ring.
  if (!Paced(slot, now)) return;
  CarPartsTally::MarkCarried(CarPartsTally::Kind::QuickMsg);
  BitStream message;
  WriteRelayed(message, slot, type);
  const Hooks& hooks = QuickMsgHooks();
  if (hooks.count) hooks.count(slot, type, flag);
  const RelationshipTable* relations = RelationshipTable::Get();
  const i32 local = hooks.localSlot ? hooks.localSlot() : -1;
  const u32 sender = static_cast<u32>(PlayerTable::At(slot).relationshipGroup);
  for (u32 i = 0; i < kSlots; ++i) {
    const u32 other = static_cast<u32>(PlayerTable::At(i).relationshipGroup);
    // The pair is looked up with the higher group first. A negative group becomes a huge unsigned
    // number (-1 becomes 4294967295), so the one range check on `high` catches it too.
    const u32 high = sender > other ? sender : other;
    const u32 low = sender > other ? other : sender;
    if (high > kMaxGroup) {
      CORE_LOG(LOG_ERROR, "Cannot get relationship between groups %d, %d!", static_cast<int>(high),
               static_cast<int>(low));
      continue;
    }
    if (!relations || !relations->AreGroupsFriends(static_cast<i32>(high), static_cast<i32>(low))) continue;
    if (static_cast<i32>(i) == local) {
      if (hooks.notifyLocal) hooks.notifyLocal(type, slot, 0);
      CarPartsTally::CountAct(CarPartsTally::Kind::QuickMsg);
    } else if (NetworkSystem* net = GNetworkSystem; net && net->SendToClient(i, message, 0, kNetReliableOrdered)) {
      CarPartsTally::CountAct(CarPartsTally::Kind::QuickMsg);
    }
  }
}

void SetQuickMsgIcon(EngineEntity* car, u32 type) {
  if (!car) return;
  if (type >= kTypeCount) {
    CORE_LOG(LOG_ERROR, "QuickMsg::CallQuickMsgIcon invalid message type");
    return;
  }
  HudComponent* hud = HudComponentType::Get(car);
  if (!hud) {
    CORE_LOG(LOG_WARNING, "QuickMsg::SetQuickMsgIcon invalid message owner.");
    return;
  }
  hud->quickMsgIconType = type;
  // The clock of this instance at the moment of storing; the message carries no time.
  hud->quickMsgIconTime = g_FrameTimer.gameTime;
  NetworkSystem* net = GNetworkSystem;
  // Only a server broadcasts, so a client storing a received icon does not send it on. A car
  // without a network id cannot be named to the clients, and its icon stays local.
  if (net && net->IsActive() && net->IsServer() && car->NetworkId() != kNoNetworkId) {
    BitStream message;
    WriteIcon(message, car->NetworkId(), type);
    net->Broadcast(kNetNoClient, message, 0, kNetReliableOrdered, false);
  }
}

u32 IconType(const EngineEntity& car, f64* setAt) {
  const HudComponent* hud = HudComponentType::Get(const_cast<EngineEntity*>(&car));
  if (setAt) *setAt = hud ? hud->quickMsgIconTime : 0.0;
  return hud ? hud->quickMsgIconType : static_cast<u32>(kNone);
}

void SV_OnQuickMsg(u32 clientNum, BitStream& stream) {
  const u32 type = stream.ReadU8Value();
  // `m_lastReadOK` tells of the latest read only, so this result is saved before the flag is read.
  const bool typeRead = stream.m_lastReadOK;
  const bool flag = stream.ReadBool();
  if (!typeRead || !stream.m_lastReadOK) {
    CORE_LOG(LOG_WARNING, "GameplayRules_Kep::SV_OnQuickMsg: a short message from client %u; dropped", clientNum);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  // The client number is its player slot: a client speaks only for itself.
  Relay(clientNum, type, flag ? 1u : 0u, g_FrameTimer.gameTime);
}

void CL_OnQuickMsg(BitStream& stream) {
  const u32 slot = stream.ReadVarUInt32();
  const bool read = stream.m_lastReadOK;
  const u32 type = stream.ReadU8Value();
  if (!read || !stream.m_lastReadOK || slot >= kSlots || type >= kTypeCount) {
    CORE_LOG(LOG_WARNING, "QuickMsg: a quick message from the server that does not read (slot %u, type %u); dropped",
             slot, type);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  if (QuickMsgHooks().notifyLocal) QuickMsgHooks().notifyLocal(type, slot, 0);
}

void CL_OnQuickMsgIcon(BitStream& stream) {
  const i32 id = stream.ReadCompactIndex();
  const bool idRead = stream.m_lastReadOK;
  const u32 type = stream.ReadU8Value();
  if (id < 0 || !idRead || !stream.m_lastReadOK) {
    stream.readOffset = stream.bitsUsed;
    return;
  }
  EngineEntity* e = EntityList::GetByNetworkId(static_cast<u32>(id));
  // An id with no entity here, or one that is not a car, is passed over without a log; the type is
  // checked in `SetQuickMsgIcon`.
  if (e && e->IsA(Car::s_class)) SetQuickMsgIcon(e, type);
}

bool Send(u32 type) {
  if (type >= kTypeCount) return false;
  NetworkSystem* net = GNetworkSystem;
  if (!net || !net->IsActive()) return false;
  // A listen server's own player is relayed at once; a client asks its server.
  if (net->IsServer()) {
    const Hooks& hooks = QuickMsgHooks();
    const i32 local = hooks.localSlot ? hooks.localSlot() : -1;
    if (local < 0) return false;
    // The true returned after this says that there is a local player, not that the message went
    // out: `Relay` may still drop it for pacing or because the service is disabled.
    Relay(static_cast<u32>(local), type, 1, g_FrameTimer.gameTime);
    return true;
  }
  BitStream message;
  WriteRequest(message, type, 1);
  return net->SendToServer(message, 0, kNetReliableOrdered);
}

namespace {
// The input commands of the four messages (the flag of a message sent by command is 1).
ConsoleCommand s_goodWork("gameui_quickMsgGoodWork", [](const CmdArgs&) { Send(kGoodWork); });
ConsoleCommand s_helpMe("gameui_quickMsgHelpMe", [](const CmdArgs&) { Send(kHelpMe); });
ConsoleCommand s_thanks("gameui_quickMsgThanks", [](const CmdArgs&) { Send(kThanks); });
ConsoleCommand s_sorry("gameui_quickMsgSorry", [](const CmdArgs&) { Send(kSorry); });
}  // namespace

// Old times must not outlive a restart of the game clock: a stored 500 against a new time of 3
// gives -497, which is below 1 and would refuse a slot whose ring is full.
void ResetPacing() {
  for (Pacing& p : g_pacing) p = Pacing{};
}

void Install() {
  ResetPacing();
  GameMessages::SetServerHandler(kMessageId, &SV_OnQuickMsg);
  GameMessages::SetClientHandler(kMessageId, &CL_OnQuickMsg);
  GameMessages::SetClientHandler(kIconMessageId, &CL_OnQuickMsgIcon);
  // A negative type from the script becomes a large unsigned one and is refused as invalid.
  CarScriptOps().quickMsgIcon = [](Car& car, i32 type) { SetQuickMsgIcon(&car, static_cast<u32>(type)); };
}
}  // namespace QuickMsg
