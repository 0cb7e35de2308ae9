// A destroyed car turns into a wreck: it keeps its body and remaining parts, loses its running gear and
// its sounds and takes on the burning look; later the think pass fades it out and the container
// removes it. Runs on every machine; only the authoritative side rescales the parts' health.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarContacts.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RumbleSystem.h"

CVar Car_WreckHealthScale("Car.WreckHealthScale", CVAR_FLOAT, "0.5");

namespace carentity {
void ForgetLiveCar(Car* car);
}
namespace cargroundeffects {
void FreeLists(Car& car);
}

namespace carwreck {
// Every sound channel a car drives, in the order they are silenced.
constexpr i32 kCarChannels[] = {4,  18, 9,  10, 11, 12, 23, 24, 25, 26, 37, 38, 7,  8,  27, 28, 35, 36,
                                33, 34, 0,  15, 16, 17, 19, 43, 44, 48, 50, 51, 42};

// Children that do not replicate go with the wreck on every machine (the server removes the others).
void RemoveLocalChildren(EngineEntity& parent, bool keepParts) {
  EngineEntity* c = parent.FirstChild();
  while (c) {
    EngineEntity* next = c->NextSibling();
    if (!(keepParts && AsCarPart(c)) && c->NetworkId() == kNoNetworkId && !c->IsRemoved()) c->Remove();
    c = next;
  }
}
}  // namespace carwreck

using namespace carwreck;

void Car::StopAllSounds() {
  // The local player's car (or one inside it): the player's continuous feedback goes quiet with it.
  if (IsLocalCarOrChild())
    if (RumbleSystem* rumble = RumbleSystem::Get())
      for (u32 k = 0; k < RumbleSystem::kContinuousChannels; ++k) rumble->StopContinuous(k);
  // The cues the car holds outside its emitter: lock sounds, collision, ground, the shared part sounds.
  for (CarLockSound& lock : m_presentation.lockSounds) lock.StopNow();
  if (SoundSystem* sound = SoundSystem::Get())
    for (i32* cue : {&m_presentation.collision.currentCue, &m_presentation.collision.previousCue}) {
      if (*cue >= 0 && sound->IsLive(*cue)) sound->Stop(*cue);
      *cue = -1;
    }
  StopGroundSounds();
  UpdateSharedSounds(false);
  for (i32 channel : kCarChannels) StopChannelSounds(channel);
  if (SoundSystem* sound = SoundSystem::Get(); sound && m_presentation.vulnerabilityCue >= 0 &&
                                               sound->IsLive(m_presentation.vulnerabilityCue))
    sound->Stop(m_presentation.vulnerabilityCue);
  m_presentation.vulnerabilityCue = -1;
  m_engineSound.hoverTimer = 0.0f;
  m_engineSound.brakeArmed = false;
}

void Car::SetWreckMaterial(EngineEntity& entity) const {
  MeshContainer* items = MeshesOf(entity);
  // The burning texture the car requested when it was made.
  RenderTexture* texture = m_materialFxTextures[1];
  // Without the texture the override would draw nothing: the entity keeps its look.
  if (!items || !texture) return;
  items->SetItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag, 3);
  items->SetItemTexture(entity.m_sceneItem, kSceneItemMaterialEffectTexture, texture);
}

void Car::RandomizeWreckPartSpin(EngineEntity& part) {
  // A wrecked leg slumps at a random point of its reach: x towards its lower end, y at its lower end,
  // z anywhere in its range, all at two thirds. The two draws happen whatever the part is, so the
  // shared generator's order does not depend on the models loaded.
  const f32 u = SharedRandom::NextFloat();
  const f32 v = SharedRandom::NextFloat();
  if (!part.IsA(AnimatedEntity::s_class)) return;
  auto& animated = static_cast<AnimatedEntity&>(part);
  static const u32 kPoses[3] = {NameTable::Intern("LegX"), NameTable::Intern("LegY"), NameTable::Intern("LegZ")};
  f32 lo[3] = {}, hi[3] = {};
  for (u32 k = 0; k < 3; ++k)
    if (part.m_renderModel) part.m_renderModel->FindPoseRange(kPoses[k], lo[k], hi[k]);
  constexpr f32 kTwoThirds = 2.0f / 3.0f;
  animated.SetPoseParameter(kPoses[0], lo[0] * (1.0f - u) * kTwoThirds);
  animated.SetPoseParameter(kPoses[1], lo[1]);
  animated.SetPoseParameter(kPoses[2], (lo[2] + v * (hi[2] - lo[2])) * kTwoThirds);
}

namespace carwreck {
bool IsLegKind(EWheelType kind) { return kind == kWheelLeg || kind == kWheelVerticalLeg; }

// A wreck shows neither lights nor light-bound effects: the speed effects are switched off and the lights
// and running effects go.
void StopPartsEffects(EngineEntity& e) {
  PartsEffectsLogicComponent* fx = PartsEffectsLogicComponentType::Get(&e);
  if (!fx) return;
  fx->SuppressSpeedEffects();
  fx->Shutdown();
}

// Wrecked running gear rests (activity 1), every other part stops animating (activity 0); a running
// activity is not restarted.
void SetWreckActivity(EngineEntity* e, EActivity activity) {
  if (e && !e->IsRemoved() && e->IsA(AnimatedEntity::s_class)) static_cast<AnimatedEntity*>(e)->SetActivityIfChanged(activity, false);
}

// The live sub-parts of a multi-part, in order.
template <typename Fn>
void ForEachSubPart(EngineEntity& part, Fn fn) {
  const MultiPartComponent* multi = MultiPartComponentType::Get(&part);
  if (!multi) return;
  for (u32 k = 0; k < multi->subPartCount; ++k)
    if (EngineEntity* sub = multi->SubPartEntity(k); sub && !sub->IsRemoved()) fn(*sub);
}
}  // namespace carwreck

void Car::BecomeWreck() {
  StopAllSounds();
  m_wreck = true;
  m_becameWreck = true;
  const bool authoritative = !IsReplica();
  CarDesignSpares::OnWreck();
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    StopPartsEffects(*p);
    p->StopAllSounds();
    if (p->kind == kWheelNone) {
      SetWreckActivity(p, kActivityNone);
    } else {
      SetWreckActivity(p, kActivityIdle);
      if (IsLegKind(p->kind))
        ForEachSubPart(*p, [](EngineEntity& sub) {
          SetWreckActivity(&sub, kActivityIdle);
          RandomizeWreckPartSpin(sub);
        });
      if (p->kind == kWheelLeg || p->kind == kWheelWheelingLeg) RandomizeWreckPartSpin(*p);
    }
    RemoveLocalChildren(*p, false);
  }
  SetWreckActivity(this, kActivityNone);
  if (PartsEffectsLogicComponent* fx = PartsEffectsLogicComponentType::Get(this)) fx->Shutdown();
  // The wreck's health effects burn out over their random decay times.
  if (HealthEffectComponent* effects = HealthEffectComponentType::Get(this)) effects->decayMode = true;
  RemoveLocalChildren(*this, true);
  // The running gear's effects stop now and remove themselves (the records go below); open skid
  // strips end where the car died.
  ReleaseGroundEffects();
  EndSkidMarks();
  // A wreck raises no dust and lays no marks again: the lists' line blocks serve the next car.
  cargroundeffects::FreeLists(*this);
  SetWreckMaterial(*this);
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* p = PartAt(i); p && !p->IsRemoved()) {
      ForEachSubPart(*p, [this](EngineEntity& sub) { SetWreckMaterial(sub); });
      SetWreckMaterial(*p);
    }
  if (authoritative) {
    // The entity linked to the car leaves with it.
    RemoveLinkedEntity();
    if (RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->visibleUntil = 0.0;
    const f32 scale = Car_WreckHealthScale.Float();
    for (u32 i = 0; i < PartCount(); ++i)
      if (CarPart* p = PartAt(i))
        if (HealthComponent* h = HealthComponentType::Get(p)) h->ScaleMaxHealth(scale);
    // What else the car carries leaves with the wreck, replicated children too (their clients hear of it).
    for (EngineEntity* c = FirstChild(); c;) {
      EngineEntity* next = c->NextSibling();
      if (!AsCarPart(c) && !c->IsRemoved()) c->Remove();
      c = next;
    }
    // A wreck no longer answers the orders that woke it, and neither it nor what it carries runs an AI.
    m_script.ai.awake = false;
    m_stateFlags &= static_cast<u8>(~kEntityStateAiThink);
    for (EngineEntity* c = FirstChild(); c; c = c->NextSibling()) c->m_stateFlags &= static_cast<u8>(~kEntityStateAiThink);
    // A wreck drives nowhere: its bot's route block serves the next car that spawns.
    m_ai.route.ReleaseStorage();
  }
  // The wreck holds no running gear: every unit leaves the vehicle and the records go with their storage.
  ReleaseRunningGearUnits();
  m_wheels.Free();
  m_tracks.Free();
  m_hovers.Free();
  m_legs.Free();
  m_propellers.Free();
  m_propellerGroups.Free();
  m_verticalLegs.Free();
  Contact::FreeGearLists(m_contacts);
  // Nor are its parts' values refreshed again: the part lists' line blocks serve the next car.
  m_partLists = PartLists{};
  m_engineSound.Reset();
  // A wreck's saws no longer cut or sound.
  if (CarThink().stopSaws) CarThink().stopSaws(*this, false);
  // A wreck neither aims through a sight (on replicas too) nor hides.
  m_sniperMode.ForceOff(*this, true);
  m_stealth.active = false;
  m_stealth.level = 0.0f;
  m_presentation.stealthOverlay.level = 0.0f;
}

void Car::ProbeCoveredWreck() {
  constexpr u32 kCoverMask = 0x8000u;
  HealthEffectComponent* effects = HealthEffectComponentType::Get(this);
  if (!m_wreck || !effects || effects->suppressed) return;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  if (!query.physicsWorld) return;
  const Vec3 p = GetTransform().position;
  TraceHit hit;
  Physics::TraceLine(hit, query, p + Vec3(0.0f, 30.0f, 0.0f), p, nullptr, kCoverMask, m_layerMask);
  if (hit.owner || hit.body || hit.hitObject) effects->Suppress();
}

void Car::Remove() {
  // The sight leaves with the car: its highlight on the other cars goes too.
  m_sniperMode.ForceOff(*this, true);
  StopAllSounds();
  // The health effects' loop sound stops before its record goes.
  if (HealthEffectComponent* effects = HealthEffectComponentType::Get(this)) effects->Cleanup();
  // Open strips would hold their store slots for good.
  EndSkidMarks();
  // The saws stop, and their burn effects standing in the world go with the car.
  if (CarThink().stopSaws) CarThink().stopSaws(*this, true);
  // The built-in deployer's units and preview leave with the car.
  ReleaseCabinDeployer();
  // The bot's agent leaves the world's 3D route manager with the car.
  if (m_ai.flightAgent && CarAiFlight().releaseAgent) CarAiFlight().releaseAgent(*this);
  // Cached lines of sight that name the car would answer for an entity that is gone.
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  m_stealth.active = false;
  // Removed cars leave the walks over every car (update system, sight highlights) at once.
  carentity::ForgetLiveCar(this);
  m_parts.Clear();
  AnimatedEntity::Remove();
}
