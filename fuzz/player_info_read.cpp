// The record of a player who left (game message 178) over peer bytes, after the id, into the
// client's list.
//
// Input: the record. A read never runs past its stream, never keeps a name over its bound and the
// list never passes its cap.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Weapons/PlayerInfoRecord.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace playerinfo_fuzz {
PlayerInfoList s_list;
}
using namespace playerinfo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  BitStream in(data, static_cast<u32>(size));
  PlayerInfo r;
  const bool ok = ReadPlayerInfo(r, in);
  Require(in.readOffset <= size * 8u);
  if (ok) {
    Require(r.name.Length() <= PlayerInfo::kMaxNameBytes);
    Require(r.secondName.Length() <= 64);
    Require(u32(r.platform) < u32(EClientPlatform::Num));
    BitStream again(data, static_cast<u32>(size));
    s_list.ReadMessage(again);
  }
  Require(s_list.Records().Size() <= PlayerInfo::kMaxRecords);
  if (s_list.Records().Size() == PlayerInfo::kMaxRecords) s_list.Clear();
  return 0;
}
