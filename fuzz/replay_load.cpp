// Arbitrary bytes as a replay file through the replay manager's load (everything after the file is
// read into memory), then played and sought through, so that the snapshot reader meets them too.
//
// Invariants: a load either succeeds or leaves the manager as it was; what loads keeps every frame's
// payload inside the blob, holds no more frames than the input's bytes could describe, and writes
// back to a file that loads again to the same frames and blob. Playing and seeking end, whatever
// the snapshot bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/App/GameApp.h"
#include "Game/App/ReplayManager.h"

using fuzz::Require;

namespace {

// A static object with two channels of mixed fields, as the snapshots carry them.
struct Probe final : ReplayReplicable {
  u32 ReplicationChannelCount() const override { return 2; }
  void WriteReplicationChannel(u32, BitStreamDelta&, u32) override {}
  void ReadReplicationChannel(u32 channel, BitStreamDelta& delta) override {
    if (channel == 0) {
      delta.ReadUInt32();
      delta.ReadBool();
    } else {
      delta.ReadFloat();
      delta.ReadU8Sticky();
    }
  }
};

void Seal(ReplayManager& m) {
  m.SetProgramVersion("2.36.10.1000");
  m.SetGameDataHash(0x1122334455667788ull);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x100000) return 0;
  ReplayManager manager;
  Seal(manager);
  Probe probe;
  manager.RegisterStatic(3, &probe);
  manager.RegisterWorldSystem(300, &probe);
  const ErrorCode code = manager.LoadBytes("fuzz.qzreplay", input, size);
  DropPendingLevelRequest();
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
  Seal(second);
  Require(second.LoadBytes("again.qzreplay", again.data(), again.size()) == ErrorCode::OK);
  DropPendingLevelRequest();
  EventDispatcher::Instance().Reset();
  Require(second.Frames().size() == manager.Frames().size());
  Require(second.Frames().empty() ||
          std::memcmp(second.Frames().data(), manager.Frames().data(), manager.Frames().size() * 16) == 0);
  Require(second.Blob() == manager.Blob());

  manager.StartPlay();
  manager.PlayUntil(1e9f, false);
  // Playing stops before the first frame whose time is not below the position (a NaN time too).
  i32 expected = -1;
  while (expected + 1 < static_cast<i32>(manager.Frames().size()) && manager.Frames()[expected + 1].time < 1e9f)
    ++expected;
  Require(manager.CurrentFrame() == expected);
  manager.Seek(0.5f);
  manager.StepToNextKeyframe();
  manager.StepToPreviousKeyframe();
  manager.StopPlay();
  return 0;
}
