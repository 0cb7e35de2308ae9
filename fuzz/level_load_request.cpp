// Arbitrary bytes through the level-load request reader (the level-load message's body).
//
// A read that succeeds must write back and read again to the same request with the same bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x40000) return 0;
  std::vector<u8> bytes(input, input + size);
  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  LevelLoadRequest request;
  const bool ok = ReadLevelLoadRequest(request, in);
  Require(in.readOffset <= in.bitsUsed);
  Require(request.festivals.size() <= size / 4);
  Require(request.mapPath.Length() <= kMaxPath);
  if (!ok || !in.m_allReadOk) return 0;
  // A path with a cut or an embedded terminator does not come back byte for byte: compare the rest.
  BitStream out;
  WriteLevelLoadRequest(request, out);
  BitStream again(out.data, out.BytesUsed());
  again.bitsUsed = out.bitsUsed;
  LevelLoadRequest back;
  Require(ReadLevelLoadRequest(back, again) && again.m_allReadOk && again.readOffset == out.bitsUsed);
  Require(back.mapPath == request.mapPath);
  Require(std::strcmp(back.gameplay.c_str(), request.gameplay.c_str()) == 0);
  Require(back.envSettingPreset == request.envSettingPreset && back.gameplayRandomSeed == request.gameplayRandomSeed);
  Require(back.festivals == request.festivals);
  Require(Dict::Equals(back.extra, request.extra));
  return 0;
}
