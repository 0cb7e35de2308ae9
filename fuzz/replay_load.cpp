// Arbitrary bytes as a replay file through the replay manager's load (everything after the file is
// read into memory).
//
// Invariants: a load either succeeds or leaves the manager as it was; what loads keeps every frame's
// payload inside the blob, holds no more frames than the input's bytes could describe, and writes
// back to a file that loads again to the same frames and blob.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Events/EventDispatcher.h"
#include "FuzzSupport.h"
#include "Game/App/ReplayManager.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x100000) return 0;
  ReplayManager manager;
  manager.SetProgramVersion("2.36.10.1000");
  manager.SetGameDataHash(0x1122334455667788ull);
  const ErrorCode code = manager.LoadBytes("fuzz.qzreplay", input, size);
  EventDispatcher::Instance().Reset();  // the level request each success posts
  if (code != ErrorCode::OK) {
    Require(manager.Frames().empty() && manager.Blob().empty() && manager.Path().empty());
    return 0;
  }
  Require(manager.Frames().size() * sizeof(ReplayFrame) <= size);
  Require(manager.Blob().size() <= size);
  for (const ReplayFrame& f : manager.Frames()) Require(u64(f.offset) + f.size <= manager.Blob().size());
  for (u32 k : manager.Keyframes()) Require(manager.Frames()[k].type == REPLAY_FRAME_KEYFRAME);

  std::vector<u8> again;
  manager.WriteReplay(again);
  ReplayManager second;
  second.SetProgramVersion("2.36.10.1000");
  second.SetGameDataHash(0x1122334455667788ull);
  Require(second.LoadBytes("again.qzreplay", again.data(), again.size()) == ErrorCode::OK);
  EventDispatcher::Instance().Reset();
  Require(second.Frames().size() == manager.Frames().size());
  Require(second.Frames().empty() ||
          std::memcmp(second.Frames().data(), manager.Frames().data(), manager.Frames().size() * 16) == 0);
  Require(second.Blob() == manager.Blob());
  return 0;
}
