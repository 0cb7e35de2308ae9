// The car's view-side steps and the perk hooks that weapons and parts call:
//
// [SECTION] viewer tests: IsViewerOrFriendly, IsVisibleToCar
// [SECTION] visibility: the stealth radius, SetHiddenRecursive, UpdateVisibility and the perk effects
// [SECTION] the controlled entity, camera transparency, the half-grounded flag
// [SECTION] perk hooks: wall hack, kind damage bonus, part use, stealth, drift boost
// [SECTION] start-up: the behaviour's think steps
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"

// Distance in world units, measured from the camera to the car's origin or to a part's origin.
// Both camera tests below read it, so a change moves the fade-out from inside and the fade of cars
// in the way together.
CVar cam_carTrancparencyRadius("cam_carTrancparencyRadius", CVAR_FLOAT, "5", 0);

CarBehaviourHooks& CarBehaviour() {
  static CarBehaviourHooks hooks;
  return hooks;
}

namespace carview {
using M = PerkMechanic;
// Null when no slot is viewed or the player hook is not installed; callers have to cope with both.
EngineEntity* ViewedEntity() {
  const i32 slot = GetClientViewedSlot();
  return slot >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
}
M MechanicOf(const Car& car) { return car.perk.def ? car.perk.def->mechanics : M::NONE; }
// -1 stands for "no group": a null entity, or one that is not a BaseEntity.
i32 GroupOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : -1;
}
}  // namespace carview

using namespace carview;

// ---- [SECTION] viewer tests ----
bool IsViewerOrFriendly(const EngineEntity* entity) {
  const EngineEntity* viewed = ViewedEntity();
  if (entity && entity == viewed) return true;
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  // Without a local player in use there is nobody to hide things from, so everything counts as
  // friendly, even a null entity. IsStealthHiddenFromViewer then hides nothing.
  if (local == -1 || !(Gameplay().playerInUse && Gameplay().playerInUse(local))) return true;
  const RelationshipTable* rel = RelationshipTable::Get();
  // The group is that of the entity being watched, so a spectator judges friend and foe from the
  // viewed side. The player's own group serves only while nothing is viewed.
  const i32 viewerGroup = viewed ? GroupOf(viewed) : (Gameplay().playerGroup ? Gameplay().playerGroup(local) : 0);
  return rel && entity && rel->GetRelationship(viewerGroup, GroupOf(entity)) == 0;
}

bool IsVisibleToCar(const EngineEntity* entity, const Car& car) {
  if (!entity || (entity->m_sceneFlags & ENTITY_SCENE_HIDDEN)) return false;
  const AuraHolderComponent* auras = AuraHolderComponent::Get(entity);
  // A spy drone aura shows the entity whatever its radar component says, unless radar jamming
  // cancels it. After that the radar component decides, and an entity without one is visible.
  if (AuraHolderComponent::HasAura(auras, static_cast<u32>(SpellAuraType::SPY_DRONE)) &&
      !AuraHolderComponent::HasAura(auras, static_cast<u32>(SpellAuraType::RADAR_JAMMING)))
    return true;
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(entity)) return radar->IsVisibleTo(&car);
  return true;
}

// ---- [SECTION] visibility ----
f32 StealthDetectionRadius(const CarStealthState& s, f32 speed) {
  // A zero speedForMax switches the speed rule off and leaves the base radius.
  if (s.speedForMax == 0.0f || speed <= s.speedForMin) return s.detectionRadius;
  // Equal bounds make the rule a step: the speed is already above the minimum here, and the
  // division below would be by zero.
  if (s.speedForMin == s.speedForMax) return s.maxDetectionRadius;
  // Linear between the two speeds. With radius 20 at speed 10 and radius 60 at speed 40, a speed
  // of 25 gives t = 0.5 and a radius of 40.
  const f32 t = std::clamp((speed - s.speedForMin) / (s.speedForMax - s.speedForMin), 0.0f, 1.0f);
  return s.detectionRadius + t * (s.maxDetectionRadius - s.detectionRadius);
}

void SetHiddenRecursive(EngineEntity* entity, bool hidden, bool forced) {
  if (!entity) return;
  const CarBehaviourHooks& hooks = CarBehaviour();
  // The return also skips the children, so the whole subtree keeps its present state. A forced
  // hide ignores this exemption.
  if (hidden && !forced && hooks.keepsShownWithOwner && hooks.keepsShownWithOwner(*entity)) return;
  // An always-hidden part turns a show into a hide, and the changed flag is what its children
  // receive below.
  if (!hidden)
    if (const CarPart* part = AsCarPart(entity); part && hooks.alwaysHidden && hooks.alwaysHidden(*part)) hidden = true;
  if (hooks.hide)
    hooks.hide(*entity, hidden);
  else
    entity->SetHidden(hidden);
  for (EngineEntity* c = entity->FirstChild(); c; c = c->NextSibling()) SetHiddenRecursive(c, hidden, forced);
}

bool Car::IsStealthHiddenFromViewer() const {
  // Friends are tested first, so a stealthed car stays visible to its own side at any distance.
  if (IsViewerOrFriendly(this) || m_stealth.level < kCarStealthedLevel) return false;
  const Car* viewer = AsCar(ViewedEntity());
  // A viewer that is not in a car has no detection radius and never sees a stealthed enemy car.
  if (!viewer) return true;
  // Used as it stands when the stealth does not come from an active module whose entity still
  // exists.
  f32 radius = 35.0f;
  if (m_stealth.active && m_stealth.hasModule && EntityIdTable::Get(m_stealth.moduleEntity)) {
    EngineEntity* mover = EntityIdTable::Get(m_stealth.speedEntity);
    // From m/s to km/h, the unit in which the radius rule gets its speeds: 10 m/s becomes 36. A
    // missing speed entity counts as standing still.
    const f32 speed = mover ? mover->GetLinearVelocity().Length() * 3.6f : 0.0f;
    radius = StealthDetectionRadius(m_stealth, speed);
  }
  // These two sources can only shrink the radius: a module radius of 60 drops to 35, one of 20
  // stays.
  if (m_stealth.secondFlag || m_auraModifiers.stealth) radius = std::min(radius, 35.0f);
  return (viewer->GetWorldCenter() - GetWorldCenter()).LengthSq() >= radius * radius;
}

void Car::UpdateVisibility(bool force) {
  const bool hidden = IsStealthHiddenFromViewer();
  const bool forcedHide = m_forcedHide[0] || m_forcedHide[1];
  const bool h = hidden || forcedHide;
  // While hidden, the walk is repeated on every call, so children attached since the last one are
  // hidden too. m_viewHidden adds one more walk to show the car again; after that a visible car
  // costs nothing here unless forced.
  if (force || h || m_viewHidden) {
    // Only a forced hide is passed on as forced. Under plain stealth, entities that
    // keepsShownWithOwner names stay as they are.
    SetHiddenRecursive(this, h, forcedHide);
    m_viewHidden = h;
  }
  if (CarBehaviour().refreshPartVisibility) CarBehaviour().refreshPartVisibility(*this);
  // The cabin perk's two effects.
  const f64 now = g_FrameTimer.gameTime;
  const CarPerkState& p = perk;
  i32 first = -1, second = -1;  // -1 untouched, else the shown state
  switch (MechanicOf(*this)) {
    case M::SCARLET_SPEEDSTER:
      // The factor is 1/3.6: perk_param is in km/h and the smoothed speed in m/s, so a parameter
      // of 36 shows the effect up to 10 m/s.
      first = p.def && m_smoothedSpeed <= p.def->perk_param * 0.2777778f;
      second = p.value == 0.0f;
      break;
    case M::ANGEL_CAR:
      // Without extra_stack the effect stays at -1, untouched, rather than being hidden.
      if (p.def && p.def->extra_stack) first = p.stack == 0;
      break;
    case M::POWER_IS_POWER:
      first = p.stack != 1;
      second = p.stack == 1;
      break;
    case M::SPEED_VS_DAMAGE:
      first = !(p.stack == 1 && p.timer == 0.0);
      second = p.stack == 1;
      break;
    case M::BLAST_RADIUS_INFINITY_AMMO: first = now >= p.timer; break;
    default: break;
  }
  m_perkEffectShown[0] = first;
  m_perkEffectShown[1] = second;
}

// ---- [SECTION] the controlled entity, camera transparency, the half-grounded flag ----
EngineEntity* Car::GetControlledEntity() const { return Game::ResolveEntityReference(m_controlledEntity); }

bool Car::IsBotWithSlot() const {
  const i32 slot = GetEntityPlayerIndex(this);
  // The range check comes first so that IsBotSlot is asked only about slots 0 to 31.
  return slot >= 0 && slot <= 31 && IsBotSlot(slot);
}

EngineEntity* Car::GetBotTarget() const { return EntityIdTable::Get(m_ai.currentEnemy); }

// Steps a small state machine: 0 is no controlled entity, 1 is one under control, 2 is the wait
// after it has vanished. BlocksCameraView treats 1 and 2 alike, so other cars do not fade for that
// viewer until the wait is over.
void Car::UpdateControlledEntity() {
  const f64 now = g_FrameTimer.gameTime;
  EngineEntity* e = GetControlledEntity();
  // A wreck, or an entity that hands control back itself, goes straight to 0 without the wait of
  // mode 2.
  if (m_wreck || (e && CarBehaviour().returnsControl && CarBehaviour().returnsControl(*e))) {
    m_controlledEntity = Game::kNoEntityReference;
    m_controlledEntityMode = 0;
    return;
  }
  switch (m_controlledEntityMode) {
    case 0:
      if (e) m_controlledEntityMode = 1;
      break;
    case 1:
      // The reference no longer resolves, so the entity is gone. The wait lasts as long as the
      // hook says, or 1 when there is no hook.
      if (!e) {
        m_controlledEntityMode = 2;
        m_controlReturnEnd = now + (CarBehaviour().cruiseMissileKillCamTime ? CarBehaviour().cruiseMissileKillCamTime() : 1.0f);
      }
      break;
    case 2:
      if (now >= m_controlReturnEnd) m_controlledEntityMode = 0;
      break;
    default: CORE_CHECK(false);
  }
}

namespace carview {
// On false the two vectors may be unset, so callers must leave before reading them.
bool Camera(Vec3* position, Vec3* lookAt) { return CarBehaviour().camera && CarBehaviour().camera(position, lookAt); }
Vec3 ViewDirection(const Vec3& position, const Vec3& lookAt) {
  const Vec3 d = lookAt - position;
  // Coinciding points give a zero vector instead of a division by zero.
  return d.LengthSq() <= 1e-12f ? Vec3() : d * (1.0f / d.Length());
}
}  // namespace carview

bool Car::IsCameraInside() const {
  if (this != ViewedEntity()) return false;
  Vec3 position, lookAt;
  if (!Camera(&position, &lookAt)) return false;
  // Only a camera looking upward by more than about 20 degrees counts (the sine of the angle is
  // 0.35), as when it is pressed low under the car.
  if (ViewDirection(position, lookAt).y <= 0.35f) return false;
  const f32 r = cam_carTrancparencyRadius.Float();
  if ((position - GetTransform().position).LengthSq() <= r * r) return true;
  for (u32 i = 0; i < PartCount(); ++i)
    if (const CarPart* p = PartAt(i); p && (position - p->GetTransform().position).LengthSq() <= r * r) return true;
  return false;
}

bool Car::BlocksCameraView() const {
  EngineEntity* viewed = ViewedEntity();
  if (this == viewed) return false;
  if (CarBehaviour().cameraBlocksTransparency && CarBehaviour().cameraBlocksTransparency()) return false;
  const Car* viewedCar = AsCar(viewed);
  if (!viewedCar || viewedCar->m_controlledEntityMode != 0) return false;
  Vec3 position, lookAt;
  if (!Camera(&position, &lookAt)) return false;
  const f32 r = cam_carTrancparencyRadius.Float();
  // Cheap rejection before the loop over the parts. The extra 44 allows for parts far from the
  // car's origin; at the default radius the limit is 49.
  if ((GetTransform().position - position).LengthSq() > (r + 44.0f) * (r + 44.0f)) return false;
  const Vec3 d = ViewDirection(position, lookAt);
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p) continue;
    const Vec3 v = p->GetTransform().position - position;
    const f32 d2 = v.LengthSq();
    // A part closer than 5 units blocks the view in any direction, even behind the camera.
    if (d2 < 25.0f) return true;
    // The factor is the cosine of 10 degrees, so this is a cone around the view line. With the
    // radius raised to 10, a part 8 units away blocks when its distance along the view exceeds
    // about 7.88.
    if (d2 <= r * r && std::sqrt(d2) * 0.9848077f < Dot(v, d)) return true;
  }
  return false;
}

void Car::UpdateTransparency(f32 dt, bool carCameraActive) {
  // Here 1 is fully opaque and 0 fully faded. Without a car camera the value jumps back to 1 with
  // no fade.
  if (!carCameraActive || m_keepOpaque) {
    m_transparency = 1.0f;
    return;
  }
  const f32 target = IsCameraInside() ? 0.0f : BlocksCameraView() ? 0.2f : 1.0f;
  // Three units per second: fading from 1 to 0.2 takes about 0.27 s. The min and max below stop
  // the last step at the target.
  const f32 step = 3.0f * dt;
  m_transparency = std::clamp(target > m_transparency ? std::min(target, m_transparency + step)
                                                      : std::max(target, m_transparency - step),
                              0.0f, 1.0f);
}

void Car::UpdateHalfGrounded(bool includeTracks) {
  const u32 wheels = m_wheels.Size(), tracks = m_tracks.Size();
  const bool others = !m_verticalLegs.Empty() || !m_hovers.Empty() || !m_legs.Empty();
  // The flag applies only to cars that run purely on wheels, or on wheels and tracks when tracks
  // are included. Any leg or hover clears it, and so does a track when tracks are not included.
  if (others || (includeTracks ? wheels == 0 && tracks == 0 : (tracks != 0 || wheels == 0))) {
    m_halfGrounded = false;
    return;
  }
  u32 n = 0;
  // A wheel without a contact record counts as off the ground.
  for (u32 i = 0; i < wheels; ++i) n += i < m_contacts.wheels.Size() && m_contacts.wheels[i].ground.touching;
  if (includeTracks)
    for (u32 t = 0; t < tracks; ++t) {
      // A track counts as one mover, grounded as soon as one roller touches. Its rollers sit in a
      // block of kTrackSlots records, so track 1 starts at index kTrackSlots.
      bool any = false;
      for (u32 r = 0; r < std::min<u32>(m_tracks[t].rollerCount, CarGroundContacts::kTrackSlots); ++r) {
        const u32 k = t * CarGroundContacts::kTrackSlots + r;
        any |= k < m_contacts.trackRollers.Size() && m_contacts.trackRollers[k].ground.touching;
      }
      n += any;
    }
  // Half, rounded up: 4 wheels need 2 on the ground, 5 need 3.
  m_halfGrounded = n >= (includeTracks ? (wheels + tracks + 1) / 2 : (wheels + 1) / 2);
}

// ---- [SECTION] perk hooks ----
bool Car::SeesThroughWalls(const EngineEntity* target) const {
  if (MechanicOf(*this) != M::WALL_HACK || perk.stack != 2) return false;
  const RelationshipTable* rel = RelationshipTable::Get();
  CORE_CHECK(rel);
  if (!target || !target->IsA(BaseEntity::s_class)) return false;
  // Only relationship 2 passes; 0 is what IsViewerOrFriendly takes as friendly.
  if (rel->GetRelationship(RelationshipGroup(), GroupOf(target)) != 2) return false;
  return AsCar(const_cast<EngineEntity*>(target)) || (CarBehaviour().wallHackTarget && CarBehaviour().wallHackTarget(*target));
}

f32 Car::GetKindDamageBonus(const EngineEntity* target, u32 kind, bool applyPerk) const {
  // Guards the array index, which runs from 0 to 3.
  if (kind > 3) return 0.0f;
  f32 b = m_kindDamageBonus[kind];
  // Kind 3 never gets the perk's share. applyPerk governs this term only; the hero bonus below is
  // added regardless.
  if (kind != 3 && applyPerk && MechanicOf(*this) == M::RATMASTER && perk.stack == 2) b += perk.def->perk_damage_mul;
  // The broodmother's bonus within its radius ("param"), measured over the ground plane.
  if (m_hero.def && m_hero.def->mechanics == CarHeroMechanics::Broodmother && m_hero.active && target) {
    const Vec3 d = target->GetTransform().position - GetTransform().position;
    if (d.x * d.x + d.z * d.z < m_hero.def->param * m_hero.def->param) b += m_hero.def->hero_damage_mul;
  }
  return b;
}

void Car::OnPartUsed(EngineEntity* part, f32 a, f32 b, f32 c) {
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  const CarBehaviourHooks& hooks = CarBehaviour();
  bool reveal = true;
  switch (MechanicOf(*this)) {
    case M::SCARLET_SPEEDSTER: {
      u32 itemClass = 0;
      // The limit is tested before the addition and the sum is not clamped.
      if (m_scarletCharge < perk.def->perk_max_value && part && hooks.boostingBooster && hooks.boostingBooster(*part, &itemClass))
        m_scarletCharge += PerkClassFactor(*perk.def, itemClass, false);
      break;
    }
    case M::STEALTH_SHOOTER:
      // Until the timer runs out, using a part does not give the car away.
      if (now < perk.timer) reveal = false;
      break;
    default: break;
  }
  if (reveal && part && hooks.revealExempt && hooks.revealExempt(*part)) reveal = false;
  if (reveal) {
    if (m_stealth.hasModule && EntityIdTable::Get(m_stealth.moduleEntity) && m_stealth.active && m_stealth.revealAllowed &&
        hooks.leaveStealth)
      hooks.leaveStealth(*this, part);
    if (hooks.auraHolderUse) hooks.auraHolderUse(*this);
  }
  // The name mask breaks on every use, even one that does not reveal the car.
  BreakNameMask();
  if (RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->lastShotTime = now;
  if (hooks.perkComponentUse) {
    // The part gets the three values; the car's own components follow and get zeros.
    if (part) hooks.perkComponentUse(*part, a, b, c);
    hooks.perkComponentUse(*this, 0.0f, 0.0f, 0.0f);
  }
}

void Car::TriggerPerkComponents(EngineEntity* entity) {
  CORE_CHECK(!IsReplica());
  if (!CarBehaviour().perkComponentTrigger) return;
  if (entity) CarBehaviour().perkComponentTrigger(*entity);
  CarBehaviour().perkComponentTrigger(*this);
}

bool Car::IsInStealth() const {
  // The module counts only while its entity still exists. Unlike IsStealthHiddenFromViewer, this
  // does not look at the stealth level.
  return (m_stealth.active && m_stealth.hasModule && EntityIdTable::Get(m_stealth.moduleEntity)) || m_stealth.secondFlag ||
         m_auraModifiers.stealth;
}

bool Car::IsNameMaskActive() const {
  return perk.def && MechanicOf(*this) == M::SPY_CABIN && perk.stack != 0 && g_FrameTimer.gameTime < perk.timer;
}

void Car::BreakNameMask() {
  if (!IsNameMaskActive()) return;
  // Clearing the stack is what ends the mask. The timer is then reused for a moment perk_time
  // ahead: broken at 100 with a perk_time of 5, it holds 105.
  perk.stack = 0;
  perk.timer = g_FrameTimer.gameTime + perk.def->perk_time;
}

bool Car::IsDriftBoostedPart(const EngineEntity* entity) const {
  const CarPart* part = AsCarPart(const_cast<EngineEntity*>(entity));
  if (!part || !part->referenceWheelFlag || !perk.def) return false;
  if (MechanicOf(*this) == M::WILD_DRIFT) return perk.timer > g_FrameTimer.gameTime;
  if (MechanicOf(*this) == M::WILDER_DRIFT) return perk.active;
  return false;
}

// ---- [SECTION] start-up ----
namespace carview {
void (*s_otherStep)(Car&, CarThinkStep, const CarThinkFrame&) = nullptr;
bool s_installed = false;

void BehaviourThinkStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  switch (step) {
    case CarThinkStep::CoveredWreck: car.ProbeCoveredWreck(); break;
    case CarThinkStep::LiftingJack:
      if (car.m_carClass == 1) car.UpdateLeviathanFocus();
      car.UpdateControlledEntity();
      break;
    case CarThinkStep::Stealth:
      WatchCarAuras(car);
      car.UpdateVisibility(false);
      // An installed camera hook stands for an active car camera; without one the car is set
      // opaque.
      car.UpdateTransparency(frame.dt, CarBehaviour().camera != nullptr);
      car.UpdateSniperMode(frame.dt);  // after visibility, before power
      break;
    case CarThinkStep::PerkUpdates:
      car.UpdateCabinPerk(frame.dt);
      UpdateCarPerkComponents(car, car.m_perkComponentModifiers);
      car.UpdateSkill(frame.dt);
      car.UpdateHero();  // after the cabin perk
      break;
    case CarThinkStep::PartUpdates:  // authoritative
      ExplodeCarPerkComponents(car);
      if (!car.m_wreck) car.UpdateFootTriggers();
      break;
    case CarThinkStep::Grounding:
      // Called without tracks, so a tracked car always gets false here. A replica does not compute
      // the flag in this step.
      if (!car.IsReplica()) car.UpdateHalfGrounded(false);
      break;
    case CarThinkStep::RemainingEffects:
      car.UpdateDetailTexture();
      car.UpdateInteractionUser();
      break;
    default: break;
  }
  // The handler found at installation runs after the work above, for every step, including those
  // not handled here.
  if (s_otherStep) s_otherStep(car, step, frame);
}
bool InStealthOp(const Car& car) { return car.IsInStealth(); }
void PartsUndamageableOp(Car& car) { car.MakeCarPartsUndamageable(); }
void (*s_otherQueued)(EngineEntity*) = nullptr;
// Cars are dealt with here and not passed on; other entities go to the handler that was installed
// before.
void QueuedStructureChange(EngineEntity* entity) {
  if (Car* car = AsCar(entity))
    car->OnStructureChanged();
  else if (s_otherQueued)
    s_otherQueued(entity);
}

void (*s_otherNotification)(Car&, const CarNotificationEvent&) = nullptr;
// A client replays the perk's presentation events.
void PerkNotification(Car& car, const CarNotificationEvent& e) {
  switch (e.number) {
    case kCarNotePerkActivated: car.CarPerkActivate(); break;
    case kCarNotePerkDeactivated: {
      // The record lives on the stack and is valid only during the call. Without a record in the
      // event the perk gets null.
      CarPerkImpact impact;
      impact.time = e.values[0];
      impact.transform = e.transform;
      car.CarPerkDeactivate(e.bits[0], e.hasRecord ? &impact : nullptr);
      break;
    }
    case kCarNotePerkReactivated: car.CarPerkReactivate(); break;
    case kCarNotePerkDeployed: car.CarPerkDeploy(e.vector); break;
    case kCarNoteUse:
      // A negative id means the use names no entity.
      car.PresentUse(e.entity >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(e.entity)) : nullptr);
      break;
    default: break;
  }
  if (s_otherNotification) s_otherNotification(car, e);
}
}  // namespace carview

void InstallCarBehaviour() {
  // A second run would save this file's own handlers as the previous ones, and each would then
  // call itself without end.
  if (s_installed) return;
  s_installed = true;
  // Each previous handler has to be saved before its slot is overwritten, or the chain is lost.
  s_otherStep = CarThink().step;
  CarThink().step = &BehaviourThinkStep;
  s_otherNotification = CarThink().notification;
  CarThink().notification = &PerkNotification;
  // These two slots are overwritten without saving what they held, which is why removal sets them
  // to null.
  CarScriptOps().isInStealth = &InStealthOp;
  CarScriptOps().makePartsUndamageable = &PartsUndamageableOp;
  s_otherQueued = Gameplay().carProcessQueuedUpdate;
  Gameplay().carProcessQueuedUpdate = &QueuedStructureChange;
}

void RemoveCarBehaviour() {
  if (!s_installed) return;
  // A slot is restored only if it still holds our handler, so one installed later is not thrown
  // out.
  if (CarThink().step == &BehaviourThinkStep) CarThink().step = s_otherStep;
  if (CarThink().notification == &PerkNotification) CarThink().notification = s_otherNotification;
  s_otherNotification = nullptr;
  if (CarScriptOps().isInStealth == &InStealthOp) CarScriptOps().isInStealth = nullptr;
  if (CarScriptOps().makePartsUndamageable == &PartsUndamageableOp) CarScriptOps().makePartsUndamageable = nullptr;
  if (Gameplay().carProcessQueuedUpdate == &QueuedStructureChange) Gameplay().carProcessQueuedUpdate = s_otherQueued;
  s_otherQueued = nullptr;
  s_otherStep = nullptr;
  s_installed = false;
}
