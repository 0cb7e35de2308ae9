// Quick messages: short team messages (good work, help me, thanks, sorry) relayed by the battle server
// to the sender's friends, and the message icon shown over a car.
//
// Wire forms (most significant bit first):
//   188 client -> server   u8 188, u8 type, 1 bit flag (1: an input command, 0: the message wheel)
//   188 server -> client   u8 188, sender slot as a var-uint (0+8 / 10+16 / 11+32 bits), u8 type
//   189 server -> client   u8 189, car network id + 1 (0+16 / 1+32 bits), u8 type
// Types are 0-3; 4 stands for a name that matched none. Anything above 3 is refused on both sides, and
// the server takes at most 4 messages per second from each slot (the rest are dropped with one warning
// per burst): a client is not trusted to pace itself.
//
// The relay counts a message in the rules' statistics and sends it to every slot whose relationship
// with the sender is friend, the sender included; the local player's own slot gets it through the
// local notification instead of the network. `sv_disableQuickMsgService` non-zero drops everything.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStream;
class EngineEntity;

namespace QuickMsg {
constexpr u8 kMessageId = 188;
constexpr u8 kIconMessageId = 189;
enum Type : u32 { kGoodWork = 0, kHelpMe = 1, kThanks = 2, kSorry = 3, kNone = 4 };
constexpr u32 kTypeCount = 4;
constexpr u32 kSlots = 32;
constexpr u32 kMaxPerSecond = 4;

// What the relay asks of the game around it; unset entries do nothing (no count, no local player).
struct Hooks {
  // The rules' statistics: one more message of that type and flag from the slot.
  void (*count)(u32 slot, u32 type, u32 flag) = nullptr;
  // This instance's local player slot, -1 for none.
  i32 (*localSlot)() = nullptr;
  // The local game UI's quick-message notification (type, the sender's slot, flag).
  void (*notifyLocal)(u32 type, u32 senderSlot, u32 flag) = nullptr;
};
Hooks& QuickMsgHooks();

// The type of a name, kNone when it matches none.
u32 ParseType(const char* name);

void WriteRequest(BitStream& stream, u32 type, u32 flag);
void WriteRelayed(BitStream& stream, u32 senderSlot, u32 type);
void WriteIcon(BitStream& stream, u32 networkId, u32 type);

// The server's relay of one message; `now` is the game time (seconds) of the pacing.
void Relay(u32 slot, u32 type, u32 flag, f64 now);
// This instance's player sends a message by input command (flag 1): a client to its server, a listen
// server through its own relay. False when there is no running network or no local player to send for.
// The console commands "gameui_quickMsgGoodWork", "gameui_quickMsgHelpMe", "gameui_quickMsgThanks" and
// "gameui_quickMsgSorry" send the four types.
bool Send(u32 type);
// Stores the icon in the car's HUD record; on a running server it tells every client.
void SetQuickMsgIcon(EngineEntity* car, u32 type);
// The icon a car's HUD record holds (kNone without one) and when it was set.
u32 IconType(const EngineEntity& car, f64* setAt = nullptr);

// The message handlers: a client's 188 on the server, the server's 188 and 189 on a client.
void SV_OnQuickMsg(u32 clientNum, BitStream& stream);
void CL_OnQuickMsg(BitStream& stream);
void CL_OnQuickMsgIcon(BitStream& stream);

// Registers the three handlers and the car script's icon call; forgets the pacing of every slot.
void Install();
void ResetPacing();
}  // namespace QuickMsg
