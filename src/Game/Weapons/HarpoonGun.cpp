/*
 * Keeps references to a launched harpoon and the rope it leaves, and turns them into trigger,
 * cooldown and damage behaviour. A launch stores the harpoon and drops the old rope, and a
 * reported hit stores the new rope. After that a press only sets a release request, which Think
 * carries out before it checks whether the rope still resolves. Rope entities are handled through
 * WeaponServices hooks, each tested before use. Release and attach run on the authority alone;
 * replicas take the attached flag and both references from ReadNetState.
 */
#include "Game/Weapons/HarpoonGun.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponNetState.h"

DURN_RTTI_CLASS_RECYCLED(HarpoonGun, SingleShotWeapon, "HarpoonGun");

namespace {
// An AI's harpoon lets go of a friend, the world or a static body this long after hooking it.
constexpr f64 kAiReleaseDelay = 2.0;
// Bits 6 and 12 of the flags kept by the rope are carried over into two damage flags when a
// time-out deals damage.
constexpr u32 kKeptFlagBit6 = 1u << 6, kKeptFlagBit12 = 1u << 12;
constexpr u32 kDamageFromBit6 = 0x40000u, kDamageFromBit12 = 0x800000u;

// Anything that cannot be compared (a null, no relationship table, not a BaseEntity) counts as not
// friends.
bool Friends(const EngineEntity* a, const EngineEntity* b) {
  const RelationshipTable* rel = RelationshipTable::Get();
  return a && b && rel && a->IsA(BaseEntity::s_class) && b->IsA(BaseEntity::s_class) &&
         rel->AreGroupsFriends(static_cast<const BaseEntity*>(a)->RelationshipGroup(),
                               static_cast<const BaseEntity*>(b)->RelationshipGroup());
}
// The wire holds index + 1, so 8 gives index 7 and 0, sent for none, gives -1. The level serial is
// not sent; this machine's own is filled in.
Game::EntityReference FromWire(u32 v) {
  Game::EntityReference r;
  r.kind = 0;
  r.levelSerial = GameRpcManager::LevelSerial();
  r.index = static_cast<i32>(v - 1u);
  return r;
}
}  // namespace

HarpoonGun::HarpoonGun() { SetClass(&s_class); }

EngineEntity* HarpoonGun::GetRope() const { return Game::ResolveEntityReference(m_rope); }
EngineEntity* HarpoonGun::GetHarpoon() const { return Game::ResolveEntityReference(m_harpoon); }

// Think holds the cooldown full while a rope or harpoon is out, so that state is left out here.
bool HarpoonGun::IsFireBlockedByCooldown() const { return IsCoolingDown() && !m_ropeAttached && !GetHarpoon(); }

// Clears the flag but keeps m_rope; Think sets the flag again from whether the reference still
// resolves.
void HarpoonGun::ReleaseRope(bool a, bool b) {
  CORE_CHECK(!IsReplica());
  if (EngineEntity* rope = GetRope())
    if (GetWeaponServices().releaseRope) GetWeaponServices().releaseRope(*rope, a, b);
  m_ropeAttached = false;
}

void HarpoonGun::AttachRope(EngineEntity* rope) {
  CORE_CHECK(!IsReplica() && rope);
  // Must come before m_rope is overwritten, or the old rope could no longer be reached for
  // release.
  ReleaseRope(false, false);
  m_rope = Game::MakeEntityReference(rope);
  m_ropeAttached = true;
  ++ShotActionTally().ropes;
  if (!IsAiDriven()) return;
  EngineEntity* held = nullptr;
  Vec3 hook;
  f64 expiry = 0.0;
  bool anchored = false;
  u32 kept = 0;
  const WeaponServices& s = GetWeaponServices();
  if (!s.ropeState || !s.ropeState(*rope, &held, &hook, &expiry, &anchored, &kept)) return;
  // Hooked at game time 10, a friend or an anchored rope is let go from 12 on, by AiFireStep.
  if ((held && Friends(OwnerCar(), held)) || anchored) m_releaseTime = g_FrameTimer.gameTime + kAiReleaseDelay;
}

void HarpoonGun::OnHarpoonLaunched(EngineEntity* harpoon) {
  if (!IsReplica()) ReleaseRope(false, false);
  m_harpoon = Game::MakeEntityReference(harpoon);
}

void HarpoonGun::OnProjectilesLaunched(const WeaponShotRecord& shot) {
  // A shot without a usable first projectile still reports null, so the previous rope is released
  // all the same.
  EngineEntity* harpoon =
      shot.count > 0 && shot.projectiles[0].networkId >= 0
          ? EntityList::GetByNetworkId(static_cast<u32>(shot.projectiles[0].networkId))
          : nullptr;
  OnHarpoonLaunched(harpoon);
}

void HarpoonGun::OnRopeTimedOut(EngineEntity& rope) {
  if (GetRope() != &rope || !(m_params.ropeDetachDamage > 0.0f)) return;
  EngineEntity* held = nullptr;
  Vec3 hook;
  f64 expiry = 0.0;
  bool anchored = false;
  u32 kept = 0;
  const WeaponServices& s = GetWeaponServices();
  if (!s.ropeState || !s.ropeState(rope, &held, &hook, &expiry, &anchored, &kept)) return;
  // Damage needs a set expiry that has passed and a held entity that is no friend; a rope that
  // ended early deals none.
  if (expiry <= 0.0 || g_FrameTimer.gameTime < expiry || !held || Friends(this, held)) return;
  Car* car = OwnerCar();
  f32 amount = m_params.ropeDetachDamage;
  const Car* heldCar = GetOwnerCar(held);
  // The factors multiply: 50 with a coefficient of 0.5 and a car factor of 1.2 gives 30.
  if (heldCar && heldCar->m_carClass == 1) amount *= m_params.leviathanDamageCoef;
  if (car && s.carDamageFactor) amount *= s.carDamageFactor(*car, m_params.directDamageType);
  u32 flags = m_params.directDamageType;
  if (kept & kKeptFlagBit6) flags |= kDamageFromBit6;
  if (kept & kKeptFlagBit12) flags |= kDamageFromBit12;
  DamageInfo request(this, car ? static_cast<EngineEntity*>(car) : this, amount, flags);
  request.position = hook;
  request.source = DamageSource{};
  HealthComponent::ApplyDamageToEntity(held, request);
  ++ShotActionTally().ropeTimeouts;
}

bool HarpoonGun::OnTriggerPressed() {
  if (!OwnerCar() || IsAiDriven()) return false;
  if (m_ropeAttached) {
    m_releaseRequested = true;
    return true;
  }
  // Every charge kind takes the request here (the family's press leaves the charged ones out).
  if (GetFireBlockReasons() == 0) {
    m_fireRequested = true;
    return true;
  }
  TouchLastNotifiedTime();
  return false;
}

void HarpoonGun::AiFireStep() {
  SingleShotWeapon::AiFireStep();
  if (IsReplica()) return;
  // Zero means no release is pending. The request takes the same path through Think as a player's
  // press.
  if (m_releaseTime != 0.0 && m_ropeAttached && g_FrameTimer.gameTime >= m_releaseTime) {
    m_releaseRequested = true;
    m_releaseTime = 0.0;
  }
}

void HarpoonGun::Think() {
  if (m_ropeAttached || GetHarpoon()) m_cooldown.fraction = 1.0f;  // held full while a rope or a harpoon is out
  if (!IsReplica()) {
    // During a burst the request stays set and is served by a later think.
    if (m_releaseRequested && !IsBursting()) {
      ReleaseRope(false, true);
      m_releaseRequested = false;
    }
    m_ropeAttached = GetRope() != nullptr;
  }
  SingleShotWeapon::Think();
}

void HarpoonGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  SingleShotWeapon::WriteNetState(context, stream);
  stream.WriteBool(m_ropeAttached);
  const EngineEntity* rope = GetRope();
  const EngineEntity* harpoon = GetHarpoon();
  stream.WriteVarUInt32(rope && rope->NetworkId() != kNoNetworkId ? rope->NetworkId() + 1 : 0);
  stream.WriteVarUInt32(harpoon && harpoon->NetworkId() != kNoNetworkId ? harpoon->NetworkId() + 1 : 0);
}

bool HarpoonGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // The order mirrors WriteNetState. The gun's own members change only after all three values
  // passed the check.
  if (!SingleShotWeapon::ReadNetState(context, stream)) return false;
  const bool attached = stream.ReadBool();
  const u32 rope = stream.ReadVarUInt32(), harpoon = stream.ReadVarUInt32();
  // An id + 1 past the signed range names nothing a reference holds.
  if (stream.failed || rope > 0x80000000u || harpoon > 0x80000000u) {
    stream.failed = true;
    return false;
  }
  m_ropeAttached = attached;
  m_rope = FromWire(rope);
  m_harpoon = FromWire(harpoon);
  return true;
}

void HarpoonGun::OnDestroyed(const DamageInfo& killingDamage) {
  // No rope is released while the world's container is being cleared.
  if (!IsReplica() && !(World() && World()->Container().IsClearing())) ReleaseRope(true, false);
  SingleShotWeapon::OnDestroyed(killingDamage);
}
