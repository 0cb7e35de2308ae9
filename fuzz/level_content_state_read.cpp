// What a client reads of the scripted level content: the plasma laser's replicated order, the flying
// mine's flight or hover state, and the mine's arrival notification.
//
// Input: a selector byte (its value modulo 3 picks the reader), then a flags byte (bit 0: read
// against a baseline), a 16-bit baseline length b, b baseline bytes and the record. A read leaves
// values the copy can run on: a laser in one of its five states with no negative pass counts, a mine
// at a place that is a number; the copies then take a frame.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/FlyingMine.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/PlasmaLaser.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Copies {
  PlasmaLaser* laser = nullptr;
  FlyingMine* mine = nullptr;
  PathObject* path = nullptr;
};

Copies& Get() {
  static Copies copies = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &PathObject::s_class,
                                &PlasmaLaser::s_class, &FlyingMine::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Copies c;
    c.laser = static_cast<PlasmaLaser*>(fuzz::MakeEntity(world, PlasmaLaser::s_class, "fuzz_laser", true));
    c.mine = static_cast<FlyingMine*>(fuzz::MakeEntity(world, FlyingMine::s_class, "fuzz_mine", true));
    c.path = static_cast<PathObject*>(fuzz::MakeEntity(world, PathObject::s_class, "fuzz_path", false));
    return c;
  }();
  return copies;
}

// Every network id names the one path: whatever the record names, the laser finds something to sweep.
EngineEntity* FindPath(void* context, u32) { return static_cast<EngineEntity*>(context); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 3;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  Copies& c = Get();
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  SnapshotContext context;
  context.serverTime = 50.0;
  context.lookup.find = &FindPath;
  context.lookup.context = c.path;
  g_FrameTimer.gameTime = 60.0;
  g_FrameTimer.gameDelta = 1.0f / 30.0f;

  switch (selector) {
    case 0:
      if (!c.laser->ReadNetState(context, delta)) Require(delta.failed);
      Require(c.laser->GetState() >= PlasmaLaser::kDisabled && c.laser->GetState() <= PlasmaLaser::kDisabling);
      Require(c.laser->Passes() >= 0 && c.laser->PassesDone() >= 0);
      c.laser->Think();
      Require(IsFinite(c.laser->AimPitch()) || c.laser->GetState() == PlasmaLaser::kDisabled);
      break;
    case 1:
      if (!c.mine->ReadNetState(context, delta)) Require(delta.failed);
      Require(IsFinite(c.mine->GetTransform().position));
      Require(!c.mine->IsFlying() || (IsFinite(c.mine->FlightDuration()) && std::isfinite(c.mine->ArrivalTime())));
      c.mine->Think();
      Require(IsFinite(c.mine->GetTransform().position));
      break;
    default: {
      BitStream payload(input.record, input.recordLength);
      c.mine->OnEntityNotification(data[1], payload);
      break;
    }
  }
  return 0;
}
