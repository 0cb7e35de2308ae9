/*
 * Turns a trigger-less car part into a proximity bomb. Spawn fills the blast settings from the
 * definition, with console variables as defaults for some, and ReadBlastParams then recomputes the
 * ones that perks and battle modifiers can change. On the authority Think polls TryDetonate, which
 * checks the tip for enemies, works out the damage, starts the cooldown, applies the blast and
 * reports it to the effect hooks. The cooldownEnd time and the detonated flag tie the parts
 * together: the first blocks another blast and darkens the tip, the second gives one re-arm
 * announcement per blast. Clients receive cooldownEnd by snapshot and the re-arm sound by remote
 * call.
 */
#include "Game/Entity/FamilyTally.h"
#include "Game/Weapons/ExplodingSpear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartLights.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Network/EntityNotifications.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Weapons/ContactPartParams.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Weapons/PreDeployComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"

DURN_RTTI_CLASS_RECYCLED(ExplodingSpear, CarPart, "ExplodingSpear");

namespace {
constexpr u32 kProximityMask = 0x20000003u;
f64 Now() { return g_FrameTimer.gameTime; }
bool SceneHidden(const EngineEntity& e) { return (e.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
// The fallback applies only when no variable of that name is registered.
f32 CVarOr(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}
// Leaves out untouched without a table, so the value the caller put there beforehand serves as the
// default.
void ReadFloat(const ScriptTable* d, const char* key, f32& out) {
  if (d && d->IsTable()) d->GetFloat(key, out);
}
// Both the sender's hash and the receiver's handler cell are derived from this one text, so the
// two ends cannot drift apart.
constexpr const char* kCooldownCall = "UpdateCooldownSound";
// Turns a signed perk sum into a factor that stays above zero for any finite sum: 0.5 gives 1.5,
// while -0.5 gives 1 / 1.5, about 0.67, and not 0.5.
f32 PerkMul(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
void ReceiveCooldownEnd(const RpcCall& call) {
  // The invoker resolved the target by class, or logged the unknown id and dropped the call.
  if (call.target && call.target->IsA(ExplodingSpear::s_class))
    static_cast<ExplodingSpear*>(call.target)->OnCooldownEndCall();
}
PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
// Hits that are no game entity, or whose root is no enemy of the car, do not set the spear off.
class EnemyFilter final : public EntityQueryFilter {
 public:
  explicit EnemyFilter(const Car& car) : m_car(car) {}
  // True means the hit is ignored, so the overlap query in TryDetonate can succeed only on a
  // target that IsSpearTarget accepts.
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override { return !IsSpearTarget(m_car, hit); }

 private:
  const Car& m_car;
};
}  // namespace

bool IsSpearTarget(const Car& car, EngineEntity* hit) {
  if (!hit || hit->IsRemoved()) return false;
  EngineEntity* root = hit;
  // A part stands for the car that carries it, so touching an enemy's bumper counts as touching
  // the enemy. A part without an owner is judged by its own relationship group.
  if (AsCarPart(hit))
    if (Car* owner = GetOwnerCar(hit)) root = owner;
  // Because parts were resolved to their car first, this also excludes the other parts of the
  // spear's own car.
  if (root == &car || !root->IsA(BaseEntity::s_class)) return false;
  const RelationshipTable* rel = RelationshipTable::Get();
  // Without a relationship table nothing is an enemy, and the proximity check never fires.
  return rel && rel->AreGroupsEnemies(car.RelationshipGroup(), static_cast<BaseEntity*>(root)->RelationshipGroup());
}

i32 SpearBlastType(const char* text) {
  // A null text gives the same type as a definition without the key, which Spawn also maps to 0.
  if (!text) return 0;
  if (std::strcmp(text, "high_explosive") == 0) return 0;
  if (std::strcmp(text, "shrapnel") == 0) return 1;
  if (std::strcmp(text, "cumulative") == 0) return 2;
  return 3;
}

ExplodingSpear::ExplodingSpear() { SetClass(&s_class); }

void ExplodingSpear::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  const char* type = nullptr;
  blastType = d && d->IsTable() && d->GetString("blast_type", type) ? SpearBlastType(type) : 0;
  ReadFloat(d, "detonation_radius", detonationRadius);
  ReadFloat(d, "blast_radius", blastRadius);
  ReadFloat(d, "cumulative_blast_radius", cumulativeBlastRadius);
  ReadFloat(d, "cumulative_blast_depth", cumulativeBlastDepth);
  ReadFloat(d, "blast_damage", blastDamage);
  if (d && d->IsTable()) d->GetInt("blast_shrapnel_count", shrapnelCount);
  ReadFloat(d, "blast_shrapnel_dist", shrapnelDist);
  ReadFloat(d, "blast_shrapnel_dist_coef", shrapnelDistCoef);
  ReadFloat(d, "cumulative_blast_initial_reduce_coef", cumulativeInitialReduceCoef);
  ReadFloat(d, "cumulative_blast_reduce_add_modifier", cumulativeReduceAddModifier);
  // The three falloff settings and the breakable impulse below take the console variable first and
  // let the definition override it, so the order of each pair matters.
  blastOriginOffset = CVarOr("BlastOriginOffset", 0.2f);
  ReadFloat(d, "blast_origin_offset", blastOriginOffset);
  blastCoefFalloffDistance = CVarOr("BlastCoefFalloffDistance", 0.2f);
  ReadFloat(d, "blast_coef_falloff_distance", blastCoefFalloffDistance);
  blastCoefAtMaxDist = CVarOr("BlastCoefAtMaxDist", 0.1f);
  ReadFloat(d, "blast_coef_at_max_dist", blastCoefAtMaxDist);
  ReadFloat(d, "speed_damage_coef", speedDamageCoef);
  impulseToBreakable = CVarOr("breakable_defaultBlastImpulse", 0.0f);
  ReadFloat(d, "blast_impulse_to_breakable", impulseToBreakable);
  ReadFloat(d, "leviathan_damage_coef", leviathanDamageCoef);
  // A negative coefficient is raised to 0, so it cannot turn damage into its opposite.
  leviathanDamageCoef = std::max(leviathanDamageCoef, 0.0f);
  ReadFloat(d, "shooting_cooldown", shootingCooldown);
  CarPart::Spawn(transform, d, xmlNode);
  // Runs after the base spawn and replaces the blast damage, radii and depth read above with
  // values that include modifiers, perks and clamping.
  ReadBlastParams();
  ReadFloat(d, "detonation_radius", detonationRadius);
  if (d && d->IsTable() && !d->IsNil("pre_deploy_model"))
    if (PreDeployComponent* pre = PreDeployComponent::Add(this)) pre->Setup(d);
  const i32 bone = m_renderModel ? GetBoneIndex(NameTable::Intern("fire_01")) : -1;
  // A missing bone becomes index 0, so after spawning TipPosition falls back to the part's own
  // position only when there is no render model.
  fireBone = bone >= 0 ? bone : 0;
  // Without a radius the spear never triggers by proximity, so it has nothing to think about.
  SetThinkEnabled(detonationRadius > 0.0f);
}

// Starts from the definition's raw values in locals, not from the current fields, so repeated
// calls do not stack modifiers or perks on top of earlier results. The order is definition, battle
// modifiers, perk factor, finite check, clamp.
void ExplodingSpear::ReadBlastParams() {
  const ScriptTable* d = Def() && Def()->scriptTable && Def()->scriptTable->IsTable() ? Def()->scriptTable : nullptr;
  f32 damage = 0.0f, radius = 1.0f, cumulativeRadius = 1.0f, cumulativeDepth = 1.0f, impulse = 0.0f;
  ReadFloat(d, "blast_damage", damage);
  ReadFloat(d, "blast_radius", radius);
  ReadFloat(d, "cumulative_blast_radius", cumulativeRadius);
  ReadFloat(d, "cumulative_blast_depth", cumulativeDepth);
  ReadFloat(d, "blast_impulse", impulse);
  // The battle's gameplay modifiers of these key names, for the car's first three movement classes.
  Car* car = FindParentCar();
  // Without a car the mode is -1, which fails the range test below and leaves the raw values
  // unmodified.
  const i32 mode = car ? static_cast<i32>(car->GetMovementType()) : -1;
  if (car && !car->m_modifiers.Empty() && mode >= 0 && mode < 3 && CarItems().itemDefinition) {
    CarModifierTarget target;
    target.movementType = static_cast<u32>(mode);
    // Modifiers are matched by item as well as by movement class, so a part whose item definition
    // cannot be resolved gets none.
    if (CarItems().itemDefinition(GetEntityKepItem(this), &target.itemDef, &target.itemSubtype)) {
      car->m_modifiers.Apply(damage, StringView("blast_damage"), target);
      car->m_modifiers.Apply(radius, StringView("blast_radius"), target);
      car->m_modifiers.Apply(cumulativeRadius, StringView("cumulative_blast_radius"), target);
      car->m_modifiers.Apply(cumulativeDepth, StringView("cumulative_blast_depth"), target);
      car->m_modifiers.Apply(impulse, StringView("blast_impulse"), target);
    }
  }
  // Guards each result separately: a broken perk or modifier value costs only that one setting,
  // which drops to its neutral fallback. The check must come before the clamps, since std::clamp
  // lets a NaN through.
  auto finite = [](f32 v, f32 fallback) { return std::isfinite(v) ? v : fallback; };
  blastDamage = finite(PerkMul(PartPerkKeySum(*this, "blast_damage_mul")) * damage, 0.0f);
  blastRadius = finite(PerkMul(PartPerkKeySum(*this, "blast_radius_mul")) * radius, 1.0f);
  cumulativeBlastRadius = finite(PerkMul(PartPerkKeySum(*this, "cumulative_blast_radius_mul")) * cumulativeRadius, 1.0f);
  cumulativeBlastDepth = finite(PerkMul(PartPerkKeySum(*this, "cumulative_blast_depth_mul")) * cumulativeDepth, 1.0f);
  blastImpulse = finite(impulse, 0.0f);
  // Kept apart from blastDamage and combined with the other damage factors only when the spear
  // goes off.
  partDamageMul = PartDamageMulParam(*this);
  // The shared clamp of the blast shapes.
  blastRadius = std::clamp(blastRadius, 0.01f, 10.0f);
  cumulativeBlastRadius = std::clamp(cumulativeBlastRadius, 0.01f, 10.0f);
  cumulativeBlastDepth = std::clamp(cumulativeBlastDepth, 0.01f, 10.0f);
}

Vec3 ExplodingSpear::TipPosition() const {
  if (m_renderModel && fireBone >= 0) return BoneWorldMatrix(fireBone).Translation();
  return GetTransform().position;
}

bool ExplodingSpear::IsCoolingDown() const { return Now() < cooldownEnd; }
// The subtraction is done in f64 and only the short remainder is narrowed, which keeps precision
// when the game time is large.
f32 ExplodingSpear::GetCooldownRemaining() const { return static_cast<f32>(std::max(cooldownEnd - Now(), 0.0)); }

void ExplodingSpear::Think() {
  CarPart::Think();
  // Sampled before TryDetonate runs, so the tip models follow a blast on the next Think, while the
  // lights below query the cooldown again and react in the same one.
  const bool inCooldown = IsCoolingDown();
  if (PreDeployComponent* pre = PreDeployComponentType::Get(this))
    for (u32 i = 0; i < pre->models.Size(); ++i) {
      EngineEntity* model = pre->ModelAt(i);
      // Touches a model only when its hidden state differs from the wanted one, so a steady state
      // makes no calls.
      if (model && ((model->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) != inCooldown) pre->SetModelHidden(i, inCooldown);
    }
  if (IsRemoved()) return;
  // A destroyed spear stays on its car as a wreck: only a live one still watches for enemies.
  if (!IsReplica() && (m_stateFlags & ENTITY_DEAD) == 0) TryDetonate(false);
  // The flag makes this an edge: it is set by a blast and cleared here, so the announcement goes
  // out once and not on every frame the spear is armed.
  if (!IsCoolingDown() && detonated) {
    detonated = false;
    AnnounceCooldownEnd();
  }
  // The tip's lights go dark while the spear re-arms.
  SetPartLightsOn(*this, !IsCoolingDown());
  if (DebugWeapons())
    DebugDrawQueue::ForScene(GetScene()).Add(DebugDrawQueue::Sphere(TipPosition(), detonationRadius, 0xFFFF4F4Fu), Now());
}

void ExplodingSpear::AnnounceCooldownEnd() {
  // The call's handler runs on the sending machine as well.
  OnCooldownEndCall();
  // Replicas stop here because they got the call from the server. An entity without a network id
  // could not be addressed by the message.
  if (IsReplica() || NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  // The layout is the message id as a byte, then the call name's hash and the target's network id
  // as 32 bits each; the receiver depends on this order.
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView(kCooldownCall)));
  message.WriteUInt32(NetworkId());
  NamedCallSend::ToClients(message, 32, true);
}

void ExplodingSpear::OnCooldownEndCall() {
  const WeaponServices& s = GetWeaponServices();
  if (s.spearCooldownEnded) s.spearCooldownEnded(*this);
  if (Car* car = FindParentCar()) car->PlayPartSound(this, "cooldown_end_sound", nullptr, false);
}

void InstallSpearRemoteCall() {
  // Only the handler of an existing cell is set; if the call name has no cell, nothing is
  // installed.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView(kCooldownCall))) cell->handler = &ReceiveCooldownEnd;
}

// Forced skips the part listing, radius and enemy checks, but not the cooldown, hidden and removed
// checks, so a re-arming spear cannot be set off by its own destruction either.
bool ExplodingSpear::TryDetonate(bool forced) {
  if (IsCoolingDown() || SceneHidden(*this) || IsRemoved()) return false;
  Car* car = FindParentCar();
  if (!car || SceneHidden(*car) || car->IsRemoved()) return false;
  const Vec3 tip = TipPosition();
  if (!forced) {
    // A detached spear may still find its former car as parent, so the listing is checked as well
    // before it reacts to enemies.
    if (!car->HasPart(this) || detonationRadius <= 0.0f) return false;
    EnemyFilter filter(*car);
    if (!OverlapSphereAny(LevelPhysics(), QuerySphere{tip, detonationRadius}, true, kProximityMask, &filter))
      return false;
  }
  const WeaponServices& s = GetWeaponServices();
  // From here l gathers the damage factors by multiplication, starting at 1 when no car damage
  // service is installed.
  f32 l = s.carDamageFactor ? s.carDamageFactor(*car, DMG_BLAST) : 1.0f;
  if (perk.def && perk.def->mechanics == PerkMechanic::ELECTRO && perk.stack > 0)
    l *= 1.0f + static_cast<f32>(perk.stack) * perk.def->perk_damage_mul;
  // The speed bonus grows linearly up to the reference speed and is capped there. At speed 10 with
  // a reference of 20 and a coefficient of 0.5 the ratio is 0.5 and the factor 1.25. A reference
  // of 0 or less grants the full bonus.
  if (speedDamageCoef > 0.0f) {
    const f32 reference = car->GetThresholdSpeedSpearDamage(false);
    const f32 speed = car->GetLinearVelocity().Length();
    const f32 ratio = reference > 0.0f ? std::min(speed / reference, 1.0f) : 1.0f;
    l *= 1.0f + ratio * speedDamageCoef;
  }
  l *= PartPerkDamageMultiplier(*this);
  if (!std::isfinite(l)) l = 1.0f;
  // The state changes before any damage is dealt. The blast can kill parts and lead back here
  // through EmitDeathBlow; with a cooldown above zero that nested call then returns at the first
  // check.
  detonated = true;
  cooldownEnd = Now() + shootingCooldown;
  // The battle's tally counts each detonation as the spear's shot.
  FamilyTally::CountShot(FamilyTally::FamilyOf(this));
  // The part points along its local negative Z axis.
  const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // The car's blast radius multiplier and the infinite-ammunition perk's bonus widen the blast.
  const f32 radius = blastRadius * PerkMul(car->Params().blastRadiusMul) * (1.0f + car->GetBlastRadiusBonus());
  const f32 damage = ApplyPartDamageMul(l, partDamageMul) * blastDamage;
  BlastDamageParams blast(this, tip, std::isfinite(radius) ? radius : blastRadius, std::isfinite(damage) ? damage : 0.0f,
                          impulseToBreakable);
  blast.type = blastType;
  blast.direction = forward;
  blast.originOffset = blastOriginOffset;
  // The car, not the spear, is owner and credited source, so the damage counts for the car that
  // carries it.
  blast.owner = blast.creditedSource = car->Handle();
  blast.damageType = DMG_BLAST;
  blast.falloffDistance = blastCoefFalloffDistance;
  blast.coefAtMaxDist = blastCoefAtMaxDist;
  // Raised to 0 before the cast, since a negative count would wrap to a huge unsigned one.
  blast.shrapnelCount = static_cast<u32>(std::max(shrapnelCount, 0));
  blast.shrapnelDistance = shrapnelDist;
  blast.shrapnelDistanceCoef = shrapnelDistCoef;
  blast.cumulativeRadius = cumulativeBlastRadius;
  blast.cumulativeDepth = cumulativeBlastDepth;
  blast.cumulativeInitialReduceCoef = cumulativeInitialReduceCoef;
  blast.cumulativeReduceAddModifier = cumulativeReduceAddModifier;
  blast.leviathanCoef = leviathanDamageCoef;
  Projectile::DoBlastDamage(blast);
  // The explosion event: the detonation effects, the push of the blast wave and, on a server, the
  // event for the clients.
  if (ProjectileEvents().presentBlast) {
    HitEvent e;
    e.defIndex = Def() ? Def()->index : 0;
    e.playerIndex = GetEntityPlayerIndex(car);
    e.relationshipGroup = static_cast<u32>(RelationshipGroup());
    e.shooter = car;
    HitGeometry g;
    g.position = tip;
    // The event looks back from the hit toward the spear, so normal and direction are the reverse
    // of the blast's forward direction.
    g.normal = forward * -1.0f;
    g.direction = forward * -1.0f;
    g.radius = blastRadius;
    g.impulse = blastImpulse;
    ProjectileEvents().presentBlast(m_layerMask & 3u, e, g);
  }
  if (s.spearExploded) s.spearExploded(*this, *car, tip, forward * -1.0f);
  // The definition's burning area stays at the tip for the car.
  if (!IsReplica()) SpawnBurningAreaFromDef(tip, *this, car->Handle());
  // The blast may have removed or hidden the car or knocked this part off it, so all of that is
  // checked again before touching either.
  if (!SceneHidden(*car) && !car->IsRemoved() && car->HasPart(this)) {
    if (shootingCooldown == 0.0f) HealthComponent::Kill(this);
    BlastFeedback();
  }
  return true;
}

// Finds the player slot by comparing the car with the cars of the 32 player slots; a car in none
// of them gets no feedback.
void ExplodingSpear::BlastFeedback() {
  // Only a player's car feels its spear's blast, and only that player is told.
  Car* car = FindParentCar();
  i32 slot = -1;
  for (i32 i = 0; car && i < 32 && slot < 0; ++i)
    if (GetPlayerCar(i) == car) slot = i;
  if (slot < 0) return;
  const WeaponServices& s = GetWeaponServices();
  if (IsReplica()) {
    if (s.spearBlastFeedback) s.spearBlastFeedback(*this);
    return;
  }
  // Without a networked battle the player sits on this machine.
  if (NetworkId() == kNoNetworkId ||
      !EntityNotification::Send(NetworkId(), kBlastFeedbackNotification, nullptr, static_cast<u32>(slot), true))
    if (s.spearBlastFeedback) s.spearBlastFeedback(*this);
}

// Receiving end of the notification BlastFeedback sends. Other numbers are logged and otherwise
// ignored.
void ExplodingSpear::OnEntityNotification(u32 number, BitStream&) {
  if (number == kBlastFeedbackNotification) {
    const WeaponServices& s = GetWeaponServices();
    if (s.spearBlastFeedback) s.spearBlastFeedback(*this);
    return;
  }
  const StringView name = Def() ? Def()->Name() : StringView("?");
  CORE_LOG(LOG_ERROR, "Unknown entity notification %d for '%.*s'.", static_cast<i32>(number), int(name.len), name.ptr);
}

void ExplodingSpear::EmitDeathBlow(Car& car, const DamageInfo& killingDamage) {
  // The distance test is strict: with a radius of 0.5 a collision 0.4 from the tip sets the spear
  // off, one at exactly 0.5 does not, and a radius of 0 never does. The blast comes before the
  // base handling of the part's death.
  if (killingDamage.Has(DMG_COLLISION) && (killingDamage.position - TipPosition()).Length() < detonationRadius)
    TryDetonate(true);
  CarPart::EmitDeathBlow(car, killingDamage);
}

void ExplodingSpear::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  // Sent as a time on the server's clock, with 0 for a spear that has never fired.
  stream.WriteFloat(static_cast<f32>(cooldownEnd));
}

bool ExplodingSpear::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  const f32 t = stream.ReadFloat();
  // A non-finite time marks the whole stream as failed and leaves cooldownEnd as it was.
  if (stream.failed || !std::isfinite(t)) {
    stream.failed = true;
    return false;
  }
  // Shifts the end from the server's clock to the local one: an end of 105 at server time 100
  // leaves 5 seconds, so at local time 40 it becomes 45. Zero is kept as it is, because shifting
  // it would invent a time.
  cooldownEnd = t != 0.0f ? static_cast<f64>(t) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  return true;
}
