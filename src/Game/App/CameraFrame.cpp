#include "Game/App/CameraFrame.h"

#include <cmath>

#include "Engine/Renderer/Scene.h"

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Control/CarCameraEditorWindow.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameCvars.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Control/MainViewCameras.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Config/CameraInputVariables.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Control/CameraAnimationPlayer.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarCameraCommands.h"
#include "Game/Config/StartupCommands.h"
#include "Core/Console/CmdArgs.h"
#include "Game/Control/MainViewCamera.h"
#include "Game/Control/SoundListener.h"
#include "Core/Console/CVar.h"
#include "Engine/Sound/ListenerProbe.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Control/ControlContext.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/App/AppServices.h"
#include "Game/App/CarCameraFilters.h"
#include "Game/Input/InputRouting.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/App/ReplayManager.h"
#include "Core/GameIdentity.h"
#include "Game/WorldEntities/ViewEffects.h"
#include "Game/Control/CarController.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Control/ClientCameras.h"
#include "Game/Control/PlayerControl.h"
#include "Game/WorldEntities/WarningVolume.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Car/SniperMode.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/GameEntity/CinematicCommands.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Engine/Renderer/Scene.h"

namespace {
CarCamera* s_camera = nullptr;
i32 s_cursorVisible = -1;  // the last decision: -1 none yet
bool s_photoCapturing = false;  // nothing shows the cursor while a photo is taken

GarageEditorMode GarageModeOf(const CarEditor* editor) {
  if (!editor) return GarageEditorMode::None;
  switch (editor->Mode()) {
    case EDITOR_NONE: return GarageEditorMode::None;
    case EDITOR_TEST_DRIVE: return GarageEditorMode::TestDrive;
    case EDITOR_EDIT: return GarageEditorMode::Edit;
    case EDITOR_DECORATING: return GarageEditorMode::Decorating;
    default: return GarageEditorMode::Other;
  }
}

f32 CvarFloat(const char* name, f32 fallback) {
  CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}

// The photo camera: where mode 3 started, and where it stood before this frame's move.
Vec3 s_photoStart, s_photoOld;
u32 s_lastMode = 0;
CameraFrame::ModeFigures s_modeFigures;

bool PhotoGround(void* user, const Vec3& p, f32& hit) {
  QueryHit h;
  const Vec3 from(p.x, p.y + 1000.0f, p.z), to(p.x, p.y - 1000.0f, p.z);
  if (!PhysicsWorld::RayTestClosest(&h, static_cast<PhysicsWorld*>(user), from, to, 14u, ~0u, nullptr)) return false;
  hit = h.position.y;
  ++s_modeFigures.photoGroundHits;
  return true;
}

Vec3 PhotoSweep(void* user, const Vec3& from, const Vec3& to, f32 radius) {
  const QueryShape sphere = QueryShape::Sphere(from, radius);
  QueryHit h;
  if (!PhysicsWorld::SweepClosest(&h, static_cast<PhysicsWorld*>(user), sphere, to - from, 0x10D0Fu, ~0u, nullptr))
    return to;
  return from + (to - from) * h.fraction;
}

// The loaded level's landscape (null without a level, or a level without one).
const SceneLandscapeLoader* LevelLandscape() {
  const Scene* scene = GameLogic::IsInitialised() ? GameLogic::MainScene() : nullptr;
  return scene ? scene->Landscape() : nullptr;
}

bool LandscapeSize(LandscapeDimensions& out) {
  const SceneLandscapeLoader* land = LevelLandscape();
  if (!land) return false;
  CameraFrame::LandscapeDimensionsOf(*land, out);
  return true;
}

// A running cinematic's takeover (null while none runs).
const CinematicManager::Takeover* CinematicTakes() {
  const CinematicManager* manager = CinematicManager::Get();
  return manager && manager->Running() ? &manager->Takes() : nullptr;
}

// Mode 3 each frame: the vendor's camera update (none on this platform), then the limits.
void PhotoStep(Camera& camera) {
  if (PhotoModeVendor* vendor = PhotoModeVendor::Get(); vendor && vendor->Active()) {
    vendor->UpdateCamera(camera);
    if (vendor->Capturing()) return;
  }
  PhotoLimits limits;
  limits.maxFlyDistance = CvarFloat("Ansel.MaxFlyDistance", 150.0f);
  limits.maxHeight = CvarFloat("Ansel.MaxHeight", 50.0f);
  if (const SceneLandscapeLoader* land = LevelLandscape()) {
    LandscapeDimensions d;
    CameraFrame::LandscapeDimensionsOf(*land, d);
    CameraFrame::PhotoLevelBounds(d, limits);
  }
  PhysicsWorld* world = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  const Vec3 look = camera.target - camera.position;
  const Vec3 p = PhotoModeCamera::Limit(s_photoStart, s_photoOld, camera.position, limits, camera.nearDistance,
                                        world ? PhotoGround : nullptr, world ? PhotoSweep : nullptr, world);
  if (p.x == camera.position.x && p.y == camera.position.y && p.z == camera.position.z) return;
  camera.position = p;
  camera.target = p + (look.LengthSq() > 1e-12f ? look.Normalized() : Vec3(0.0f, 0.0f, 1.0f));
  camera.dirty = true;
}

f64 Now() { return g_FrameTimer.realTime; }
i32 ViewedPlayer() { return GameLogic::IsInitialised() ? static_cast<i32>(GameLogic::GetViewedPlayerSlot()) : -1; }
i32 LocalPlayer() { return GameLogic::IsInitialised() ? GameLogic::LocalPlayerSlot() : -1; }
u32 CurrentContext() { return ControlContext::Current(); }

bool CarCameraCurrent() { return s_camera && CurrentCamera() == &s_camera->ViewCamera(); }
bool ArtilleryAiming(const Car& car);

bool ZoomAllowed() {
  const EngineEntity* e = GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr;
  return CarCameraCurrent() && e && e->IsA(Car::s_class) &&
         CameraFrame::NormalDrivingState(*static_cast<const Car*>(e), g_FrameTimer.gameTime);
}

// ---- what the car camera's frame asks of the level ----
EngineEntity* SlotEntity(i32 slot) {
  return GameLogic::IsInitialised() && slot >= 0 && slot < 32 ? PlayerControl::GetPlayerEntity(u32(slot)) : nullptr;
}

// The camera and aim filters leave out the followed car and everything attached under it.
class FollowedCarFilter final : public QueryIgnoreFilter {
 public:
  explicit FollowedCarFilter(EntityHandle skip) : m_skip(EntityIdTable::Get(skip)) {}
  bool Ignore(void* object) override {
    const EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(object));
    if (!e) return false;
    if (m_skip && m_skip->IsSelfOrAncestor(e)) return true;
    for (const EngineEntity* p = e; p; p = p->Parent())
      if (p == m_skip) return true;
    return false;
  }

 private:
  const EngineEntity* m_skip;
};

// The camera's collision skips every car and what hangs under or above one, collectables this player
// no longer sees, clips marked for the camera and trigger objects. Entities the network does not carry
// stay in the way (the level's own geometry is such).
class CarsFilter final : public QueryIgnoreFilter {
 public:
  CarsFilter() : m_vehicle(nullptr, GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr,
                           CarCameraFilters::kQueryLocalEntities) {}
  bool Ignore(void* object) override {
    return m_vehicle.Ignore(object) || m_classes.Ignore(object) || m_triggers.Ignore(object);
  }

 private:
  IgnoreOwnVehicleFilter m_vehicle;
  PerClassFlagFilter m_classes;
  TriggerFlagFilter m_triggers;
};

bool SweepSphere(const Vec3& from, const Vec3& displacement, f32 radius, u32 mask, f32& fraction) {
  PhysicsWorld* world = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  if (!world) return false;
  const QueryShape sphere = QueryShape::Sphere(from, radius);
  QueryHit h;
  CarsFilter filter;
  if (!PhysicsWorld::SweepClosest(&h, world, sphere, displacement, mask, ~0u, &filter)) return false;
  fraction = h.fraction;
  return true;
}

bool TraceLine(const Vec3& from, const Vec3& to, u32 mask, EntityHandle ignore, Vec3& hit, EntityHandle& entity) {
  PhysicsWorld* world = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  if (!world) return false;
  QueryHit h;
  FollowedCarFilter filter(ignore);
  RigidObject* body = PhysicsWorld::RayTestClosest(&h, world, from, to, mask, ~0u, &filter);
  if (!body) return false;
  hit = h.position;
  const EngineEntity* owner = Physics::OwnerOfBody(body);
  entity = owner ? owner->Handle() : kNoEntityHandle;
  return true;
}

bool OverlapSphere(const Vec3& centre, f32 radius, u32 mask) {
  PhysicsWorld* world = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  CarsFilter filter;
  return world && PhysicsWorld::OverlapSphereAny(world, radius, centre, mask, ~0u, &filter);
}

bool CarFrozen(const Car& car) {
  const WarningVolumeSystem* system = WarningVolumeSystem::Of(car.World());
  return system && system->FindWarningVolume(&car) != nullptr;
}

bool ReplayPlaying() {
  const GameAppBase* app = GameAppBase::Get();
  return app && app->Replays() && app->Replays()->GetState() == ReplayManager::STATE_PLAYING;
}

bool SlotAim(i32 slot, Vec3& direction, f64& updateTime) {
  if (slot < 0 || slot >= i32(ClientCameras::kSlots)) return false;
  const ClientCameraRecord& r = ClientCameras::Current().At(u32(slot));
  if (r.receiveTime == 0.0) return false;
  direction = r.viewDirection;
  updateTime = r.receiveTime;
  return true;
}

bool SlotAiControlled(i32 slot) { return slot >= 0 && slot < 32 && PlayerControl::IsAiControlled(u32(slot)); }

EngineEntity* LevelEntity(const char* name) {
  EntityWorld* world = GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  return world ? world->Container().FindEntityByName(StringView(name), EngineEntity::s_class) : nullptr;
}

// The car camera's aim for car control: the local slot's view while the car camera renders the main view.
bool CameraAim(u32 slot, CarCameraAim& out) {
  if (!s_camera) return false;
  const Camera& view = s_camera->ViewCamera();
  out.mainView = CurrentCamera() == &view;
  const i32 viewed = ViewedPlayer();
  out.active = out.mainView && viewed >= 0 && u32(viewed) == slot;
  const CarCameraViewState& state = s_camera->State();
  out.aimPoint = s_camera->AimPoint();
  out.aimTracedPoint = state.aimTracedPoint;
  out.aimRayPoint = state.aimRayPoint;
  out.position = view.position;
  out.target = view.target;
  out.viewDirection = state.viewDirection;
  out.aimEntity = s_camera->AimEntity();
  out.reverseVision = state.reverseVision;
  out.startSceneActive = state.startSceneActive;
  out.lockTarget = Game::MakeEntityReference(EntityIdTable::Get(s_camera->LockTarget()));
  out.crosshairTarget = Game::MakeEntityReference(EntityIdTable::Get(state.crosshairTarget));
  return true;
}

// ---- what the on-foot camera, the rules' camera wishes and the sniper mode read ----
void CharacterView(const EngineEntity& e, CharacterCameraInputs& out) {
  const DvCharacter& character = static_cast<const DvCharacter&>(e);
  const DvCharacterWeapon* w = character.WeaponAt(character.m_activeWeapon);
  if (!w) return;
  out.hasAimingWeapon = w->m_params.hasAiming;
  out.aiming = character.IsAiming();
  out.zoom = w->m_scope.present ? w->m_scope.currentZoom : 1.0f;
  out.aimingForwardOffset = w->m_params.aimingCameraForwardOffset;
  out.recoilStiffness = w->m_params.cameraRecoilStiffness;
  out.recoilDamping = w->m_params.cameraRecoilDamping;
}

bool RulesForceFloating() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->forceFloatingCamera;
}

EngineEntity* FocusTarget() {
  const GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
  return rules ? rules->GetCameraFocusEntity() : nullptr;
}

// A two-state module's switch asks the car camera for the focus (its focus-switch flag) when the rules
// name a focus entity and the camera holds its handle.
bool ViewFocusEntity(EntityHandle* handle) {
  if (!s_camera) return false;
  *handle = s_camera->State().lastFocusTarget;
  return true;
}
void SetViewFocusSwitch(bool on) {
  if (s_camera) s_camera->State().focusRequested = on;
}
bool RulesAllowFocusEntity() { return FocusTarget() != nullptr; }
void InstallFocusSwitchHooks(bool on) {
  CarSkillServices& s = GetCarSkillServices();
  if (on) {
    s.playerViewFocusEntity = ViewFocusEntity;
    s.setPlayerViewFocusSwitch = SetViewFocusSwitch;
    s.rulesAllowFocusEntity = RulesAllowFocusEntity;
    return;
  }
  if (s.playerViewFocusEntity == ViewFocusEntity) s.playerViewFocusEntity = nullptr;
  if (s.setPlayerViewFocusSwitch == SetViewFocusSwitch) s.setPlayerViewFocusSwitch = nullptr;
  if (s.rulesAllowFocusEntity == RulesAllowFocusEntity) s.rulesAllowFocusEntity = nullptr;
}

// Rules other than the battle rules never hold the camera on a slot's old car.
bool RulesAllowRetarget(i32 slot) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return !rules || rules->AllowsCameraRetarget(slot);
}
i32 RulesState() {
  const GameplayRules* rules = CurrentGameplayRules();
  return rules ? rules->BattleStateId() : -1;
}
i32 RulesCustomGameKind() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules ? rules->customGameKind : 0;
}
bool RulesUnlockFreeObserver() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->allowFreeObserverMode;
}
bool LocalIsPlayer() {
  const i32 local = LocalPlayer();
  return local >= 0 && local < 32 && GameLogic::IsPlayerInGame(u32(local));
}

bool UsableWeapon(const Car& car) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* p = car.PartAt(i);
    if (p && !p->IsRemoved() && p->IsA(Weapon::s_class)) {
      const Weapon& w = *static_cast<const Weapon*>(p);
      if (w.GetAmmo() > 0 && w.IsReadyToFire()) return true;
    }
  }
  return false;
}

u32 AimableParts(const Car& target, Vec3* centres, u32 capacity) {
  u32 n = 0;
  for (u32 i = 0; i < target.PartCount() && n < capacity; ++i) {
    const CarPart* p = target.PartAt(i);
    if (!p || p->IsRemoved()) continue;
    if (!p->IsA(Weapon::s_class) && !p->IsA(ChainSaw::s_class) && !p->IsA(DeployerSkill::s_class)) continue;
    const Transform& t = p->GetTransform();
    centres[n++] = t.position + t.rotation.Rotate((p->LocalBoundsMin() + p->LocalBoundsMax()) * 0.5f * t.scale);
  }
  return n;
}

bool ArtilleryAiming(const Car& car) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* p = car.PartAt(i);
    if (p && !p->IsRemoved() && p->IsA(ArtilleryWeapon::s_class) && static_cast<const ArtilleryWeapon*>(p)->IsAiming())
      return true;
  }
  return false;
}

// The car's active weapon: its primary weapon (the one its aim follows) while that resolves to a weapon
// that is still there.
const Weapon* ActiveWeapon(const Car& car) {
  EngineEntity* e = Game::ResolveEntityReference(car.m_primaryWeapon);
  if (!e || e->IsRemoved() || !e->IsA(Weapon::s_class)) return nullptr;
  return static_cast<const Weapon*>(e);
}
bool HasActiveWeapon(const Car& car) { return ActiveWeapon(car) != nullptr; }

// Where the active weapon must aim to hit the target: the centre of the target's box, led by the
// target's velocity over the shot's flight from the weapon (twice, the second flight to the led point).
// A tracer or a shot without a positive speed lands at once, so it aims at the centre.
bool PredictAimPoint(Car& car, EngineEntity& target, Vec3& point) {
  const Weapon* weapon = ActiveWeapon(car);
  if (!weapon) return false;
  const Transform& t = target.GetTransform();
  const Vec3 centre = t.position + t.rotation.Rotate((target.LocalBoundsMin() + target.LocalBoundsMax()) * 0.5f * t.scale);
  point = centre;
  const WeaponServices& services = GetWeaponServices();
  const ProjectileParams* block =
      services.projectileBlock ? services.projectileBlock(*weapon, weapon->GetCurrentProjectile()) : nullptr;
  if (!block || HitEventMessage::IsTracerDef(block->projectile_def)) return true;
  f32 speedMul = 1.0f, rangeMul = 1.0f;
  weapon->GetProjectileSpeedMultipliers(block, &speedMul, &rangeMul);
  const f32 speed = block->projectile_speed * speedMul;
  if (!std::isfinite(speed) || speed <= 0.0f) return true;
  const Vec3 velocity = target.GetLinearVelocity();
  const Vec3 muzzle = weapon->GetTransform().position;
  Vec3 led = centre;
  for (int i = 0; i < 2; ++i) led = centre + velocity * ((led - muzzle).Length() / speed);
  if (std::isfinite(led.x) && std::isfinite(led.y) && std::isfinite(led.z)) point = led;
  return true;
}

// The viewed car of a replay watched with its point of view.
bool ViewedWithPov(const Car& car) {
  return ReplayPlaying() && SlotEntity(ViewedPlayer()) == &car && GameCvarInt("cam_carSpectatePov", 1) != 0;
}
bool ViewedIsLocal() {
  const i32 local = LocalPlayer();
  return local >= 0 && ViewedPlayer() == local;
}
bool SniperWatched(const Car& car) {
  const i32 local = LocalPlayer();
  return ViewedWithPov(car) || (local >= 0 && SlotEntity(local) == &car);
}
bool MainCamera(Vec3& position, f32& nearDistance) {
  const Camera* camera = CurrentCamera();
  if (!camera) return false;
  position = camera->position;
  nearDistance = camera->nearDistance;
  return true;
}
// The switch sounds from the sight's definition, else the car's.
void SniperSound(Car& car, EntityHandle source, const char* key) {
  EngineEntity* sight = EntityIdTable::Get(source);
  if (!sight || sight->PlayDefSound(-1, key) < 0) car.PlayDefSound(-1, key);
}

void SetCameraInside(EngineEntity& part, bool inside) { part.SetCameraInside(inside); }

void InstallSniperHooks(bool on) {
  SniperModeHooks& hooks = SniperModes();
  hooks.watched = on ? SniperWatched : nullptr;
  hooks.viewedWithPov = on ? ViewedWithPov : nullptr;
  hooks.viewedIsLocal = on ? ViewedIsLocal : nullptr;
  hooks.mainCamera = on ? MainCamera : nullptr;
  hooks.playSound = on ? SniperSound : nullptr;
  hooks.setCameraInside = on ? SetCameraInside : nullptr;
}

void InstallCommands(bool on) {
  for (u32 i = 0; i < CarCameraCommands::kCommandCount; ++i)
    SetCommandOwnerHandler(StringView(CarCameraCommands::kCommandNames[i]),
                           on ? [](const CmdArgs& args) { CarCameraCommands::Handle(args); } : CmdHandler(nullptr));
  SetCommandOwnerHandler("CameraAnimation.Play", on ? [](const CmdArgs& args) {
    CameraAnimationPlayer::Get().PlayCommand(args);
  } : CmdHandler(nullptr));
  SetCommandOwnerCompleter("CameraAnimation.Play", on ? [](CmdCompletionRequest& request) {
    CameraAnimationPlayer::Get().CompleteNames(request);
  } : CmdCompleter(nullptr));
  SetCommandOwnerHandler("CameraAnimation.Stop", on ? [](const CmdArgs&) {
    CameraAnimationPlayer::Get().StopCommand();
  } : CmdHandler(nullptr));
  SetCommandOwnerHandler("CameraAnimation.Shake", on ? [](const CmdArgs& args) {
    CameraAnimationPlayer::Get().ShakeCommand(args);
  } : CmdHandler(nullptr));
}

// The cinematic sequences' camera work runs on the camera animation player: an animation started
// late (its command's frame came after its start time) is sought on by that much.
bool PlayCinematicAnimation(const char* name, u32 anchor, f32 scale, f32 seek) {
  CameraAnimationPlayer& player = CameraAnimationPlayer::Get();
  if (!player.PlayWithAnchor(name, anchor, scale)) return false;
  if (CameraAnimation* a = player.GetCurrent(); a && seek > 0.0f)
    a->startTime -= static_cast<f64>(seek) / static_cast<f64>(a->timeScale != 0.0f ? a->timeScale : 1.0f);
  return true;
}

void InstallCinematicCameraLayer(bool on) {
  CinematicManager::CameraLayer layer;
  if (on) {
    layer.play = PlayCinematicAnimation;
    layer.stop = [] { CameraAnimationPlayer::Get().Stop(); };
    layer.shake = [](f32 duration, f32 intensity, bool damping) {
      CameraAnimationPlayer::Get().StartShake(duration, intensity, damping);
    };
  }
  CinematicManager::InstallCameraLayer(layer);
}
}  // namespace

void CameraFrame::InstallLockOnAnswers(CarCameraEnvironment& env) {
  // This project's configuration turns the lock-on on.
  env.lockOnEnabled = [] { return true; };
  env.hasActiveWeapon = HasActiveWeapon;
  env.predictAimPoint = PredictAimPoint;
}

void CameraFrame::StartCarCamera() {
  // The last cursor decision was told to the application that ran before: this one hears it afresh.
  s_cursorVisible = -1;
  if (s_camera) return;
  CarCameraEnvironment& env = CarCamera::Environment();
  env.now = Now;
  env.landscape = LandscapeSize;
  env.viewedPlayerIndex = ViewedPlayer;
  env.localPlayerIndex = LocalPlayer;
  env.controlContext = CurrentContext;
  env.slotEntity = SlotEntity;
  env.sweepSphere = SweepSphere;
  env.traceLine = TraceLine;
  env.overlapSphere = OverlapSphere;
  env.carFrozen = CarFrozen;
  env.replayPlaying = ReplayPlaying;
  env.slotAim = SlotAim;
  env.slotAiControlled = SlotAiControlled;
  env.levelEntity = LevelEntity;
  env.isCharacter = [](const EngineEntity& e) { return e.IsA(DvCharacter::s_class); };
  env.missileView = [](const Car& car, MissileViewInputs& out) {
    EngineEntity* e = Game::ResolveEntityReference(car.m_controlledEntity);
    if (!e || !e->IsA(CruiseMissile::s_class)) return false;
    const CruiseMissile& m = *static_cast<const CruiseMissile*>(e);
    if (!m.followingCamera) return false;
    out.position = m.GetTransform().position;
    out.rotation = m.GetTransform().rotation;
    out.boundsMin = m.LocalBoundsMin();
    out.boundsMax = m.LocalBoundsMax();
    out.launchTime = m.launchTime;
    out.steer = m.animSteer;
    return true;
  };
  env.characterView = CharacterView;
  env.rulesAllowRetarget = RulesAllowRetarget;
  env.rulesForceFloating = RulesForceFloating;
  env.rulesForceFollowDirection = [] {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules && rules->isCameraFollowCarNeeded;
  };
  env.focusTarget = FocusTarget;
  env.artilleryAiming = ArtilleryAiming;
  env.usableWeapon = UsableWeapon;
  env.aimableParts = AimableParts;
  InstallLockOnAnswers(env);
  env.rulesState = RulesState;
  env.rulesCustomGameKind = RulesCustomGameKind;
  env.rulesUnlockFreeObserver = RulesUnlockFreeObserver;
  env.localIsPlayer = LocalIsPlayer;
  env.cycleSpectatorTarget = [] {
    if (GameLogic::IsInitialised()) GameLogic::CycleViewedPlayer(true);
  };
  env.fixedStepFraction = [] {
    const PhysicsWorld* world = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
    return world ? world->InterpolationFactor() : 1.0f;
  };
  env.moveStick = [] {
    const GamepadState& pad = Gamepads::Get().State();
    return Vec2(pad.lx, pad.ly);
  };
  // The look action of the active layout, where driving or observing bindings apply.
  env.cameraStick = [] {
    const i32 local = LocalPlayer();
    const CarController* controller =
        local >= 0 && u32(local) < CarController::kSlots ? &CarController::ForSlot(u32(local)) : nullptr;
    return ReadCameraStick(&Gamepads::Get().State(), ControlContext::Current(), controller, g_FrameTimer.realTime);
  };
  // The followed car and the kill cam's killer are drawn at their full detail while the camera shows
  // them.
  env.forceHighestLod = [](u32 handle, bool on) {
    if (EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle))) e->SetForceFullDetail(on);
  };
  env.stopStunCue = &StopStunSound;
  s_camera = new CarCamera();
  CarControllerServices& control = CarControlServices();
  control.cameraAim = CameraAim;
  control.cameraTransitionRunning = [] { return s_camera && g_FrameTimer.gameTime < s_camera->State().transitionEnd; };
  control.requestLookBack = [](u32) {
    if (s_camera) s_camera->ResetReverseVision();
  };
  CameraControllers::SetCarCamera(s_camera);
  // A teleport of the viewed car moves the view with it.
  CarThink().cameraJump = [](Car&) {
    if (s_camera) s_camera->Jump();
  };
  // How long the car waits for its controls back after its cruise missile: the camera's kill-cam time.
  CarBehaviour().cruiseMissileKillCamTime = [] { return s_camera ? s_camera->Settings().cruiseMissileKillCamTime : 1.0f; };
  // The car debug window's camera rows: the back-offset range the zoom moves in and the player's zoom.
  CarPresentation().cameraZoom = [](f32* minDistance, f32* maxDistance, f32* fraction) {
    if (!s_camera) return false;
    *minDistance = s_camera->Settings().minBackOffset;
    *maxDistance = s_camera->Settings().maxBackOffset;
    *fraction = cam_carUserBackOffsetLerp.Float();
    return true;
  };
  CarCameraCommandHooks& hooks = CarCameraCommands::Hooks();
  hooks.carCameraCurrent = CarCameraCurrent;
  hooks.rulesConsume = [](StringView command) {
    GameplayRules* rules = CurrentGameplayRules();
    return rules && rules->ConsumeCarCameraCommand(command);
  };
  hooks.freeObserverRefused = [] {
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnFreeObserverRefused();
  };
  hooks.zoomAllowed = ZoomAllowed;
  // Wheel up zooms the scope in while no switch runs, wheel down out (SniperScope.ScrollToggle on).
  // In toggle mode, with the car camera rendering a car that steers nothing else, the wheel also
  // enters the scope from the nearest back offset and leaves it again.
  hooks.sniperWheel = [](bool up) {
    const i32 local = LocalPlayer();
    if (local < 0 || GameCvarInt("SniperScope.ScrollToggle", 1) == 0) return;
    CarController& c = CarController::ForSlot(u32(local));
    const Car* car = c.GetCar();
    if (!car) return;
    if (up && car->m_sniperMode.InSwitchTransition(g_FrameTimer.gameTime)) return;
    const bool toggles =
        CarCameraCurrent() && car->m_controlledEntityMode == 0 && GameCvarInt("SniperScope.ActivatedByHold", 0) == 0;
    const CVar* offset = CVar::Find(StringView("cam_carUserBackOffset"));
    const bool nearest = offset && offset->Float() <= offset->Minimum().f;
    c.SniperWheel(up, toggles && nearest, toggles);
  };
  InstallCommands(true);
  ListenerProbe::Install([](const Vec3& from, const Vec3& to) {
    return ProbeSegment(GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr, from, to);
  });
  InstallSniperHooks(true);
  InstallFocusSwitchHooks(true);
  InstallCinematicCameraLayer(true);
  // The settings editor's developer switch lets the free observer fly and holds the on-foot view.
  CarCamera::SetDeveloperSwitch(CarCameraEditorWindow::DeveloperSwitchOn);
  // Slot 1: the settings are read before the first frame.
  s_camera->ReloadSettingsSlot();
}

void CameraFrame::StopCarCamera() {
  s_cursorVisible = -1;
  if (!s_camera) return;
  if (CameraControllers::CarCamera() == s_camera) CameraControllers::SetCarCamera(nullptr);
  InstallCommands(false);
  ListenerProbe::Install(nullptr);
  InstallSniperHooks(false);
  InstallFocusSwitchHooks(false);
  InstallCinematicCameraLayer(false);
  CarCamera::SetDeveloperSwitch(nullptr);
  CarCameraCommands::Hooks() = CarCameraCommandHooks();
  CarControlServices().cameraAim = nullptr;
  CarControlServices().cameraTransitionRunning = nullptr;
  CarControlServices().requestLookBack = nullptr;
  CarThink().cameraJump = nullptr;
  CarPresentation().cameraZoom = nullptr;
  CarBehaviour().cruiseMissileKillCamTime = nullptr;
  delete s_camera;
  s_camera = nullptr;
  CarCamera::Environment() = CarCameraEnvironment();
}

CarCamera* CameraFrame::GetCarCamera() { return s_camera; }

const CameraFrame::ModeFigures& CameraFrame::CameraModeFigures() { return s_modeFigures; }

void CameraFrame::SetPhotoCapturing(bool on) { s_photoCapturing = on; }

void CameraFrame::OnBattleStart() {
  if (!s_camera) return;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  s_camera->OnBattleStart(rules ? rules->cameraSettingsOverride.View() : StringView());
  // No level is marked as the lobby's yet, so the start scene stays off.
  s_camera->OnLevelLoaded(false);
}

u32 CameraFrame::UpdateControlContext(u32 cameraMode) {
  return UpdateControlContext(cameraMode, CurrentGameplayRules());
}

u32 CameraFrame::UpdateControlContext(u32 cameraMode, GameplayRules* rules) {
  ControlContextInputs in;
  CursorInputs cursor;
  in.cameraMode = cameraMode;
  in.storedContext = CONTROL_CONTEXT_FREE_CAMERA;
  const bool started = GameLogic::IsInitialised();
  const CarEditor* editor = CarEditor::Active();
  in.garageEditorExists = cursor.garageEditorExists = editor != nullptr;
  in.editorMode = cursor.editorMode = GarageModeOf(editor);
  in.freeObserverMode = cursor.freeObserverMode = s_camera && s_camera->FreeObserverMode();
  if (started) {
    // Watching another player in game counts as the overlay context.
    const i32 local = GameLogic::LocalPlayerSlot();
    const u32 viewed = GameLogic::GetViewedPlayerSlot();
    EngineEntity* own = local >= 0 ? GameLogic::LocalPlayerEntity() : nullptr;
    in.watchingOtherPlayer = CameraFrame::WatchesOtherPlayer(local, viewed, GameLogic::IsPlayerInGame(viewed),
                                                             SlotEntity(static_cast<i32>(viewed)), own) &&
                             !(rules && rules->ClaimsWatchedPair(own, viewed));
    if (EngineEntity* e = own) {
      in.playerControlsEntity = true;
      in.entityKind = CameraFrame::ControlledKind(e);
    }
  }
  const CinematicManager::Takeover* cinematic = CinematicTakes();
  in.cinematicTakesInput = cinematic && cinematic->input;
  cursor.gamepadInUse = Gamepads::Get().IsGamepadActive();
  cursor.cursorOff = s_photoCapturing;
  cursor.editorGamepadLayout = GameCvarInt("editor_gamepadLayout", 0);
  if (rules) {
    // The rules answer for the context this frame decides.
    cursor.rulesCursorForContext = rules->ShowsCursorInContext(ControlContext::Compute(in));
    cursor.rulesOverlayCursor = rules->ShowsOverlayCursor();
    cursor.rulesAllowFreeObserverCursor = rules->AllowsFreeObserverCursor();
    cursor.rulesMenuQuery = rules->ObserverMenuWantsCursor();
  }
  const bool visible = ControlContext::Update(in, cursor);
  if (static_cast<i32>(visible) != s_cursorVisible) {
    s_cursorVisible = visible;
    if (GameAppBase* app = GameAppBase::Get()) app->SetCursorFree(visible, false);
  }
  return ControlContext::Current();
}

void CameraFrame::SelectGameCamera(MainViewCameras& cameras, u32 cameraMode) {
  SelectGameCamera(cameras, cameraMode, CurrentGameplayRules());
}

void CameraFrame::SelectGameCamera(MainViewCameras& cameras, u32 cameraMode, GameplayRules* rules) {
  GameCameraChoice choice;
  const CinematicSystem* cinematics = GameLogic::IsInitialised() ? CinematicSystem::Of(GameLogic::MainWorld()) : nullptr;
  choice.cinematicCameraCommandStarted = cinematics && cinematics->CameraCommandStarted();
  const CinematicManager::Takeover* cinematic = CinematicTakes();
  choice.cinematicManagerCamera = cinematic && cinematic->camera;
  choice.rulesWantAnimated = rules && rules->WantsAnimatedCamera();
  choice.rulesCamera = rules ? rules->OfferCamera() : nullptr;
  choice.animatedCamera = &CameraAnimationPlayer::Get().ViewCamera();
  choice.carCamera = s_camera ? &s_camera->ViewCamera() : nullptr;
  cameras.SetGameCamera(MainViewCamera::SelectGameCamera(choice));
  if (cameraMode == 0) SetCurrentCamera(&cameras.GameCamera());
  Camera* current = CurrentCamera();
  if (cameraMode == 3 && s_lastMode != 3 && current) s_photoStart = current->position;
  if (cameraMode != s_lastMode) ++s_modeFigures.modeChanges;
  s_lastMode = cameraMode;
  if (current) s_photoOld = current->position;
}

void CameraFrame::AfterDeveloperCameras(u32 cameraMode, u32 width, u32 height) {
  AfterDeveloperCameras(cameraMode, width, height, CurrentGameplayRules());
}

bool CameraFrame::RouteGameInput(const Event& event, GameplayRules* rules) {
  return rules && rules->HandleGameInput(event);
}

void CameraFrame::AfterDeveloperCameras(u32 cameraMode, u32 width, u32 height, GameplayRules* rules) {
  Camera* current = CurrentCamera();
  if (cameraMode < 4) ++s_modeFigures.modeFrames[cameraMode];
  if (s_camera && s_camera->FreeObserverMode()) ++s_modeFigures.freeObserverFrames;
  if (cameraMode == 3 && current) PhotoStep(*current);
  const bool carCurrent = s_camera && current == &s_camera->ViewCamera();
  if (current && cameraMode != 2) {
    current->nearDistance = CvarFloat("cam_nearPlane", 0.3f);
    // The level's far clip plane (or cam_farPlane) bounds the view; with neither the camera keeps its own.
    if (const Scene* scene = GameLogic::MainScene()) {
      const f32 far = scene->GetFarPlane();
      if (far != MapSettings::kNotSet && std::isfinite(far) && far > current->nearDistance) current->farDistance = far;
    }
    if (height) {
      if (current->orthographic) {
        current->orthoWidth = static_cast<f32>(width);
        current->orthoHeight = static_cast<f32>(height);
      }
      current->aspect = static_cast<f32>(width) / static_cast<f32>(height);
    }
    current->dirty = true;
  }
  CameraAnimationClock clock;
  clock.gameTime = g_FrameTimer.gameTime;
  clock.realTime = g_FrameTimer.realTime;
  clock.realDelta = g_FrameTimer.realDelta;
  clock.frame = g_FrameTimer.frameCounter;
  CameraAnimationPlayer::Get().Update(clock);
  if (s_camera) {
    s_camera->SetViewport(width, height);
    // The settings editor draws into the developer tools' frame while one is open.
    static CarCameraEditorWindow editor;
    editor.Update(*s_camera);
    // The car camera's frame runs whichever camera renders, so that it has kept up with its car when
    // it becomes current again; the mouse turns it only while it renders the main view.
    CarCameraInput input;
    if (const MouseState* mouse = GetAppServices().CameraMouse()) {
      input.cursorX = mouse->position[0];
      input.cursorY = mouse->position[1];
      if (cameraMode == 0 && carCurrent) {
        input.mouseDx = mouse->movement[0];
        input.mouseDy = mouse->movement[1];
      }
    }
    s_camera->UpdateCamera(&input);
    s_camera->UpdateMissileView();
  }
  // The rules' view step sees the frame's whole mouse movement, whichever camera renders.
  if (rules) {
    const MouseState* mouse = GetAppServices().CameraMouse();
    rules->UpdateView(mouse ? mouse->movement[0] : 0.0f, mouse ? mouse->movement[1] : 0.0f, width, height);
  }
  // The sound listener hears from the camera; distances follow the player's car under the car camera.
  EngineEntity* player = GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr;
  SoundSystem* sound = SoundSystem::Get();
  ListenerInputs listener;
  listener.camera = current;
  listener.cameraMode = cameraMode;
  listener.carCameraCurrent = carCurrent;
  listener.playerEntity = player != nullptr;
  Vec3 cinematicEntity;
  if (const CinematicManager::Takeover* cinematic = CinematicTakes()) {
    listener.cinematicRunning = true;
    listener.cinematicListenerMode = cinematic->listenerMode;
    listener.cinematicPoint = cinematic->listenerPoint;
    listener.cinematicDirection = cinematic->listenerDirection;
    if (const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(cinematic->listenerEntity))) {
      cinematicEntity = e->GetTransform().position;
      listener.cinematicEntityPosition = &cinematicEntity;
    }
  }
  // A car steering a linked entity (a controlled missile) hears distances from that entity.
  EngineEntity* heardFrom = player;
  if (player && player->IsA(Car::s_class)) {
    const Car& car = *static_cast<const Car*>(player);
    if (car.m_controlledEntityMode != 0) {
      listener.carLinked = true;
      heardFrom = Game::ResolveEntityReference(car.m_controlledEntity);
      listener.linkedResolves = heardFrom != nullptr;
    }
  }
  if (heardFrom) {
    listener.entityPosition = heardFrom->GetTransform().position;
    listener.entityVelocity = heardFrom->GetLinearVelocity();
  }
  listener.previousAttenuation = sound ? sound->ListenerAttenuationPoint() : Vec3();
  const ListenerAttributes heard = ListenerPlacement::Update(listener, sound);
  ListenerSpace::Get().Update(sound, Sound_EnableListenerSpace.Int() != 0, g_FrameTimer.realTime, heard.attenuation);
  // The view's effects (the storm and zone effects where the camera is, the remap, the car's screen
  // effects) follow the camera on a machine that shows the battle.
  if (current && !IsServerProgramKind(CurrentProgramKind()))
    if (EntityWorld* world = GameLogic::MainWorld()) {
      Transform at = Transform::Identity();
      const Vec3 look = current->target - current->position;
      at.SetPositionAndRotation(current->position, look.LengthSq() > 1e-12f
                                                       ? Quat::FromMatrix(Matrix4::FromDirection(look.Normalized()))
                                                       : Quat());
      GlobalViewEffects().Update(*world, at, g_FrameTimer.realDelta);
    }
  // The speed-driven lens distortion of the car camera.
  const f32 maxFactor = CvarFloat("cam_carMaxFishEyeFactor", 0.0f);
  const bool active = cameraMode == 0 && carCurrent && player && maxFactor != 0.0f;
  f32 factor = 0.0f;
  if (active) {
    const Vec3 v = player->GetLinearVelocity();
    factor = MainViewCamera::LensDistortionFactor(v.Length(), maxFactor, CvarFloat("cam_carFishEyeStartSpeed", 120.0f));
  }
  MainViewCamera::ApplyLensDistortion(active, factor);
  // The main scene's view renders from the frame's camera on a machine that shows the battle.
  ShowMainSceneView(IsServerProgramKind(CurrentProgramKind()) ? nullptr : GameLogic::MainScene(), current);
}

namespace {
// The main scene's view of the current camera, made for the scene that shows it and held (one
// reference of ours) until the scene or the camera goes.
Scene* s_viewScene = nullptr;
SceneView* s_sceneView = nullptr;
u32 s_sceneViewFrames = 0;

// `unregister`: the view's scene is alive and keeps no view of ours from now on. The main scene goes
// only with the game logic, which takes its own reference of the view with it.
void DropSceneView(bool unregister) {
  if (!s_sceneView) return;
  if (unregister) s_viewScene->ReleaseView(s_sceneView);
  s_sceneView->ReleaseNow();
  s_sceneView = nullptr;
  s_viewScene = nullptr;
}
}  // namespace

CameraFrame::ViewVolume CameraFrame::CameraVolume(const Camera& camera) {
  ViewVolume v;
  const Vec3 e = camera.position;
  const Vec3 f = camera.Forward(), r = camera.Right(), u = camera.TrueUp();
  const f32 nearD = camera.nearDistance, farD = camera.farDistance;
  // Half the view rectangle per unit of depth (perspective), or its half extents (orthographic).
  const f32 tv = camera.orthographic ? 0.0f : std::tan(camera.fov * 0.5f);
  const f32 th = tv * camera.aspect;
  const f32 ow = camera.orthographic ? camera.orthoWidth * 0.5f : 0.0f;
  const f32 oh = camera.orthographic ? camera.orthoHeight * 0.5f : 0.0f;
  // Inner side: Dot(n, p) + d >= 0.
  auto plane = [&](const Vec3& n, const Vec3& through) {
    const Vec3 unit = n.Normalized();
    return Vec4(unit.x, unit.y, unit.z, -Dot(unit, through));
  };
  v.planes[0] = plane(f, e + f * nearD);
  v.planes[1] = plane(f * -1.0f, e + f * farD);
  if (camera.orthographic) {
    v.planes[2] = plane(r, e - r * ow);
    v.planes[3] = plane(r * -1.0f, e + r * ow);
    v.planes[4] = plane(u, e - u * oh);
    v.planes[5] = plane(u * -1.0f, e + u * oh);
  } else {
    v.planes[2] = plane(r + f * th, e);
    v.planes[3] = plane(r * -1.0f + f * th, e);
    v.planes[4] = plane(u + f * tv, e);
    v.planes[5] = plane(u * -1.0f + f * tv, e);
  }
  bool first = true;
  for (const f32 depth : {nearD, farD})
    for (const f32 sx : {-1.0f, 1.0f})
      for (const f32 sy : {-1.0f, 1.0f}) {
        const f32 hx = camera.orthographic ? ow : th * depth, hy = camera.orthographic ? oh : tv * depth;
        const Vec3 c = e + f * depth + r * (sx * hx) + u * (sy * hy);
        v.box.min = first ? c : Vec3(std::fmin(v.box.min.x, c.x), std::fmin(v.box.min.y, c.y), std::fmin(v.box.min.z, c.z));
        v.box.max = first ? c : Vec3(std::fmax(v.box.max.x, c.x), std::fmax(v.box.max.y, c.y), std::fmax(v.box.max.z, c.z));
        first = false;
      }
  return v;
}

void CameraFrame::ShowMainSceneView(Scene* scene, const Camera* camera) {
  // A scene with no view is not the one ours was made for, even at the same address.
  if (scene != s_viewScene || (scene && scene->ViewCount() == 0)) DropSceneView(false);
  if (!scene || !camera) {
    DropSceneView(scene != nullptr);
    return;
  }
  if (!s_sceneView) {
    s_viewScene = scene;
    s_sceneView = scene->CreateView(SceneViewParams{});
  }
  const ViewVolume v = CameraVolume(*camera);
  s_sceneView->SetCamera(camera->position, v.planes, v.box);
  // The camera precedes the frame's game update: the view shows the scene's frame the update works
  // on, as a view rendered at the end of the last frame does.
  s_sceneView->MarkRendered(scene->FrameNumber());
  ++s_sceneViewFrames;
}

u32 CameraFrame::SceneViewFrames() { return s_sceneViewFrames; }

bool CameraFrame::WatchesOtherPlayer(i32 local, u32 viewed, bool viewedInGame, const EngineEntity* viewedEntity,
                                     const EngineEntity* localEntity) {
  return local >= 0 && static_cast<i32>(viewed) != local && viewedInGame && viewedEntity &&
         viewedEntity != localEntity;
}

ControlledEntityKind CameraFrame::ControlledKind(EngineEntity* e) {
  if (!e) return ControlledEntityKind::Other;
  if (e->IsA(Car::s_class))
    return static_cast<Car*>(e)->AnyMovementPartFlagged() ? ControlledEntityKind::HelicopterCar
                                                          : ControlledEntityKind::Car;
  if (e->IsA(DvCharacter::s_class)) return ControlledEntityKind::Character;
  return ControlledEntityKind::Other;
}

void CameraFrame::LandscapeDimensionsOf(const SceneLandscapeLoader& land, LandscapeDimensions& out) {
  out = LandscapeDimensions();
  out.SectorsX = static_cast<i32>(land.SectorsX());
  out.SectorsZ = static_cast<i32>(land.SectorsZ());
  out.ClampCellSize(land.CellSize());
  out.MinY = land.MinHeight();
  out.MaxY = land.MaxHeight();
}

void CameraFrame::PhotoLevelBounds(const LandscapeDimensions& d, PhotoLimits& limits) {
  const f32 sector = d.CellSize * static_cast<f32>(LandscapeDimensions::kCellsPerSector);
  limits.haveLevelBounds = true;
  limits.halfX = static_cast<f32>(d.SectorsX) * sector * 0.5f;
  limits.halfZ = static_cast<f32>(d.SectorsZ) * sector * 0.5f;
  limits.minHeight = d.MinY;
}

bool CameraFrame::NormalDrivingState(const Car& car, f64 gameTime) {
  return car.m_controlledEntityMode == 0 && !car.m_sniperMode.IsActive(gameTime) && !ArtilleryAiming(car);
}
