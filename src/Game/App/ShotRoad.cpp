// The shot road's joins (see ShotRoad.h).
//
// [SECTION] launcher blocks
// [SECTION] launch frames
// [SECTION] weapon calls
// [SECTION] projectile reports
// [SECTION] install
//
// Every pellet takes the weapon's shot modifiers (its perk, its shot terms, the speed and range
// factors); a ball-lightning shot anchors its ball and fills its merge payload. Not joined yet: the
// car's own factors and buffs (its motion in the pattern's scale among them) and the family
// extensions of the launch. Pellets leave along their fixed pattern at the weapon's pattern scale,
// else scattered in the spread cone about the barrel's aim.
#include "Game/App/ShotRoad.h"

#include <cmath>
#include <memory>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/HealthComponent.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Game/Weapons/ChaoticMissile.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/App/WorldEntityServices.h"
#include "Engine/Renderer/TimedDebugShapes.h"
#include "Game/CarParts/Hooks/ItemSubtypes.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarPart.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/AimCorrection.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/PhysicMine.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Projectile/BallisticPath.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/ItemModifierDefs.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Projectile/ProjectileSpiral.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Projectile/WeaponSpread.h"

namespace shotroad {
// [SECTION] launcher blocks

struct CachedBlock {
  const EntityDef* def = nullptr;
  u32 index = 0;
  std::unique_ptr<ProjectileParams> block;  // null: no such description
};
Vector<CachedBlock> s_blocks;
// The blocks of a weapon on a car: its definition's descriptions computed with what the car carries.
struct CarBlock {
  EntityHandle weapon = kNoEntityHandle;
  u32 index = 0;
  std::unique_ptr<ProjectileParams> block;
};
Vector<CarBlock> s_carBlocks;
// The blocks of weapons that went, for the next car's weapons: every respawn computes its car's again.
Vector<std::unique_ptr<ProjectileParams>> s_spareCarBlocks;
// The blocks made so far (on weapons and spare): at least the most players times the most
// descriptions a car has carried, so that a respawn finds its blocks among the spares.
u32 s_blockRoom = 0;
// The projectile values of the perks asked for so far, by interned name (absent: not in the table).
struct HeldPerk {
  u32 name = 0;
  bool found = false;
  PerkParams params;
};
Vector<std::unique_ptr<HeldPerk>> s_perks;
// The item definitions asked for so far: an item names the entity definition it is built from, whose
// "perk", "power_require" and weapon and cabin keys the blocks read.
struct HeldItem {
  u32 name = 0;
  bool found = false;
  KepItemDef def;
  WeaponDefComponent weapon;
  CabinDefComponent cabin;
};
Vector<std::unique_ptr<HeldItem>> s_items;
// The projectile keys of the car heroes asked for so far, by interned hero name.
constexpr const char* kHeroKeys[] = {"projectile_speed_mul", "projectile_area_size_mul", "calcination_inc_mul",
                                     "blast_calcination_inc_mul", "burning_area_calcination_inc_mul"};
constexpr u32 kHeroKeyCount = sizeof(kHeroKeys) / sizeof(kHeroKeys[0]);
struct HeldHero {
  u32 name = 0;
  CarHeroModifier modifiers[kHeroKeyCount];
  Vector<i32> prohibited[kHeroKeyCount];
  CarHeroModifierSet set;
};
Vector<std::unique_ptr<HeldHero>> s_heroes;

const char* DefName(const EntityDef& def) { return NameTable::GetText(def.nameId); }

// [SECTION] launch frames

Quat LookAlong(const Vec3& forward) { return Quat::FromMatrix(Matrix4::FromDirection(forward)).Normalized(); }

// The barrel's launch frame: the weapon's frame of its fire bone, raised about its right axis by the
// description's launch angle.
Transform BarrelFrame(const Weapon& w, u32 fireBone, f32 launchAngleDeg) {
  Transform t = w.GetFireBoneTransform(fireBone);
  if (launchAngleDeg > 0.0f)
    t.rotation = (t.rotation * Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), launchAngleDeg * 0.017453292f)).Normalized();
  return t;
}

constexpr f32 kPelletSigma = 0.3f;  // the pellets' Gaussian deviation within the spread cone

// A spread scale key of the definition (1 when missing or not finite).
f32 DefScale(const ScriptTable* d, const char* key) {
  f32 v = 1.0f;
  if (!d || !d->IsTable() || !d->GetFloat(key, v) || !std::isfinite(v)) return 1.0f;
  return v;
}

// The description a shot of `w` fires: "special_shot_projectile" for a special shot when named, else
// the block's own projectile.
const EntityDef* ShotDef(const Weapon& w, const ProjectileParams& block, u8 flags) {
  const ScriptTable* d = w.Def() ? w.Def()->scriptTable : nullptr;
  const char* special = nullptr;
  EntityDefTable* defs = EntityDefTable::Get();
  if ((flags & 2) && d && d->IsTable() && d->GetString("special_shot_projectile", special) && special && *special &&
      defs)
    if (const EntityDef* s = defs->Find(NameTable::Intern(StringView(special)))) return s;
  return block.projectile_def;
}

// The block of the weapon's description `index`, the main one when there is no such description.
// A mortar's main shell flies undamped: its weapon's range model is a plain parabola. The definition's
// block reports a damping it had; a car's copy of it is held the same way.
void HoldArtilleryUndamped(const EntityDef& weaponDef, u32 index, ProjectileParams& block, bool report) {
  if (index != 0 || weaponDef.classRecord != &ArtilleryWeapon::s_class || block.projectile_damping == 0.0f) return;
  if (report) CORE_LOG(LOG_ERROR, "%s: 'projectile_damping' for ArtilleryWeapon should be zero.", DefName(weaponDef));
  block.projectile_damping = 0.0f;
}

const ProjectileParams* BlockOf(const Weapon& w, u32 index) {
  if (!w.Def()) return nullptr;
  const ProjectileParams* block = WeaponProjectileBlock(w, index);
  return block ? block : WeaponProjectileBlock(w, 0);
}

EntityHandle OwnerHandleOf(Weapon& w) {
  Car* car = GetOwnerCar(&w);
  return car ? car->Handle() : w.Handle();
}

// Whether the shot's projectile class takes the shot's random factor (the spiral's deviations).
bool UsesPelletSeed(const EntityDef* def) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (c == &ChaoticMissile::s_class) return true;
  return false;
}

bool UsesShotRandomFactor(const EntityDef* def) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (c == &ProjectileSpiral::s_class) return true;
  return false;
}

ShotModifiers BaseShot(Weapon& w) {
  ShotModifiers shot;
  shot.weaponHandle = w.Handle();
  shot.perk = w.Perk();
  return shot;
}

// The values a ball lightning carries for a merge, in their payload order: the description's 13 and
// the shot's 20 (what the merged projectile takes back from their means).
f32* DescriptionValue(ProjectileParams& b, u32 i) {
  f32* const v[BallLightningPayload::kDescriptionValues] = {
      &b.damage,        &b.blast_damage,    &b.blast_radius,    &b.projectile_speed,      &b.projectile_ttl,
      &b.hit_impulse,   &b.blast_impulse,   &b.max_range,       &b.optimal_range,         &b.calcination_inc,
      &b.blast_calcination_inc, &b.min_damage, &b.min_blast_damage};
  return v[i];
}
f32* ShotValue(ShotModifiers& m, u32 i) {
  f32* const v[BallLightningPayload::kShotValues] = {
      &m.speedFactor,          &m.rangeFactor,           &m.damageFactor,           &m.spellFactor,
      &m.blastDamageFactor,    &m.periodicFactor,        &m.blastRadiusFactor,      &m.deployBlastRadiusFactor,
      &m.blastImpulseFactor,   &m.cumulativeRadiusFactor, &m.cumulativeDepthFactor, &m.hitImpulseFactor,
      &m.collisionDamageFactor, &m.spreadingFireAreaFactor, &m.burningAreaFactor,   &m.spreadingFrostAreaFactor,
      &m.frostAreaFactor,      &m.shotCoefFactor,        &m.calcinationAdd,         &m.penetrationDepth};
  return v[i];
}

// The ball's payload: the ball description's projectile and values, and the shot terms built for it
// as a shot of its own (shot 0 of a burst of 1, pellet 1 of 1).
void FillBallPayload(const Weapon& w, const ProjectileParams& ball, u8 flags, BallLightningPayload& out) {
  out.projectileDef = ball.projectile_def ? ball.projectile_def->nameId : 0;
  ProjectileParams copy = ball;
  for (u32 i = 0; i < BallLightningPayload::kDescriptionValues; ++i) out.description[i] = *DescriptionValue(copy, i);
  ShotModifiers m;
  m.weaponHandle = w.Handle();
  m.perk = w.Perk();
  w.BuildShotModifiers(m, flags, 0, 1, &ball);
  for (u32 i = 0; i < BallLightningPayload::kShotValues; ++i) out.shot[i] = *ShotValue(m, i);
}

// [SECTION] weapon calls

u32 LaunchProjectiles(Weapon& w, u32 pellets, WeaponShotRecord& shot) {
  if (!w.Def()) return 0;
  const ProjectileParams* block = BlockOf(w, shot.projectileIndex);
  const EntityDef* def = block ? ShotDef(w, *block, shot.flags) : nullptr;
  if (!def) return 0;
  ShotModifiers mods = BaseShot(w);
  const EntityHandle owner = OwnerHandleOf(w);
  const i32 burst = shot.burstSize > 0 ? shot.burstSize : 1;
  // A projectile whose path takes the shot's random factor gets a fresh one for every shot (drawn
  // only for those, so other shots leave the shared generator's order alone).
  if (!w.IsReplica() && UsesShotRandomFactor(def)) w.SetShotRandomFactor(SharedRandom::NextSigned());
  mods.randomFactor = w.ShotRandomFactor();
  if (w.IsReplica()) {
    // The copies are the shot's pellets barrel by barrel, in the server's order.
    mods.pelletCount = w.Params().pelletCount > 0 ? w.Params().pelletCount : 1u;
    // The server's list: copies under its ids at its quantised transforms; an id already in use
    // (a forged or repeated record) is refused.
    for (u32 i = 0; i < shot.count && i < kWeaponMaxShotProjectiles; ++i) {
      const WeaponShotProjectile& r = shot.projectiles[i];
      if (r.networkId < 0 || EntityList::GetByNetworkId(static_cast<u32>(r.networkId))) continue;
      Transform at;
      at.Set(r.position, r.rotation.Normalized(), Vec3(1.0f, 1.0f, 1.0f));
      mods.pelletIndex = i % mods.pelletCount;
      w.SetLastProjectile(Projectile::SpawnFromLauncher(def, *block, mods, &w, owner, 0, at,
                                                        static_cast<u32>(r.networkId), shot.shotIndex, burst, 0));
    }
    return shot.count;
  }
  if (!GetOwnerCar(&w)) return 0;
  const u32 boneCount = w.FireBones().Size();
  const bool allBones = shot.fireBone == 8 && boneCount > 0;
  const u32 firstBone = allBones ? 0 : shot.fireBone, lastBone = allBones ? boneCount : shot.fireBone + 1u;
  const ScriptTable* d = w.Def()->scriptTable;
  const f32 spreadX = DefScale(d, "spread_scale_x"), spreadY = DefScale(d, "spread_scale_y");
  // The fire is one shot for all its pellets: damage is told to it and the shooter's statistics count it.
  // A ball-lightning shot lives as long as its ball too.
  const ProjectileParams* ball =
      w.BallLightningIndex() >= 0 ? WeaponProjectileBlock(w, static_cast<u32>(w.BallLightningIndex())) : nullptr;
  f32 life = w.ShotLifetime(burst, block->projectile_ttl);
  if (ball && ball->projectile_ttl > 0.0f) life += ball->projectile_ttl;
  const i32 shotId = static_cast<i32>(WeaponShotTracker::RegisterShot(&w, life));
  Projectile* launched[2] = {nullptr, nullptr};
  u32 n = 0;
  // All barrels at once, codirected: one aimed frame, spread once, sends one pellet from every barrel.
  const bool codirected = allBones && w.Params().launchCodirected;
  Transform shared = w.GetAimedFireTransform();
  if (codirected && w.GetSpread() > 0.0f)
    shared = SampleSpreadCone(shared, w.GetSpread() * 0.017453292f, kPelletSigma, spreadX, spreadY);
  const u32 perBarrel = codirected ? 1u : (pellets > 0 ? pellets : 1u);
  mods.pelletCount = codirected ? 1u : perBarrel * (allBones ? boneCount : 1u);
  const f32 patternScale = w.FiringPelletScale();
  // Drawn only for the projectiles that take a seed, so other shots leave the generator's order alone.
  const bool seeded = UsesPelletSeed(def);
  for (u32 b = firstBone; b < lastBone; ++b) {
    const Transform base = BarrelFrame(w, b, block->projectile_launch_angle);
    for (u32 i = 0; i < perBarrel && n < kWeaponMaxShotProjectiles; ++i) {
      Transform at = base;
      if (codirected) {
        // The barrel's place, the shared direction (with the description's launch angle on it).
        at.rotation = block->projectile_launch_angle > 0.0f
                          ? (shared.rotation * Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f),
                                                                   block->projectile_launch_angle * 0.017453292f))
                                .Normalized()
                          : shared.rotation;
      } else if (i < w.PelletSpread().pellets.Size()) {
        const Vec3 d = w.PelletSpread().GetShotDirection(i, base.rotation, patternScale);
        if (d.Length() > 0.5f) at.rotation = LookAlong(d);
      } else if (w.GetSpread() > 0.0f) {
        at = SampleSpreadCone(base, w.GetSpread() * 0.017453292f, kPelletSigma, spreadX, spreadY);
      }
      // Each pellet's modifiers are built afresh: the perk's counters move after every launch.
      ShotModifiers pellet = mods;
      pellet.pelletIndex = i;
      if (seeded) pellet.randomSeed = SharedRandom::Step();
      w.BuildShotModifiers(pellet, shot.flags, shot.shotIndex, burst, block);
      WeaponShotProjectile& r = shot.projectiles[n++];
      r.networkId = -1;
      r.position = at.position;
      r.rotation = at.rotation;
      r.scale = at.scale;
      Projectile* p =
          Projectile::SpawnFromLauncher(def, *block, pellet, &w, owner, shotId, at, kNoNetworkId, shot.shotIndex, burst, 0);
      w.PerkAfterLaunch();
      if (p && p->NetworkId() != kNoNetworkId) r.networkId = static_cast<i32>(p->NetworkId());
      if (n <= 2) launched[n - 1] = p;
      w.SetLastProjectile(p);
    }
  }
  // A ball lightning: the first of exactly two projectiles is the ball, the second its anchor; the
  // ball carries its description and shot terms for a merge and flies toward the aim point.
  if (ball && n == 2 && launched[0])
    if (BallLightningComponent* c = BallLightningComponent::GetOrAdd(launched[0])) {
      c->anchor = launched[1] && !launched[1]->IsRemoved() ? Game::MakeEntityReference(launched[1])
                                                             : Game::kNoEntityReference;
      const Vec3 to = w.GetAimPoint() - w.GetTransform().position;
      const f32 len = to.Length();
      if (to.IsValid() && len > 1e-4f) c->direction = to * (1.0f / len);
      c->shooterValue = shotId;
      FillBallPayload(w, *ball, shot.flags, c->payload);
    }
  return n;
}

// The blast of the weapon's shot projectile at its first barrel, owned by its car.
void DetonateAtWeapon(Weapon& w, f32 damageMul, f32 impulseMul) {
  if (w.IsReplica() || !w.Def()) return;
  const ProjectileParams* block = BlockOf(w, w.LastShot().projectileIndex);
  if (!block) return;
  Vec3 at = w.GetTransform().position, forward = w.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  if (!w.FireBones().Empty() && w.FireBones()[0].bone >= 0 && w.m_renderModel) {
    const Matrix4 m = w.BoneWorldMatrix(w.FireBones()[0].bone);
    at = m.Translation();
    forward = m.TransformVector(Vec3(0.0f, 0.0f, -1.0f));
  }
  BlastDamageParams blast(&w, at, block->blast_radius, block->blast_damage * damageMul,
                          block->blast_impulse_to_breakable * impulseMul);
  blast.type = block->blast_type;
  blast.direction = forward;
  blast.shrapnelCount = ClampShrapnelCount(block->blast_shrapnel_count, DefName(*w.Def()));
  blast.originOffset = block->blast_origin_offset;
  blast.falloffDistance = block->blast_coef_falloff_distance;
  blast.coefAtMaxDist = block->blast_coef_at_max_dist;
  blast.ownerVulnerability = block->blast_owner_vulnerability;
  blast.calcinationIncrement = block->blast_calcination_inc;
  blast.owner = blast.creditedSource = OwnerHandleOf(w);
  blast.weaponHandle = w.Handle();
  blast.damageType = static_cast<u32>(block->damage_type_blast) | block->damage_flags;
  blast.shrapnelDistance = block->blast_shrapnel_dist;
  blast.shrapnelDistanceCoef = block->blast_shrapnel_dist_coef;
  blast.cumulativeRadius = block->cumulative_blast_radius;
  blast.cumulativeDepth = block->cumulative_blast_depth;
  blast.cumulativeInitialReduceCoef = block->cumulative_blast_initial_reduce_coef;
  blast.cumulativeReduceAddModifier = block->cumulative_blast_reduce_add_modifier;
  // The detonation effect with the definition's blast impulse comes with the blast presentation.
  Projectile::DoBlastDamage(blast);
}

// A stopped projectile reports nothing more and ends without a blast.
void StopProjectile(EngineEntity& e) {
  Projectile* p = AsProjectile(&e);
  if (!p || p->IsReplica() || p->IsRemoved()) return;
  p->weaponHandle = kNoEntityHandle;
  p->Remove();
}

// The world's vertical gravity (negative downward).
f32 VerticalGravity() {
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  const PhysicsWorld* physics = bodies && bodies->World() ? bodies->World() : GameLogic::LevelPhysics();
  return physics ? physics->Gravity().y() : -9.81f;
}

bool ProjectileBallistics(Weapon& w, f32* speed, f32* verticalGravity) {
  const ProjectileParams* block = BlockOf(w, 0);
  if (!block || !block->projectile_def) return false;
  *speed = block->projectile_speed;
  *verticalGravity = VerticalGravity() * block->gravity_multiplyer;
  return true;
}

bool ArtilleryLaunch(Weapon& w, Vec3* position, Vec3* velocity, f32* pitchDeg, Vec3* gravity) {
  // The sight predicts the shot the weapon would fire now.
  const ProjectileParams* block = BlockOf(w, w.GetCurrentProjectile());
  if (!block || !block->projectile_def) return false;
  const Transform t = BarrelFrame(w, 0, block->projectile_launch_angle);
  const Vec3 forward = t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  Vec3 v = forward * block->projectile_speed;
  if (block->projectile_apply_launch_speed)
    if (Car* car = GetOwnerCar(&w)) v = v + car->GetPointVelocity(t.position);
  if (!t.position.IsValid() || !v.IsValid()) return false;
  *position = t.position;
  *velocity = v;
  *pitchDeg = std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * 57.29578f;
  *gravity = Vec3(0.0f, VerticalGravity() * block->gravity_multiplyer, 0.0f, 0.0f);
  return true;
}

// The sight's prediction: the ballistic path of the weapon's current projectile with its car left
// out, for at most the projectile's life; the further answer is the height of the path's apex.
bool PredictTrajectory(Weapon& w, const Vec3& position, const Vec3& velocity, const Vec3& /*gravity*/, Vec3* impact,
                       Vec3* normal, f32* flightTime, f32* extra) {
  const ProjectileParams* block = BlockOf(w, w.LastShot().projectileIndex);
  if (!block || !block->projectile_def) return false;
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  PhysicsWorld* physics = bodies && bodies->World() ? bodies->World() : GameLogic::LevelPhysics();
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  EngineEntity* car = GetOwnerCar(&w);
  BallisticPathHit hit;
  const bool found = TraceBallisticPath(position, velocity, block->gravity_multiplyer, block->projectile_ttl, queries,
                                        car ? car : static_cast<EngineEntity*>(&w), w.m_layerMask, hit);
  *impact = hit.position;
  *normal = hit.normal;
  *flightTime = hit.time;
  *extra = hit.apex.y;
  return found;
}

// The merged ball: the weapon's ball block with the two balls' mean description values, under their
// mean shot terms (a ball without a payload, or whose weapon is gone, keeps its own launched values).
EngineEntity* SpawnMergedProjectile(EngineEntity& ball, const BallLightningPayload& payload, u32 ownerHandle,
                                    i32 /*shooterValue*/, const Transform& at, u32 networkId) {
  Projectile* source = AsProjectile(&ball);
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = payload.projectileDef && defs ? defs->Find(payload.projectileDef) : nullptr;
  if (!source || !def) return nullptr;
  if (networkId != kNoNetworkId && EntityList::GetByNetworkId(networkId)) return nullptr;
  ShotModifiers shot;
  shot.weaponHandle = source->weaponHandle;
  ProjectileParams block = source->params;
  const BallLightningComponent* own = BallLightningComponentType::Get(&ball);
  Weapon* weapon = AsWeapon(EntityIdTable::Get(source->weaponHandle));
  const ProjectileParams* ballBlock =
      weapon && weapon->Def() && weapon->BallLightningIndex() >= 0
          ? WeaponProjectileBlock(*weapon, static_cast<u32>(weapon->BallLightningIndex()))
          : nullptr;
  // The mean values go onto the weapon's own ball block, so no shot term applies twice.
  if (own && own->payload.projectileDef != 0 && ballBlock) {
    block = *ballBlock;
    for (u32 i = 0; i < BallLightningPayload::kDescriptionValues; ++i)
      if (std::isfinite(payload.description[i])) *DescriptionValue(block, i) = payload.description[i];
    for (u32 i = 0; i < BallLightningPayload::kShotValues; ++i)
      if (std::isfinite(payload.shot[i])) *ShotValue(shot, i) = payload.shot[i];
  }
  return Projectile::SpawnFromLauncher(def, block, shot, &ball, ownerHandle, source->shotTag, at, networkId, 0, 1, 0);
}

// [SECTION] projectile reports

void WeaponHit(EngineEntity& weapon, EngineEntity* target, EngineEntity* projectile, f32 distance, u8 flag,
               EntityHandle overrideEntity, f32 overrideDistance, i32 feedback) {
  if (Weapon* w = AsWeapon(&weapon))
    w->HandleProjectileHit(target, projectile, distance, flag, static_cast<i32>(overrideEntity), overrideDistance,
                           feedback);
}
void WeaponMiss(EngineEntity& weapon, u8 flag, EngineEntity* projectile) {
  if (Weapon* w = AsWeapon(&weapon)) w->HandleProjectileMiss(flag, projectile);
}
void WeaponProjectileHit(EngineEntity& weapon) {
  if (Weapon* w = AsWeapon(&weapon)) w->OnDeployedProjectileGone();
}
void WeaponBlast(EngineEntity& weapon, bool hostile, f32 shotDistance, bool perkFlagA, bool perkFlagB) {
  if (Weapon* w = AsWeapon(&weapon)) w->HandleBlastHit(hostile, shotDistance, perkFlagA, perkFlagB);
}
// Mines and missiles shot down score for their interceptor in the battle rules of the authority.
void ShotDown(Projectile& projectile, const DamageInfo& damage) {
  if (!projectile.IsA(PhysicMine::s_class) && !projectile.IsA(HomingMissile::s_class) &&
      !projectile.IsA(CruiseMissile::s_class))
    return;
  if (Gameplay().remoteView && Gameplay().remoteView()) return;
  if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->SV_OnProjectileShotDown(&projectile, damage);
}
f32 WeaponPiercingLoss(const EngineEntity& source) {
  if (!source.IsA(Weapon::s_class)) return 0.0f;
  const Weapon& w = static_cast<const Weapon&>(source);
  const ProjectileParams* block = WeaponProjectileBlock(w, w.CurrentProjectileIndex());
  return block ? block->damage_penetration_reduction_piercing : 0.0f;
}
void ReportHitToRules(EngineEntity& target, EntityHandle owner, i32 playerIndex, bool ropeAttached) {
  ReportShotHitToRules(CurrentGameplayRules(), target, owner, playerIndex, ropeAttached);
}
bool IsShield(const EngineEntity& e) { return e.IsA(ProjectileShield::s_class); }
// A shield projectile's shield: its definition's "shield_def" made and attached to the projectile.
bool ActivateProjectileShield(Projectile& projectile, EntityHandle* shield, f32* radius, f32* scale) {
  const ScriptTable* def = projectile.Def() ? projectile.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  if (!def || !def->GetString("shield_def", name)) return false;
  ShieldComponentRecord record;
  const String owner(projectile.Def()->Name());
  if (!record.Init(name, owner.c_str()) || !record.CreateShield(projectile)) return false;
  ProjectileShield* s = record.GetShield();
  if (!s) return false;
  // The shield stands for the shot: its side and its player.
  s->SetRelationshipGroup(projectile.RelationshipGroup());
  PlayerIndexComponent::SetPlayerIndex(s, GetEntityPlayerIndex(&projectile));
  *shield = s->Handle();
  *radius = record.radius;
  *scale = s->ShapeScale();
  return true;
}
bool ShieldOverlapInfo(const EngineEntity& e, bool* dealsDamage, f32* effectiveRadius) {
  const ProjectileShield* s = AsProjectileShield(const_cast<EngineEntity*>(&e));
  if (!s) return false;
  *dealsDamage = s->DealsDamage();
  *effectiveRadius = s->EffectiveRadius();
  return true;
}
void ShieldPartHit(EngineEntity& shield, EngineEntity& part) {
  if (ProjectileShield* s = AsProjectileShield(&shield)) s->SendEmitDamageBeamEffect(&part);
}
void ShieldPlayersHit(EngineEntity& shield, u32 mask) {
  if (ProjectileShield* s = AsProjectileShield(&shield)) s->SendEmitShieldBlastImpactEffect(mask);
}
// Shown for a second, long enough to follow a fast shot's tests.
void DebugSphere(const Vec3& centre, f32 radius, u32 argb) {
  TimedDebugShapes::Writer view(GameLogic::DebugShapes(), 1.0f);
  view.AddWireSphere(centre, radius, argb);
}
void DebugTimedLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) {
  TimedDebugShapes::Writer view(GameLogic::DebugShapes(), seconds);
  view.AddLine(from, to, argb);
}
void DebugTimedSphere(const Vec3& centre, f32 radius, u32 argb, f32 seconds) {
  TimedDebugShapes::Writer view(GameLogic::DebugShapes(), seconds);
  view.AddWireSphere(centre, radius, argb);
}
void DebugTimedBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax, u32 argb, f32 seconds) {
  TimedDebugShapes::Writer view(GameLogic::DebugShapes(), seconds);
  view.AddOrientedBox(world, localMin, localMax, argb);
}
void DebugTimedArrow(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) {
  TimedDebugShapes::Writer view(GameLogic::DebugShapes(), seconds);
  view.AddArrow(from, to, argb);
}
void DebugTimedText(const Vec3& at, u32 argb, const char* text, f32 seconds) {
  TimedDebugShapes::Writer view(GameLogic::DebugShapes(), seconds);
  view.AddText(at, 0, argb, text);
}
void ShieldHit(EngineEntity& e, const Vec3& position) {
  if (ProjectileShield* s = AsProjectileShield(&e)) s->OnProjectileHit(position);
}

// The launch aim correction reads the owner car's aim and the target car's kind.
bool OwnerAim(EngineEntity& owner, Game::EntityReference* target, Vec3* aimPoint) {
  Car* car = AsCar(&owner);
  if (!car) return false;
  EngineEntity* aimed = EntityIdTable::Get(car->m_controlState.aimTarget);
  *target = aimed ? Game::MakeEntityReference(aimed) : Game::kNoEntityReference;
  *aimPoint = car->GetAimPoint(true);
  return true;
}
bool CorrectedTarget(EngineEntity& target) {
  Car* car = AsCar(&target);
  return car && ModuleBodies::MovementFlagged(*car);
}
// Guidance reads the launcher's laser point and the locked car's parts.
bool LaserPoint(EngineEntity& owner, Vec3* point) {
  if (!owner.IsA(HomingMissileLauncher::s_class)) return false;
  *point = static_cast<HomingMissileLauncher&>(owner).LaserHitPoint();
  return true;
}
bool IsCar(EngineEntity& e) { return AsCar(&e) != nullptr; }
u32 PartCount(EngineEntity& e) {
  Car* car = AsCar(&e);
  return car ? car->m_parts.Size() : 0;
}
EngineEntity* PartAt(EngineEntity& e, u32 i) {
  Car* car = AsCar(&e);
  return car && i < car->m_parts.Size() ? EntityIdTable::Get(car->m_parts[i]) : nullptr;
}
EngineEntity* CarOfPart(EngineEntity& e) {
  CarPart* part = AsCarPart(&e);
  return part ? part->FindParentCar() : nullptr;
}
}  // namespace shotroad

const ProjectileParams* WeaponProjectileBlock(const EntityDef& weaponDef, u32 index) {
  using namespace shotroad;
  for (const CachedBlock& c : s_blocks)
    if (c.def == &weaponDef && c.index == index) return c.block.get();
  CachedBlock entry;
  entry.def = &weaponDef;
  entry.index = index;
  const ScriptTable* d = weaponDef.scriptTable;
  if (d && d->IsTable()) {
    if (index == 0) {
      entry.block = std::make_unique<ProjectileParams>();
      ProjectileParams::ComputeBase(*entry.block, DefName(weaponDef), d);
      HoldArtilleryUndamped(weaponDef, index, *entry.block, true);
    } else {
      ScriptTable list, element;
      if (d->GetTable("special_params", list) && list.GetTableAt(static_cast<i32>(index) - 1, element)) {
        entry.block = std::make_unique<ProjectileParams>();
        ProjectileParams::ComputeBase(*entry.block, DefName(weaponDef), &element);
      }
    }
  }
  s_blocks.PushBack(std::move(entry));
  return s_blocks.Back().block.get();
}

namespace shotroad {
// The perk's projectile values from the "Perk" table, read once per name.
const PerkParams* FindPerkParams(u32 name) {
  for (const auto& p : s_perks)
    if (p->name == name) return p->found ? &p->params : nullptr;
  auto held = std::make_unique<HeldPerk>();
  held->name = name;
  const ScriptSystem* scripts = ScriptSystem::Get();
  const char* text = NameTable::GetText(name);
  ScriptTable perks, entry;
  if (scripts && text && *text && scripts->Globals().GetTable("Perk", perks) && perks.GetTable(text, entry) &&
      entry.IsTable()) {
    LoadPerkParams(entry, held->params);
    held->found = true;
  }
  s_perks.PushBack(std::move(held));
  return s_perks.Back()->found ? &s_perks.Back()->params : nullptr;
}
f32 ItemFloat(const ScriptTable& t, const char* key) {
  f32 v = 0.0f;
  return t.GetFloat(key, v) && std::isfinite(v) ? v : 0.0f;
}
// The item's definition; a key the definition lacks reads as 0, which adds nothing to a block.
const KepItemDef* FindItemDef(const char* name) {
  if (!name || !*name) return nullptr;
  const u32 id = NameTable::Intern(StringView(name));
  for (const auto& h : s_items)
    if (h->name == id) return h->found ? &h->def : nullptr;
  auto held = std::make_unique<HeldItem>();
  held->name = id;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* d = defs ? defs->Find(id) : nullptr;
  const ScriptTable* t = d && d->scriptTable && d->scriptTable->IsTable() ? d->scriptTable : nullptr;
  // Once the game data's item table has loaded only its items have a definition; data without one
  // (the tools') reads every entity definition as its own item.
  if (t && ItemSubtypes::TableLoaded() && !ItemSubtypes::IsItem(name)) t = nullptr;
  if (t) {
    held->found = true;
    KepItemDef& k = held->def;
    k.name = id;
    const char* perk = nullptr;
    if (t->GetString("perk", perk) && perk && *perk) k.perk = NameTable::Intern(StringView(perk));
    k.power_require = ItemFloat(*t, "power_require");
    // The subtype the hero's restriction masks test comes from the game data's item table.
    k.subtype = ItemSubtypes::OfItem(name);
    k.index = static_cast<i32>(s_items.Size());
    WeaponDefComponent& w = held->weapon;
    w.same_weapon_damage_mul = ItemFloat(*t, "same_weapon_damage_mul");
    w.same_weapon_hit_impulse_mul = ItemFloat(*t, "same_weapon_hit_impulse_mul");
    w.same_item_tags = ItemTagDef::Mask(*t, "same_item_tags");
    k.weapon = &w;
    CabinDefComponent& c = held->cabin;
    c.spread_mul = ItemFloat(*t, "spread_mul");
    c.tags_to_improve = ItemTagDef::Mask(*t, "tags_to_improve");
    c.tagged_blast_damage_mul = ItemFloat(*t, "tagged_blast_damage_mul");
    c.tagged_blast_impulse = ItemFloat(*t, "tagged_blast_impulse");
    c.tagged_damage_mul = ItemFloat(*t, "tagged_damage_mul");
    c.tagged_projectile_rnd_aim_offset_mul = ItemFloat(*t, "tagged_projectile_rnd_aim_offset_mul");
    c.tagged_projectile_rot_radius_mul = ItemFloat(*t, "tagged_projectile_rot_radius_mul");
    c.tagged_projectile_speed_mul = ItemFloat(*t, "tagged_projectile_speed_mul");
    c.tagged_projectile_ttl_mul = ItemFloat(*t, "tagged_projectile_ttl_mul");
    k.cabin = &c;
  }
  s_items.PushBack(std::move(held));
  return s_items.Back()->found ? &s_items.Back()->def : nullptr;
}
// The car hero's projectile keys, from its definition: each key's value in the hero's table, the
// subtype mask of its restriction and the items of its prohibition (as the item definitions index
// them). Null for a car without a hero or a hero without a table.
const CarHeroModifierSet* CarHeroSet(const Car& car) {
  const CarHeroDef* hero = car.m_hero.def;
  if (!hero || !hero->name || !hero->params.IsTable()) return nullptr;
  for (const auto& h : s_heroes)
    if (h->name == hero->name) return &h->set;
  auto held = std::make_unique<HeldHero>();
  held->name = hero->name;
  for (u32 i = 0; i < kHeroKeyCount; ++i) {
    CarHeroModifier& m = held->modifiers[i];
    m.key = kHeroKeys[i];
    m.value = ItemFloat(hero->params, kHeroKeys[i]);
    m.restriction = hero->RestrictionMask(kHeroKeys[i]);
    if (const Vector<u32>* items = hero->ProhibitedItems(kHeroKeys[i]))
      for (u32 item : *items)
        if (const KepItemDef* d = item ? FindItemDef(NameTable::GetText(item)) : nullptr)
          held->prohibited[i].PushBack(d->index);
  }
  for (u32 i = 0; i < kHeroKeyCount; ++i) {
    held->modifiers[i].prohibited = held->prohibited[i].Empty() ? nullptr : &held->prohibited[i][0];
    held->modifiers[i].prohibitedCount = held->prohibited[i].Size();
  }
  held->set.modifiers = held->modifiers;
  held->set.count = kHeroKeyCount;
  s_heroes.PushBack(std::move(held));
  return &s_heroes.Back()->set;
}
// The mode's value of a key for an item of a vehicle of kind `level` (0 car, 1 helicopter, 2 walker).
f32 GameplayModify(const GameplayModifierDef& def, const char* key, const KepItemDef* item, i32 level, f32 value) {
  if (item && level >= 0)
    GameplayModifierDefs::ApplyGameplayModifiers(&def, value, StringView(key), item->name, item->subtype,
                                                 static_cast<u32>(level));
  return value;
}
// The gameplay modifier the rules give the car's player: the definition whose set the car's is.
GameplayModifier CarGameplayModifier(const Car& car) {
  GameplayModifier mode;
  const CarModifierSet* set =
      Gameplay().playerCarModifiers ? Gameplay().playerCarModifiers(car.m_ownerPlayer) : nullptr;
  if (!set) return mode;
  for (u32 i = 0, n = GameplayModifierDefs::Count(); i < n; ++i)
    if (const GameplayModifierDef* d = GameplayModifierDefs::At(i); d && &d->params == set) {
      mode.def = d;
      mode.level = static_cast<i32>(car.GetMovementType());
    }
  return mode;
}
bool PartUnpowered(EngineEntity& part) {
  const CarPart* p = AsCarPart(&part);
  return p && p->IsSwitchedOff();
}

// An item of the car as the block computation reads it: its item name and the perk its qualifier names.
EquippedItem Equipped(EngineEntity* part) {
  EquippedItem e;
  e.part = part;
  const DamageItems::ItemRef& ref = GetEntityKepItem(part);
  if (ref.Empty()) return e;
  e.item.name = NameTable::GetText(ref.name);
  e.item.qualifier = ref.qualifier ? NameTable::GetText(ref.qualifier) : nullptr;
  e.item.number = ref.value;
  const ItemModifierDefs& defs = ItemModifierDefs::Get();
  e.def = defs.findItem ? defs.findItem(e.item.name) : nullptr;
  return e;
}

// Whether a shot the weapon fired is still about: a ball in flight looks its weapon's block up at a
// merge, and a client's copies of the shots carry the weapon's handle as the server's do.
bool HasShotAlive(const EngineEntity& weapon) {
  EntityWorld* world = weapon.World();
  if (!world || !world->HasContainer()) return false;
  const EntityHandle h = weapon.Handle();
  bool alive = false;
  const auto check = [&](EngineEntity* e) {
    const Projectile* p = AsProjectile(e);
    if (p && !p->IsRemoved() && p->weaponHandle == h) alive = true;
  };
  if (const Vector<EngineEntity*>* shots = world->Container().GetEntitiesOfClass(Projectile::s_class)) {
    for (u32 i = 0; i < shots->Size() && !alive; ++i) check((*shots)[i]);
  } else {
    world->Container().ForEachLive(check);
  }
  return alive;
}

// Whether a weapon's blocks may serve another weapon: it is gone, or it left its car (shot off, or
// taken out of the world) or sits on a wreck, and none of its shots is still about to read them.
// A part that comes back computes its blocks again at its next read on the car.
bool BlocksFree(const EngineEntity* weapon) {
  if (!weapon) return true;
  const Car* car = weapon->IsA(CarPart::s_class) ? static_cast<const CarPart*>(weapon)->FindParentCar() : nullptr;
  // A client's copy of a wreck is marked one from the snapshot without being dead.
  const bool offItsCar = weapon->IsRemoved() || !car || (car->m_stateFlags & ENTITY_DEAD) != 0 || car->m_wreck;
  return offItsCar && !HasShotAlive(*weapon);
}

// The car's weapons' descriptions, as many blocks as the car takes.
u32 CarDescriptions(Car& car) {
  u32 n = 0;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (const Weapon* w = AsWeapon(car.PartAt(i)); w && !w->IsRemoved()) n += w->ProjectileDescriptionCount();
  return n;
}

// Room for every player's car of the largest design seen so far: made at the spawn of a car larger
// than any before, so that a respawn among wrecks and shots still in flight takes spares only.
void KeepBlockRoom(Car& car) {
  // The shot tracker's player slots: one for every player a battle holds.
  const u32 room = CarDescriptions(car) * WeaponShotTracker::kPlayerSlots;
  if (room <= s_blockRoom) return;
  s_blockRoom = room;
  s_carBlocks.Reserve(room);
  s_spareCarBlocks.Reserve(room);
  while (s_carBlocks.Size() + s_spareCarBlocks.Size() < room) s_spareCarBlocks.PushBack(std::make_unique<ProjectileParams>());
}

void ComputeCarBlocks(Weapon& w, Car& car) {
  // This weapon's old blocks and those of weapons that are gone make way; so do those of a wreck's
  // weapons and of weapons shot off (they fire nothing more, and a lookup for them falls back to the
  // definition's block) once their last shot is gone, so that a respawn beside wrecks takes their
  // blocks instead of new ones.
  for (u32 i = 0; i < s_carBlocks.Size();) {
    const EntityHandle h = s_carBlocks[i].weapon;
    if (h == w.Handle() || BlocksFree(EntityIdTable::Get(h))) {
      s_spareCarBlocks.PushBack(std::move(s_carBlocks[i].block));
      s_carBlocks[i] = std::move(s_carBlocks.Back());
      s_carBlocks.PopBack();
    } else {
      ++i;
    }
  }
  KeepBlockRoom(car);
  const EntityDef* def = w.Def();
  const ScriptTable* d = def ? def->scriptTable : nullptr;
  if (!d || !d->IsTable()) return;
  // The cabin is the car's first part; every other live part with an item definition is one of the
  // car's further items (a part without one adds nothing to a block).
  const EquippedItem weapon = Equipped(&w);
  EquippedItem cabin;
  EquippedItem items[Car::kMaxCarParts];
  u32 count = 0;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || part->IsRemoved()) continue;
    if (i == 0) {
      cabin = Equipped(part);
    } else if (count < Car::kMaxCarParts) {
      const EquippedItem item = Equipped(part);
      if (item.def) items[count++] = item;
    }
  }
  const GameplayModifier mode = CarGameplayModifier(car);
  const CarHeroModifierSet* hero = CarHeroSet(car);
  const auto compute = [&](u32 index, const ScriptTable* table) {
    CarBlock entry;
    entry.weapon = w.Handle();
    entry.index = index;
    if (s_spareCarBlocks.Empty()) {
      entry.block = std::make_unique<ProjectileParams>();
    } else {
      entry.block = std::move(s_spareCarBlocks.Back());
      s_spareCarBlocks.PopBack();
      *entry.block = ProjectileParams();
    }
    ProjectileParams::Compute(*entry.block, table, weapon, cabin, items, count, hero, mode, DefName(*def));
    HoldArtilleryUndamped(*def, index, *entry.block, false);
    s_carBlocks.PushBack(std::move(entry));
    // Every spare was once a car's block: past the room, room for all of them at once.
    s_spareCarBlocks.Reserve(s_carBlocks.Capacity());
  };
  compute(0, d);
  ScriptTable list;
  if (d->GetTable("special_params", list))
    for (i32 i = 0, n = list.Length(); i < n; ++i) {
      ScriptTable element;
      if (list.GetTableAt(i, element)) compute(static_cast<u32>(i) + 1, &element);
    }
}

const ProjectileParams* LaunchBlock(const Weapon& w, u32 index) { return w.Def() ? WeaponProjectileBlock(w, index) : nullptr; }
}  // namespace shotroad

const ProjectileParams* WeaponProjectileBlock(const Weapon& weapon, u32 index) {
  for (const shotroad::CarBlock& c : shotroad::s_carBlocks)
    if (c.weapon == weapon.Handle() && c.index == index) return c.block.get();
  return weapon.Def() ? WeaponProjectileBlock(*weapon.Def(), index) : nullptr;
}

u32 HeldWeaponProjectileBlocks() { return shotroad::s_carBlocks.Size() + shotroad::s_spareCarBlocks.Size(); }

void ForgetWeaponProjectileBlocks() {
  shotroad::s_blocks.Clear();
  shotroad::s_carBlocks.Clear();
  shotroad::s_spareCarBlocks.Clear();
  shotroad::s_blockRoom = 0;
  shotroad::s_perks.Clear();
  shotroad::s_items.Clear();
  shotroad::s_heroes.Clear();
}

// [SECTION] install

void ReportShotHitToRules(GameplayRules* rules, EngineEntity& target, EntityHandle owner, i32 playerIndex,
                          bool ropeAttached) {
  if (!rules || !target.IsA(DvBaseEntity::s_class) || !static_cast<DvBaseEntity&>(target).m_reportHitsToRules) return;
  rules->OnHitReport(target, owner, playerIndex, ropeAttached);
}

void InstallShotRoad() {
  using namespace shotroad;
  WeaponServices& w = GetWeaponServices();
  w.launchProjectiles = &LaunchProjectiles;
  w.detonateAtWeapon = &DetonateAtWeapon;
  w.stopProjectile = &StopProjectile;
  w.projectileBallistics = &ProjectileBallistics;
  w.computeCarBlocks = &ComputeCarBlocks;
  w.projectileBlock = &LaunchBlock;
  ItemModifierDefs& items = ItemModifierDefs::Get();
  if (!items.findPerk) items.findPerk = &FindPerkParams;
  if (!items.findItem) items.findItem = &FindItemDef;
  if (!items.gameplayModify) items.gameplayModify = &GameplayModify;
  if (!items.partUnpowered) items.partUnpowered = &PartUnpowered;
  AimCorrectionServices& aim = GetAimCorrectionServices();
  aim.ownerAim = &OwnerAim;
  aim.correctedTarget = &CorrectedTarget;
  HomingMissileServices& homing = GetHomingMissileServices();
  homing.laserPoint = &LaserPoint;
  homing.isCar = &IsCar;
  homing.partCount = &PartCount;
  homing.partAt = &PartAt;
  homing.carOfPart = &CarOfPart;
  GetPhysicMineServices().isCar = &IsCar;
  w.artilleryLaunch = &ArtilleryLaunch;
  w.predictTrajectory = &PredictTrajectory;
  w.spawnMergedProjectile = &SpawnMergedProjectile;
  ProjectileFeedback& f = GetProjectileFeedback();
  f.weaponHit = &WeaponHit;
  f.weaponMiss = &WeaponMiss;
  f.weaponProjectileHit = &WeaponProjectileHit;
  f.weaponBlast = &WeaponBlast;
  f.reportHitToRules = &ReportHitToRules;
  f.shotDown = &ShotDown;
  f.weaponPiercingLoss = &WeaponPiercingLoss;
  f.isShield = &IsShield;
  f.shieldHit = &ShieldHit;
  f.activateShield = &ActivateProjectileShield;
  f.shieldOverlapInfo = &ShieldOverlapInfo;
  f.shieldPartHit = &ShieldPartHit;
  f.shieldPlayersHit = &ShieldPlayersHit;
  f.debugSphere = &DebugSphere;
  f.debugTimedLine = &DebugTimedLine;
  f.debugTimedSphere = &DebugTimedSphere;
  f.debugTimedBox = &DebugTimedBox;
  f.debugTimedText = &DebugTimedText;
  f.debugTimedArrow = &DebugTimedArrow;
}

void RemoveShotRoad() {
  using namespace shotroad;
  WeaponServices& w = GetWeaponServices();
  if (w.launchProjectiles == &LaunchProjectiles) w.launchProjectiles = nullptr;
  if (w.detonateAtWeapon == &DetonateAtWeapon) w.detonateAtWeapon = nullptr;
  if (w.stopProjectile == &StopProjectile) w.stopProjectile = nullptr;
  if (w.projectileBallistics == &ProjectileBallistics) w.projectileBallistics = nullptr;
  if (w.computeCarBlocks == &ComputeCarBlocks) w.computeCarBlocks = nullptr;
  if (w.projectileBlock == &LaunchBlock) w.projectileBlock = nullptr;
  if (ItemModifierDefs::Get().findPerk == &FindPerkParams) ItemModifierDefs::Get().findPerk = nullptr;
  if (ItemModifierDefs::Get().findItem == &FindItemDef) ItemModifierDefs::Get().findItem = nullptr;
  if (ItemModifierDefs::Get().gameplayModify == &GameplayModify) ItemModifierDefs::Get().gameplayModify = nullptr;
  if (ItemModifierDefs::Get().partUnpowered == &PartUnpowered) ItemModifierDefs::Get().partUnpowered = nullptr;
  if (GetAimCorrectionServices().ownerAim == &OwnerAim) GetAimCorrectionServices() = AimCorrectionServices{};
  if (GetHomingMissileServices().isCar == &IsCar) GetHomingMissileServices() = HomingMissileServices{};
  // Only this file's slot: the mine's other slots belong to the deployables, the bots and the replicas.
  if (GetPhysicMineServices().isCar == &IsCar) GetPhysicMineServices().isCar = nullptr;
  if (w.artilleryLaunch == &ArtilleryLaunch) w.artilleryLaunch = nullptr;
  if (w.predictTrajectory == &PredictTrajectory) w.predictTrajectory = nullptr;
  if (w.spawnMergedProjectile == &SpawnMergedProjectile) w.spawnMergedProjectile = nullptr;
  GetProjectileFeedback() = ProjectileFeedback{};
  ForgetWeaponProjectileBlocks();
}
