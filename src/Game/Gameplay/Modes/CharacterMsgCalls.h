// The HUD's character messages as named remote calls. "HudShowCharacterMsg" shows a portrait line in
// the HUD of one player (a slot 0..31) or of every player (32 and above): the machine whose player is
// addressed runs the handler itself; a server sends the call reliably to the addressed client or to
// every client, whose receiver decodes it and runs the same handler. "HudClearCharacterMsgQueue"
// (the car's call table sends it) empties the queue where its player is -1 or the one watched here.
//
// Wire layout after the id 164 and the name's hash, each text as its bytes and a zero byte, nothing
// else between: text, title, icon, sound, time (f32 bits), colour (u32), colour name, user name,
// force (1 bit), voice. Seven empty texts make 161 bits. A message that ends early is dropped whole.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

class BitStream;

struct CharacterMsg {
  String text;
  String title;
  String icon;
  String sound;
  f32 time = 0.0f;  // seconds
  u32 color = 0;    // packed colour
  String colorName;
  String userName;
  bool force = false;
  String voice;
};

namespace CharacterMsgCalls {
// Fills the clearing call's handler in the car's remote-call hook (keeping the one there for the
// other calls). Start-up; again does no harm.
void Install();
void Uninstall();
// Sends (or runs here) the call for `target`; true when a message went out.
bool SendHudShowCharacterMsg(u32 target, const CharacterMsg& msg);
// The whole message (id, hash, arguments) and its arguments' reader (after the hash); false when the
// data ends before the last field.
void WriteHudShowCharacterMsg(BitStream& out, const CharacterMsg& msg);
bool ReadHudShowCharacterMsg(BitStream& in, CharacterMsg& msg);
// The handlers: the HUD's queue gets the message; the queue is cleared for -1 or the watched player.
void OnHudShowCharacterMsg(const CharacterMsg& msg);
void OnHudClearCharacterMsgQueue(i32 player);
}  // namespace CharacterMsgCalls
