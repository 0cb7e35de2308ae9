// A leviathan core's replicated record over peer bytes, on a client's copy: the car part's record of
// the channel, then on channel 0 the cooler ratio and the health state.
//
// Input: a selector byte (bit 0: channel 0 or 1), then the delta framing (flags, baseline length,
// baseline, record). A read never runs past its stream, and a refused read leaves the ratio the effect
// shows as it was.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/CarParts/Leviathan/LeviathanCore.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
LeviathanCore* Make() {
  static LeviathanCore* core = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class, &LeviathanCore::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    auto* c = static_cast<LeviathanCore*>(fuzz::MakeEntity(world, LeviathanCore::s_class, "fuzz_core", true));
    c->m_networkId = 2;
    return c;
  }();
  return core;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  LeviathanCore* core = Make();
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  context.channel = data[0] & 1;
  const f32 before = core->CoolerRatio();
  const bool ok = core->ReadNetState(context, reader.delta) && !reader.delta.failed;
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) {
    const f32 after = core->CoolerRatio();
    Require(after == before || (after != after && before != before));
  }
  return 0;
}
