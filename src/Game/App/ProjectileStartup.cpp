#include "Game/App/ProjectileStartup.h"

#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "GameShared/CarHeroDef.h"

#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/PveScaling.h"
#include "Game/Combat/ShotCarJoins.h"
#include "Game/Combat/ShotDeployables.h"
#include "Game/App/ShotRoad.h"
#include "Game/Combat/PhysicMineAggro.h"
#include "Game/App/ProjectilePresentation.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/SpreadingArea.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Services/CarPresentation.h"

#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/Calcination.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Modules/MuzzleFlash.h"
#include "Game/GameEntity/FlyingMine.h"
#include "Game/GameEntity/PlasmaHoop.h"
#include "Game/GameEntity/PlasmaLaser.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/GameEntity/Shredder.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Combat/CollisionDamage.h"
#include "Game/Projectile/HighExplosiveBlast.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"

namespace projectilestartup {
class HeatServices final : public CalcinationServices {
 public:
  // Hurt volumes hold their heat the fixed time every hit does.
  bool AddCalcination(EngineEntity* entity, f32 amount, f32 /*holdSeconds*/) override {
    return ApplyCalcination(kNoEntityHandle, entity, amount);
  }
};
HeatServices s_heat;

// A car's say in the heat its entities take: none while its immunity perk runs (false); else its
// hero's "self_calcination_dec_mul" where the hero lets it act on the entity's item, which makes heat
// and cold alike smaller (or larger). An entity outside any car is left as it is.
bool CarHeatModifier(EngineEntity* entity, f32* mul) {
  Car* car = GetOwnerCar(entity);
  if (!car) return true;
  if (car->perk.def && car->perk.def->mechanics == PerkMechanic::IMMUNITY && car->perk.stack == 2) return false;
  static const char* const kKey = "self_calcination_dec_mul";
  const CarHeroDef* hero = car->m_hero.def;
  const EntityDef* def = entity->Def();
  f32 v = 0.0f;
  if (hero && def && def->nameId && hero->params.IsTable() && hero->params.GetFloat(kKey, v) && std::isfinite(v) &&
      hero->IsModifierAllowed(kKey, SharedString(NameTable::GetText(def->nameId))))
    *mul = v;
  return true;
}

void WriteCarHeat(const Car& car, BitStreamDelta& s) { WriteEntityCalcination(car, s); }
bool ReadCarHeat(Car& car, const SnapshotContext& context, BitStreamDelta& s) {
  return ReadEntityCalcination(car, s, context.serverTime);
}
void WritePartHeat(const CarPart& part, BitStreamDelta& s) { WriteEntityCalcination(part, s); }
bool ReadPartHeat(CarPart& part, const SnapshotContext& context, BitStreamDelta& s) {
  return ReadEntityCalcination(part, s, context.serverTime);
}

// Replicas meet the level's own geometry only: what belongs to the scene collision entity.
class SceneOnlyFilter final : public TraceFilter {
 public:
  explicit SceneOnlyFilter(const EngineEntity* scene) : m_scene(scene) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* /*resolved*/, u32 /*flags*/) override { return owner != m_scene; }

 private:
  const EngineEntity* m_scene;
};

constexpr u32 kReplicaRayMask = 0x20008006u;

bool ReplicaWallRay(EntityWorld& /*world*/, const Vec3& from, const Vec3& to, Vec3* hitPoint) {
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries || !queries->sceneCollisionEntity) return false;
  SceneOnlyFilter filter(queries->sceneCollisionEntity);
  TraceHit hit;
  queries->RayCastClosest(from, to, hit, &filter, kReplicaRayMask, 0xFFFFFFFFu);
  if (!hit.owner) return false;
  *hitPoint = hit.point;
  return true;
}
// The laser's light is a muzzle flash held on and looping while it works, placed in the laser's frame.
class LaserMuzzleFlash final : public PlasmaLaserFlash {
 public:
  LaserMuzzleFlash(EngineEntity& laser, const char* def) : m_laser(laser) { m_flash.Init(&laser, def); }
  ~LaserMuzzleFlash() override { m_flash.SetOn(false); }
  f32 Radius() const override { return m_flash.settings.radius; }
  void SetActive(bool on) override {
    m_flash.SetOn(on);
    m_flash.looping = on;
    m_flash.scale = 1.0f;
  }
  void Update(u32 layerMask, const Vec3& position) override {
    const Matrix4 frame = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), m_laser.GetTransform().rotation, position);
    m_flash.Update(layerMask, frame, g_FrameTimer.gameDelta, g_FrameTimer.gameTime);
  }

 private:
  EngineEntity& m_laser;
  MuzzleFlash m_flash;
};

// What the fire and frost areas of the car's world do to it, for its status sounds.
u32 CarAreaStatusBits(const Car& car) {
  EntityWorld* world = car.World();
  if (!world || !world->HasContainer()) return 0;
  const EntityContainer& c = world->Container();
  return AreaStatusBitsOf(car, c.GetEntitiesOfClass(DamagingArea::s_class), c.GetEntitiesOfClass(SpreadingArea::s_class));
}

std::unique_ptr<PlasmaLaserFlash> MakeLaserFlash(EngineEntity& laser, const char* def) {
  return std::make_unique<LaserMuzzleFlash>(laser, def);
}

void SpawnLaserImpact(const PlasmaLaserImpact& impact) {
  MaterialImpactRequest m;
  m.layer = impact.layer;
  m.surfaceIndex = impact.surfaceIndex;
  m.position = impact.position;
  m.normal = impact.normal;
  m.direction = impact.direction;
  m.impactType = impact.impactType;
  m.colour = impact.colour;
  m.hitEntity = impact.hitEntity;
  HitPresentationServices::Get().SpawnMaterialImpactEffect(m);
}

// A flying mine's explosion as the projectiles do theirs: the detonation visuals of its definition
// (sent on to the clients by the presentation), a plain blast with the mine as its source and the
// console's blast shape, the burning area of its definition, and the PvE battle's mine scales.
class GameFlyingMineServices final : public FlyingMineServices {
 public:
  void DoBlastDamage(FlyingMine& mine, const FlyingMineBlast& blast) override {
    if (!(blast.radius > 0.0f) || !(blast.damage > 0.0f)) return;
    BlastDamageParams p(&mine, blast.position, blast.radius, blast.damage, blast.breakableImpulse);
    p.type = 0;
    p.shrapnelCount = 10;
    p.originOffset = Float("BlastOriginOffset", 0.2f);
    p.falloffDistance = Float("BlastCoefFalloffDistance", 0.2f);
    p.coefAtMaxDist = Float("BlastCoefAtMaxDist", 0.1f);
    Projectile::DoBlastDamage(p);
  }
  void SpawnDetonationVisuals(FlyingMine& mine, const FlyingMineBlast& blast) override {
    if (!ProjectileEvents().presentBlast) return;
    HitEvent e;
    e.shooter = &mine;
    e.defIndex = mine.Def() ? mine.Def()->index : 0;
    e.playerIndex = GetEntityPlayerIndex(&mine);
    e.relationshipGroup = static_cast<u32>(mine.RelationshipGroup());
    HitGeometry g;
    g.position = blast.position;
    g.radius = blast.radius;
    g.impulse = blast.impulse;
    ProjectileEvents().presentBlast(mine.m_layerMask & 3u, e, g);
  }
  void SpawnBurningArea(FlyingMine& mine, StringView) override {
    SpawnBurningAreaFromDef(mine.GetTransform().position, mine, mine.Handle());
  }
  bool DifficultyFactors(FlyingMine& mine, f32* healthFactor, f32* damageFactor) override {
    return GetFlyingMineScales(mine.RelationshipGroup(), *damageFactor, *healthFactor);
  }

 private:
  static f32 Float(const char* name, f32 fallback) {
    const CVar* v = CVar::Find(name);
    return v ? v->Float() : fallback;
  }
};
GameFlyingMineServices s_flyingMines;

// Ram damage's answers from the cars. The inflictor's factor: a part's collision damage factor once its
// car has read the part's values (before that the part has none of its own), a car's collision
// multiplier; anything else 1.
f32 RamInflictorFactor(EngineEntity* inflictor) {
  if (const CarPart* part = AsCarPart(inflictor)) return part->m_carParamsRead ? part->m_collisionDamageFactor : 1.0f;
  if (const Car* car = AsCar(inflictor)) return car->Params().collisionDamage;
  return 1.0f;
}
// The attacking car's cabin perk: the ram charge of ELECTRO_RAM (when the car itself strikes) and the
// speed bonus of SCARLET_SPEEDSTER.
f32 RamPerkFactor(EngineEntity* attacker, EngineEntity* inflictor) {
  const Car* car = AsCar(attacker);
  if (!car || !car->perk.def) return 1.0f;
  const CarPerkState& p = car->perk;
  switch (p.def->mechanics) {
    case PerkMechanic::ELECTRO_RAM:
      return inflictor == attacker && p.stack > 0 ? 1.0f + static_cast<f32>(p.stack) * p.def->perk_damage_mul : 1.0f;
    case PerkMechanic::SCARLET_SPEEDSTER: return p.value > 0.0f ? 1.0f + p.value : 1.0f;
    default: return 1.0f;
  }
}
}  // namespace projectilestartup

void CollectStickyBombResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  Projectile::Precache(set, def, element);
  const ScriptTable* table = def.scriptTable;
  if (!table || !table->IsValid()) return;
  const char* name = nullptr;
  for (const char* key : {"spell", "spell2"})
    if (table->GetString(key, name) && name && *name) PrecacheSpell(set, name);
  BlowEffects::Precache(set, *table);
  for (const char* key : {"work_effect", "bomb_timer_cast_effect"})
    if (table->GetString(key, name) && name && *name) set.AddEffect(NameTable::Intern(StringView(name)));
}

void InstallProjectileServices() {
  using namespace projectilestartup;
  CalcinationServices::Install(&s_heat);
  Calcination().carModifier = &CarHeatModifier;
  PlasmaHoop::InstallCalcination(&ApplyCalcination);
  Shredder::InstallPlayerCar(&PlayerControl::GetPlayerEntity);
  PlasmaLaserPresentation laser;
  laser.makeFlash = &MakeLaserFlash;
  laser.spawnImpact = &SpawnLaserImpact;
  PlasmaLaser::InstallPresentation(laser);
  if (!FlyingMineServices::Get()) FlyingMineServices::Set(&s_flyingMines);
  InstallHighExplosiveBlasts();
  SetContactDamageHandler(&ResolveContactDamage);
  CollisionDamageHooks().inflictorFactor = &RamInflictorFactor;
  CollisionDamageHooks().perkFactor = &RamPerkFactor;
  ProjectileWorld().replicaWallRay = &ReplicaWallRay;
  CarNetBlocks().writeCalcination = &WriteCarHeat;
  CarNetBlocks().readCalcination = &ReadCarHeat;
  CarPartNetBlocks().writeCalcination = &WritePartHeat;
  CarPartNetBlocks().readCalcination = &ReadPartHeat;
  InstallShotRoad();
  ShotCarJoins::Install();
  ShotDeployables::Install();
  PhysicMineAggro::Install();
  InstallProjectilePresentation();
  CarPresentation().statusBits = &CarAreaStatusBits;
}

void RemoveProjectileServices() {
  using namespace projectilestartup;
  RemoveProjectilePresentation();
  if (CarPresentation().statusBits == &CarAreaStatusBits) CarPresentation().statusBits = nullptr;
  PlasmaLaser::InstallPresentation(PlasmaLaserPresentation{});
  if (FlyingMineServices::Get() == &s_flyingMines) FlyingMineServices::Set(nullptr);
  if (CalcinationServices::Get() == &s_heat) CalcinationServices::Install(nullptr);
  if (Calcination().carModifier == &CarHeatModifier) Calcination().carModifier = nullptr;
  if (GetContactDamageHandler() == &ResolveContactDamage) SetContactDamageHandler(nullptr);
  if (CollisionDamageHooks().inflictorFactor == &RamInflictorFactor) CollisionDamageHooks().inflictorFactor = nullptr;
  if (CollisionDamageHooks().perkFactor == &RamPerkFactor) CollisionDamageHooks().perkFactor = nullptr;
  RemoveHighExplosiveBlasts();
  PhysicMineAggro::Remove();
  ShotDeployables::Remove();
  ShotCarJoins::Remove();
  RemoveShotRoad();
  if (ProjectileWorld().replicaWallRay == &ReplicaWallRay) ProjectileWorld().replicaWallRay = nullptr;
  if (CarNetBlocks().writeCalcination == &WriteCarHeat) CarNetBlocks().writeCalcination = nullptr;
  if (CarNetBlocks().readCalcination == &ReadCarHeat) CarNetBlocks().readCalcination = nullptr;
  if (CarPartNetBlocks().writeCalcination == &WritePartHeat) CarPartNetBlocks().writeCalcination = nullptr;
  if (CarPartNetBlocks().readCalcination == &ReadPartHeat) CarPartNetBlocks().readCalcination = nullptr;
}
