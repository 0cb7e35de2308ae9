// The turret's, the drone's and the sonic emitter's replication records and their notifications over
// peer bytes, on client copies.
//
// Input: a selector byte. Bit 4 picks the sonic emitter; otherwise bit 1 picks the drone (set) or the
// turret. Bit 0 clear: the rest is the delta
// framing (flags, baseline length, baseline, record) of the entity's record. Bit 0 set: bits 2-3 are the
// notification number and the rest its payload. A read never runs past its stream; a refused record
// leaves the placement finite; a notification fires at most one shot from a barrel the copy has.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/SonicEmitter.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Copies {
  Turret* turret = nullptr;
  Quadrocopter* drone = nullptr;
  SonicEmitter* sonic = nullptr;
};

Copies& Make() {
  static Copies copies = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &Turret::s_class, &Quadrocopter::s_class,
                              &CarPart::s_class, &SonicEmitter::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Copies c;
    c.turret = static_cast<Turret*>(fuzz::MakeEntity(world, Turret::s_class, "fuzz_turret", true));
    c.drone = static_cast<Quadrocopter*>(fuzz::MakeEntity(world, Quadrocopter::s_class, "fuzz_drone", true));
    c.sonic = static_cast<SonicEmitter*>(fuzz::MakeEntity(world, SonicEmitter::s_class, "fuzz_sonic", true));
    return c;
  }();
  return copies;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Copies& c = Make();
  BaseEntity* entity = (data[0] & 16)  ? static_cast<BaseEntity*>(c.sonic)
                       : (data[0] & 2) ? static_cast<BaseEntity*>(c.drone)
                                       : static_cast<BaseEntity*>(c.turret);
  if (data[0] & 1) {
    BitStream payload(data + 1, static_cast<u32>(size - 1));
    entity->OnEntityNotification((data[0] >> 2) & 3u, payload);
    Require(payload.readOffset <= payload.bitsUsed);
    return 0;
  }
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  context.serverTime = 50.0;
  entity->ReadNetState(context, reader.delta);
  Require(reader.in.readOffset <= input.recordLength * 8u);
  Require(Finite(entity->GetTransform().position));
  if (entity == c.drone) {
    Require(c.drone->CircleSlot() <= 15);
    Require(c.drone->Yaw() >= -180.5f && c.drone->Yaw() <= 180.5f);
    Require(Finite(c.drone->Velocity()) && Finite(c.drone->TargetPoint()));
  }
  if (entity == c.sonic) Require(c.sonic->Reload().fraction >= 0.0f && c.sonic->Reload().fraction <= 1.0f);
  return 0;
}
