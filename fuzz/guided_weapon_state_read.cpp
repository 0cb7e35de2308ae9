// The records of the guided, continuous and self-aiming weapons and of their missiles over peer
// bytes, on clients' copies without a car.
//
// Input: a selector byte (low three bits: 0 chaotic missile, 1 cruise missile, 2 homing launcher,
// 3 smart machine gun, 4 lightning gun; others are skipped), then the delta framing (flags, baseline
// length, baseline, record). A read never runs past its stream; an accepted missile record leaves a
// finite placement, speed and rates; an accepted lightning record holds at most 255 hits with finite
// points.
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
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/ChaoticMissile.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Weapons/LightningGun.h"
#include "Game/Weapons/SmartMachineGun.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Copies {
  BaseEntity* e[5] = {};
};

Copies& Make() {
  static Copies copies = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class, &Weapon::s_class,
                                &SingleShotWeapon::s_class, &Projectile::s_class})
      Rtti::RegisterClass(cd);
    RegisterWeaponFamilyClasses();
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Copies c;
    c.e[0] = static_cast<BaseEntity*>(fuzz::MakeEntity(world, ChaoticMissile::s_class, "fuzz_chaotic", true));
    c.e[1] = static_cast<BaseEntity*>(fuzz::MakeEntity(world, CruiseMissile::s_class, "fuzz_cruise", true));
    c.e[2] = static_cast<BaseEntity*>(fuzz::MakeEntity(world, HomingMissileLauncher::s_class, "fuzz_launcher", true));
    c.e[3] = static_cast<BaseEntity*>(fuzz::MakeEntity(world, SmartMachineGun::s_class, "fuzz_smart", true));
    c.e[4] = static_cast<BaseEntity*>(fuzz::MakeEntity(world, LightningGun::s_class, "fuzz_lightning", true));
    return c;
  }();
  return copies;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || (data[0] & 7) > 4) return 0;
  const u32 which = data[0] & 7;
  BaseEntity* e = Make().e[which];
  if (!e) return 0;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  context.serverTime = 50.0;
  const bool ok = e->ReadNetState(context, reader.delta) && !reader.delta.failed;
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) return 0;
  if (which <= 1) {
    const Projectile* p = static_cast<const Projectile*>(e);
    Require(p->GetTransform().position.IsValid() && std::isfinite(p->params.projectile_speed));
  }
  if (which == 1) Require(std::isfinite(static_cast<CruiseMissile*>(e)->yawRate));
  if (which == 4) {
    const LightningGun* g = static_cast<const LightningGun*>(e);
    Require(g->Hits().Size() <= LightningGun::kMaxHits);
    for (const LightningHit& h : g->Hits()) Require(h.point.IsValid());
  }
  return 0;
}
