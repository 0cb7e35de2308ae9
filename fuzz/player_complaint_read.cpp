// The server's reading of a player complaint (message 187 after its id): any bytes read or fail
// without harm, and the details are a bounded tree.
#include <cstddef>
#include <cstdint>

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/RulesMessages.h"

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BitStream in(data, static_cast<u32>(size));
  Rules::PlayerComplaint complaint;
  Dict details;
  const bool ok = Rules::ReadPlayerComplaint(in, complaint, details);
  fuzz::Require(!ok || in.m_allReadOk);
  fuzz::Require(complaint.reason <= 255);
  return 0;
}
