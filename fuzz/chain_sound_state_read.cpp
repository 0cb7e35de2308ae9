// What a client reads of two level content records: the chain sound's parent and node ids, and the
// numeric display's number. Input: a selector byte (even: the chain, odd: the display), then a flags
// byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes and the record.
// A failed read marks the stream failed and keeps what was held; a chain never holds more than ten
// nodes; the copies then take a frame.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/ChainSound.h"
#include "Game/GameEntity/NumericDisplay.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Copies {
  ChainSound* chain = nullptr;
  NumericDisplay* display = nullptr;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool display = (data[0] & 1) != 0;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  static Copies c = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &ChainSound::s_class, &NumericDisplay::s_class})
      Rtti::RegisterClass(cd);
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Copies made;
    made.chain = static_cast<ChainSound*>(fuzz::MakeEntity(world, ChainSound::s_class, "fuzz_chain", true));
    made.display = static_cast<NumericDisplay*>(fuzz::MakeEntity(world, NumericDisplay::s_class, "fuzz_display", true));
    return made;
  }();
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  g_FrameTimer.gameDelta = 0.02f;
  if (display) {
    if (!c.display->ReadNetState(SnapshotContext(), delta)) Require(delta.failed);
    c.display->Think();
    return 0;
  }
  const u32 before = c.chain->GetNodeCount();
  if (!c.chain->ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed && c.chain->GetNodeCount() == before);
    return 0;
  }
  Require(c.chain->GetNodeCount() <= ChainSound::kMaxNodes);
  c.chain->Think();
  return 0;
}
