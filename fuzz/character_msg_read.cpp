// A client's reading of the character message call (the bytes after the name's hash): any bytes are
// read or refused without harm, the reader never passes the end, and a message it accepts writes back
// to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Modes/CharacterMsgCalls.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool Same(const String& a, const String& b) { return a.Length() == b.Length() && std::strcmp(a.c_str(), b.c_str()) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BitStream in(data, static_cast<u32>(size));
  CharacterMsg msg;
  const bool ok = CharacterMsgCalls::ReadHudShowCharacterMsg(in, msg);
  Require(in.readOffset <= in.bitsUsed);
  if (!ok) return 0;
  BitStream out;
  CharacterMsgCalls::WriteHudShowCharacterMsg(out, msg);
  out.readOffset = 40;
  CharacterMsg back;
  Require(CharacterMsgCalls::ReadHudShowCharacterMsg(out, back));
  Require(Same(back.text, msg.text) && Same(back.title, msg.title) && Same(back.icon, msg.icon) &&
          Same(back.sound, msg.sound) && Same(back.colorName, msg.colorName) && Same(back.userName, msg.userName) &&
          Same(back.voice, msg.voice));
  Require(back.color == msg.color && back.force == msg.force && std::memcmp(&back.time, &msg.time, 4) == 0);
  return 0;
}
