// The server's announcement of a player's car (177) as a client reads it: slot, network id,
// definition index, transform, item reference, two strings and the design. Whatever the bytes, the
// reader never passes the end of the message, consumes the whole message, and refuses a slot past
// the table; without a world nothing is created.
//
// Input: the message after its id. The designs' readers are stand-ins reading a u32 each (the design
// also its leviathan bit), as the car designs' network forms are not in this program yet.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/App/CarSpawnMessages.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool ReadItem(BitStream& s, u64& item) {
  item = s.ReadUInt32Value();
  return s.m_lastReadOK;
}
bool ReadDesign(BitStream& s, u32& design, bool& leviathan) {
  design = s.ReadUInt32Value();
  leviathan = s.ReadBool();
  return s.m_lastReadOK;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static const bool installed = [] {
    CarSpawnMessages::SetItemReferenceReader(&ReadItem);
    CarSpawnMessages::SetDesignReader(&ReadDesign);
    return true;
  }();
  (void)installed;
  if (size > 4096) return 0;
  PlayerTable::Clear();
  BitStream s(input, u32(size));
  Require(CarSpawnMessages::CL_OnPlayerCarSpawned(s) == nullptr);
  Require(s.readOffset == s.bitsUsed);
  return 0;
}
