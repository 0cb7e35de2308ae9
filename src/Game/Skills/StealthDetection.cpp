/*
 * Finds hidden enemies for detector parts and turns the result into head angles, an indicator band
 * and a jittered hint position. OnPartParams creates a part's record and sets its radius; the
 * world system's pass then calls Update on the records, which searches afresh for a part mounted
 * on a car. Callbacks installed by Register copy a record into and out of the part's network state
 * and give the car's sound its strongest proximity. RevealAround borrows only a record's radius
 * and marks targets instead of choosing one.
 */
#include "Game/Skills/StealthDetection.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/LevelComponents.h"

u32 StealthDetectionComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind StealthDetectionComponent::s_kind = StealthDetectionComponentType::Describe("StealthDetectionComponent");

StealthDetectionServices& GetStealthDetectionServices() {
  static StealthDetectionServices s;
  return s;
}

namespace {
constexpr f32 kRadToDeg = 57.29577951308232f;
constexpr u32 kRadarHiddenAura = kAuraRadarHidden;
constexpr u32 kUnlockableBit = 0x02000000u;

const ScriptTable* DefTable(const EngineEntity& e) {
  const EntityDef* def = e.Def();
  return def && def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
}

bool IsDetectorPart(const CarPart& part) {
  bool on = false;
  if (const ScriptTable* t = DefTable(part)) t->GetBool("stealth_detector", on);
  return on;
}

f32 Modified(f32 value, f32 m) { return m >= 0.0f ? value * (m + 1.0f) : value / (1.0f - m); }

u32 Flags(const EngineEntity& e) {
  return e.m_stateFlags | (static_cast<u32>(e.m_sceneFlags) << 8) | (static_cast<u32>(e.m_setupFlags) << 16) |
         (static_cast<u32>(e.m_cinematicFlags) << 24);
}

f32 MoveAngle(f32 from, f32 to, f32 step) {
  // The remainder picks the shorter way round: from 170 to -170 is +20, not -340, so a step of 5
  // gives 175. The final remainder folds the sum back into -180 to 180, so 178 + 5 becomes -177.
  f32 d = std::remainder(to - from, 360.0f);
  d = std::clamp(d, -step, step);
  return std::remainder(from + d, 360.0f);
}

Car* DirectCar(const EngineEntity& part) { return AsCar(part.Parent()); }

bool PartDisabled(const CarPart& part) {
  const PowerComponent* power = FindPowerComponent(&part);
  return power && power->IsDisabled();
}

bool HasStealthDetector(const CarPart& part) { return IsDetectorPart(part); }

void StealthState(const CarPart& part, CarPartStealthState& out) {
  const StealthDetectionComponent* c = StealthDetectionComponent::Get(&part);
  if (!c) return;
  const EngineEntity* target = Game::ResolveEntityReference(c->target);
  out.targetNetworkId = target && target->NetworkId() != kNoNetworkId ? static_cast<i32>(target->NetworkId()) : -1;
  out.level = c->proximity;
  out.yaw = c->yaw;
  out.pitch = c->pitch;
  // The direction leads to the jittered hint centre, not to the target itself, and is zero without
  // a target or when the centre lies on the part.
  const Vec3 d = c->hintCenter - part.GetTransform().position;
  out.direction = target && d.LengthSq() > 1e-12f ? d.Normalized() : Vec3();
}

// The car's stealth detector sound follows the strongest detection among its detector parts.
f32 CarDetection(const Car& car) {
  f32 best = 0.0f;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* part = car.PartAt(i);
    const StealthDetectionComponent* c = part && !part->IsRemoved() ? StealthDetectionComponent::Get(part) : nullptr;
    if (c && std::isfinite(c->proximity)) best = std::max(best, c->proximity);
  }
  return best;
}

// Received numbers are made finite first, because yaw and pitch feed the next MoveAngle and a NaN
// would carry over from frame to frame. Target and level last only until an Update of a mounted
// part runs its own search.
void SetStealthState(CarPart& part, const CarPartStealthState& state) {
  StealthDetectionComponent* c = StealthDetectionComponent::Get(&part);
  if (!c) return;
  c->proximity = std::clamp(std::isfinite(state.level) ? state.level : 0.0f, 0.0f, 1.0f);
  c->yaw = std::isfinite(state.yaw) ? state.yaw : 0.0f;
  c->pitch = std::isfinite(state.pitch) ? state.pitch : 0.0f;
  if (state.targetNetworkId < 0) {
    c->target = Game::kNoEntityReference;
  } else {
    c->target.kind = 0;
    c->target.levelSerial = EntityList::LevelSerial();
    c->target.index = state.targetNetworkId;
  }
}

}  // namespace

DURN_RTTI_CLASS(StealthDetectionSystem, EntityWorldSystem);

StealthDetectionSystem::StealthDetectionSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
}

void StealthDetectionSystem::Update(const WorldSystemContext& context) {
  if (m_world) StealthDetection::UpdateAll(*m_world, context.dt, !EngineFlags::IsBattleClient());
}

StealthDetectionComponent* StealthDetectionComponent::Get(const EngineEntity* part) {
  return part && StealthDetectionComponentType::StorageOf(part) ? StealthDetectionComponentType::Get(part) : nullptr;
}

void StealthDetectionComponent::SetRadius(f32 radius, f32 radiusModifier, f32 hintModifier) {
  const f32 r = std::isfinite(radius) ? std::max(radius, 0.0f) : 0.0f;
  detectionRadius = std::isfinite(radiusModifier) ? Modified(r, radiusModifier) : r;
  hintRadius = std::isfinite(hintModifier) ? Modified(kBaseHintRadius, hintModifier) : kBaseHintRadius;
}

void StealthDetectionComponent::Update(f32 dt, bool authoritative) {
  const auto* part = entity && entity->IsA(CarPart::s_class) ? static_cast<const CarPart*>(entity) : nullptr;
  Car* car = part ? DirectCar(*part) : nullptr;
  // A part that is off its car keeps its last target, angles and band, as nothing below runs.
  if (!part || !car) return;
  // A car held by a forced parking brake (a countdown, a cut scene) searches nothing.
  enabled = !car->m_parkingBrakeForced && !(car->m_stateFlags & ENTITY_DEAD) && !PartDisabled(*part);
  const Game::EntityReference before = target;
  EngineEntity* winner = nullptr;
  f32 winnerDist = 0.0f;
  if (enabled) {
    const auto* storage = StealthDetectionTargetComponentType::StorageOf(entity);
    const f32 radiusSq = detectionRadius * detectionRadius;
    // The search limit doubles as the best distance so far, both squared. The strict comparison
    // leaves out a target exactly on the radius, lets a radius of 0 find nothing and keeps the
    // first of two equally near targets.
    f32 best = radiusSq;
    const Vec3 from = entity->GetTransform().position;
    const StealthDetectionServices& s = GetStealthDetectionServices();
    for (u32 i = 0; storage && i < storage->Count(); ++i) {
      EngineEntity* e = storage->EntityAt(i);
      if (!e || e == car || !e->IsA(BaseEntity::s_class)) continue;
      if (Flags(*e) & (ENTITY_REMOVED | ENTITY_DEAD | kEntityStateNotTargetable | kUnlockableBit)) continue;
      if (!(e->m_layerMask & car->m_layerMask)) continue;
      if (GetEntitiesRelationship(entity, e) != static_cast<u8>(Game::ERelationshipKind::Enemy)) continue;
      if (!static_cast<BaseEntity*>(e)->IsStealthed()) continue;
      const AuraHolderComponent* auras = AuraHolderComponentType::StorageOf(e) ? AuraHolderComponentType::Get(e) : nullptr;
      if (auras && auras->HasAura(kRadarHiddenAura)) continue;
      const f32 d2 = (e->GetTransform().position - from).LengthSq();
      const f32 factor = s.detectionFactor ? s.detectionFactor(*e) : 1.0f;
      // A factor above 1 makes the target seem nearer: at 60 m with factor 2 it competes as 3600 /
      // 4 = 900, or 30 m. The real distance is kept separately for proximity and the hint.
      const f32 effective = factor > 0.0f ? d2 / (factor * factor) : d2;
      if (effective < best) {
        best = effective;
        winner = e;
        winnerDist = std::sqrt(d2);
      }
    }
  }
  if (!winner) {
    target = Game::kNoEntityReference;
    proximity = 0.0f;
    nextHintMove = 0.0;
  } else {
    target = Game::MakeEntityReference(winner);
    // Proximity uses the real distance, so a target found at 60 m by a 50 m detector thanks to its
    // factor gives 1 - 60 / 50 = -0.2, which is clamped to 0.
    proximity = detectionRadius > 0.0f ? std::clamp(1.0f - winnerDist / detectionRadius, 0.0f, 1.0f) : 0.0f;
  }
  if (enabled && turnSpeed != 0.0f) {
    // Without a winner these zeros stay, so the head swings back to rest at the same speed; a
    // disabled detector skips the block and holds its angles.
    yawTarget = 0.0f;
    pitchTarget = 0.0f;
    if (winner) {
      const Vec3 local = entity->GetTransform().InverseTransformPoint(winner->GetTransform().position);
      if (local.LengthSq() > 1e-12f) {
        const Vec3 n = local.Normalized();
        // In the part's own space -z is straight ahead, so a target at local -x gives a yaw of
        // +90. The clamp below keeps a rounding error in n.y from making asin return NaN.
        yawTarget = std::atan2(-n.x, -n.z) * kRadToDeg;
        pitchTarget = std::asin(std::clamp(n.y, -1.0f, 1.0f)) * kRadToDeg;
      }
    }
    const f32 step = std::fabs(turnSpeed) * dt;
    yaw = MoveAngle(yaw, yawTarget, step);
    pitch = MoveAngle(pitch, pitchTarget, step);
  }
  const bool showing = winner || (entity->m_stateFlags & ENTITY_DEAD);
  // With a radius of 100 m a target at 90 m has proximity 0.1 and band 0, at 60 m 0.4 and band 1,
  // at 30 m 0.7 and band 2. A dead part without a target shows band 0, as its proximity was just
  // reset.
  indicatorBand = !showing ? -1 : proximity <= 0.2f ? 0 : proximity <= 0.5f ? 1 : 2;
  if (EffectEntity* fx = EffectEntity::FromHandle(indicatorEffect)) {
    if (indicatorBand < 0) {
      if (fx->IsPlaying()) fx->Stop();
    } else {
      if (!fx->IsPlaying()) fx->Play();
      for (u32 i = 0; i < 3; ++i) fx->SetUserParam(i, static_cast<i32>(i) == indicatorBand ? 1.0f : 0.0f);
    }
  }
  const bool changed = before.kind != target.kind || before.index != target.index;
  if (authoritative && winner && changed) ModuleEffects::Count(ModuleEffects::Effect::StealthDetected);
  if (authoritative && winner && (g_FrameTimer.gameTime >= nextHintMove || changed)) {
    // Each axis moves by at most half the hint radius, so even the corner offset, 22.5 * 1.41 =
    // 31.8 m for a radius of 45 m, leaves the target inside the circle when it is placed. A closer
    // target caps the offset at its own distance: 10 m away, at most 10 m per axis.
    const f32 l = std::min(hintRadius * 0.5f, winnerDist);
    const Vec3 at = winner->GetTransform().position;
    const f32 dx = (SharedRandom::NextFloat() * 2.0f - 1.0f) * l;
    const f32 dz = (SharedRandom::NextFloat() * 2.0f - 1.0f) * l;
    hintCenter = Vec3(at.x + dx, at.y, at.z + dz);
    nextHintMove = g_FrameTimer.gameTime + kHintPeriod;
  }
}

namespace StealthDetection {
void Register() {
  StealthDetectionComponentType::Register();
  AddGameWorldSystemClass(&StealthDetectionSystem::s_class, GameWorldSystemPlace::MagneticEntity);
  CarPartNetBlockHooks& hooks = CarPartNetBlocks();
  // The first slot stands for all three: when it is taken none is replaced, so the callbacks stay
  // a matched set.
  if (!hooks.hasStealthDetector) {
    hooks.hasStealthDetector = &HasStealthDetector;
    hooks.stealthState = &StealthState;
    hooks.setStealthState = &SetStealthState;
  }
  if (!CarPresentation().stealthDetection) CarPresentation().stealthDetection = &CarDetection;
}

void OnPartParams(CarPart& part) {
  if (!IsDetectorPart(part) || !StealthDetectionComponentType::StorageOf(&part)) return;
  StealthDetectionComponent* c = StealthDetectionComponentType::GetOrAdd(&part);
  if (!c) return;
  c->entity = &part;
  // On a repeated call the live handle keeps a second effect from being created, while the radius
  // and turn speed below are still refreshed.
  if (!EffectEntity::FromHandle(c->indicatorEffect)) {
    // The indicator waits, stopped, at the bone "fx" (the part itself without it).
    const i32 fxBone = part.m_renderModel ? part.m_renderModel->FindBone(NameTable::Intern("fx")) : -1;
    if (EffectEntity* fx = part.CreateEffectFromDefKey("work_effect", false, fxBone > 0 ? fxBone : 0)) {
      fx->Stop();
      c->indicatorEffect = fx->Handle();
    }
  }
  const ScriptTable* t = DefTable(part);
  f32 radius = 0.0f, turn = 0.0f;
  if (t) {
    t->GetFloat("detection_radius", radius);
    t->GetFloat("rot_speed", turn);
  }
  // The item's own definition sets the radius when it has one.
  if (const ScriptTable* itemTable = PartItemTable(part); itemTable && itemTable != t) {
    f32 itemRadius = 0.0f;
    if (itemTable->GetFloat("detection_radius", itemRadius) && std::isfinite(itemRadius)) radius = itemRadius;
  }
  if (!std::isfinite(radius)) radius = 0.0f;
  c->turnSpeed = std::isfinite(turn) ? turn : 0.0f;
  // The item's qualifier perk widens or narrows the radius and the hint circle.
  f32 radiusMul = 0.0f, hintMod = 0.0f;
  // Both modifiers start at 0, which Modified() treats as no change, so an item without a
  // qualifier keeps the plain radius and the 45 m circle.
  const DamageItems::ItemRef& item = GetEntityKepItem(&part);
  const CarSkillServices& perks = GetCarSkillServices();
  if (item.qualifier && perks.perkFloat) {
    perks.perkFloat(item.qualifier, "detection_radius_mul", &radiusMul);
    perks.perkFloat(item.qualifier, "hint_circle_radius_mod", &hintMod);
  }
  c->SetRadius(radius, radiusMul, hintMod);
}

// Wider than the search in Update: whatever is not a friend counts, the target need not be
// stealthed, and neither layers nor the detection factor matter. Distance is measured from `at`,
// while friendship is judged from the unit.
void RevealAround(const StealthDetectionComponent& detector, const EngineEntity& unit, const Vec3& at) {
  const auto* storage = StealthDetectionTargetComponentType::StorageOf(&unit);
  const f32 radiusSq = detector.detectionRadius * detector.detectionRadius;
  if (!storage || !at.IsValid() || !(radiusSq > 0.0f)) return;
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    if (!e || e == &unit || (Flags(*e) & ENTITY_REMOVED)) continue;
    if (GetEntitiesRelationship(&unit, e) == static_cast<u8>(Game::ERelationshipKind::Friend)) continue;
    if ((e->GetTransform().position - at).LengthSq() >= radiusSq) continue;
    const AuraHolderComponent* auras = AuraHolderComponentType::StorageOf(e) ? AuraHolderComponentType::Get(e) : nullptr;
    if (auras && auras->HasAura(kRadarHiddenAura)) continue;
    // A seen target leaves its stealth on its own next update.
    if (StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(e)) seen->value = 1;
  }
}

void UpdateAll(EntityWorld& world, f32 dt, bool authoritative) {
  auto* storage = static_cast<StealthDetectionComponentType::Storage*>(world.Storage(StealthDetectionComponent::s_typeId));
  if (!storage || StealthDetectionComponent::s_typeId == ComponentKind::kUnregistered) return;
  for (StealthDetectionComponent* c : storage->Records())
    if (c && c->entity) c->Update(dt, authoritative);
}
}  // namespace StealthDetection
