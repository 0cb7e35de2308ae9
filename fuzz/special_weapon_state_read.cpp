// The records of the special weapons, the spiral projectile, the practice-range meters and the damage
// display decoration over peer bytes, on clients' copies.
//
// Input: a selector byte (low four bits: 0 automatic gun, 1 rotary gun, 2 gravity gun, 3 laser gun,
// 4 sky-ray weapon, 5 sonic blaster, 6 spiral projectile, 7 damage meter, 8 its sensor, 9 high striker,
// 10 speed meter, 11 damage display decoration; others are skipped), then the delta framing (flags,
// baseline length, baseline, record). A read never runs past its stream; an accepted record leaves
// finite times and points and a spin state the gun knows.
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
#include "Game/CarParts/Decorations/ReactiveDecor.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/ContactDetector.h"
#include "Game/WorldEntities/DpsMeter.h"
#include "Game/GameEntity/HighStriker.h"
#include "Game/Projectile/ProjectileSpiral.h"
#include "Game/Weapons/AutoGun.h"
#include "Game/Weapons/GravityGun.h"
#include "Game/Weapons/LaserGun.h"
#include "Game/Weapons/MiniGun.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/SkyRayWeapon.h"
#include "Game/Modules/SonicBlaster.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
constexpr u32 kKinds = 12;
struct Copies {
  BaseEntity* e[kKinds] = {};
};

Copies& Make() {
  static Copies copies = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class, &Weapon::s_class,
                                &SingleShotWeapon::s_class, &Projectile::s_class, &DpsMeter::s_class,
                                &DpsMeterSensor::s_class, &HighStriker::s_class, &ContactDetector::s_class,
                                &SpeedMeter::s_class, &SonicBlaster::s_class})
      Rtti::RegisterClass(cd);
    RegisterWeaponFamilyClasses();
    RegisterReactiveDecorations();
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    const ClassDescriptor* classes[kKinds] = {
        &AutoGun::s_class,          &MiniGun::s_class,        &GravityGun::s_class,      &LaserGun::s_class,
        &SkyRayWeapon::s_class,     &SonicBlaster::s_class,   &ProjectileSpiral::s_class, &DpsMeter::s_class,
        &DpsMeterSensor::s_class,   &HighStriker::s_class,    &SpeedMeter::s_class,      &NumericDisplayDecor::s_class};
    Copies c;
    for (u32 i = 0; i < kKinds; ++i)
      c.e[i] = static_cast<BaseEntity*>(fuzz::MakeEntity(world, *classes[i], "fuzz_special", true));
    return c;
  }();
  return copies;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || (data[0] & 15) >= kKinds) return 0;
  const u32 which = data[0] & 15;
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
  if (which == 1) Require(static_cast<MiniGun*>(e)->SpinState() <= kSpinDown);
  if (which == 2) Require(std::isfinite(static_cast<GravityGun*>(e)->Logic().chargeEnd));
  if (which == 3) Require(static_cast<LaserGun*>(e)->BeamState() <= kBeamDischarging);
  if (which == 4) {
    const SkyRayWeapon* w = static_cast<const SkyRayWeapon*>(e);
    Require(w->AreaPoint().IsValid() && w->AimHitPoint().IsValid());
  }
  if (which == 5) Require(std::isfinite(static_cast<SonicBlaster*>(e)->ChargeEnd()));
  if (which == 6) {
    const SpiralPath& p = static_cast<ProjectileSpiral*>(e)->Path();
    Require(std::isfinite(p.launchTime) && p.launchPosition.IsValid() && p.launchVelocity.IsValid());
  }
  if (which == 7) Require(std::isfinite(static_cast<DpsMeter*>(e)->DamageEffectUntil()));
  return 0;
}
