// The running game's form of the hit presentation services: effects and lights in the main world,
// cues through the sound service, the local player and the level's physics from the game logic, the
// surfaces of the game materials, the effect tints of the world entities, and the tracers, beams and
// laser beams of the shots. What the later subsystems own (car camera, rumble player, haptics,
// decals, stuck copies) keeps the services' do-nothing answer until they install theirs.
#include "Game/App/ProjectilePresentation.h"

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LightEntities.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Durnvale/Player/CombinedSounds.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/App/GameLogic.h"
#include "Game/App/Script/ScriptSentences.h"
#include "Game/App/StickingShots.h"
#include "Game/App/WorldSystems.h"
#include "Game/Durnvale/Projectiles/DamagingAreas.h"
#include "Game/Durnvale/Projectiles/HitPresentation.h"
#include "Game/Durnvale/Projectiles/ProjectileEvents.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/App/CameraFrame.h"
#include "Game/Durnvale/Player/CarCamera.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/LaunchEffects.h"
#include "Game/Projectile/Tracer.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/WorldEntities/EffectTint.h"

namespace projectilepresentation {
class GamePresentation final : public HitPresentationServices {
 public:
  // Blasts shake the car camera while it renders the main view.
  bool CarCamera(Vec3* position, f32* shakeDuration) const override {
    ::CarCamera* camera = CameraFrame::GetCarCamera();
    if (!camera || CurrentCamera() != &camera->ViewCamera()) return false;
    if (position) *position = camera->ViewCamera().position;
    if (shakeDuration) *shakeDuration = camera->Settings().explosionShakeDuration;
    return true;
  }
  void ShakeCarCamera(const Vec3& direction, f32 strength, f32 duration) override {
    if (::CarCamera* camera = CameraFrame::GetCarCamera()) camera->AddShake(direction, strength, duration);
  }
  void SpawnEffect(const EffectSpawnRequest& r) override {
    EntityWorld* world = GameLogic::MainWorld();
    if (!world || !r.effectName) return;
    Transform t = Transform::Identity();
    t.position = r.position;
    t.rotation = r.rotation;
    EffectEntity* fx = EffectEntity::Create(*world, r.layer, t);
    if (!fx) return;
    fx->SetEffect(r.effectName);
    fx->SetColor(r.colour);
    for (u32 i = 0; i < 4; ++i) fx->SetUserParam(i, 1.0f);
    fx->Start(true);
  }
  i32 FindPointLightDef(u32 name) const override {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(name) : nullptr;
    return def ? i32(def->index) : -1;
  }
  bool SpawnPointLight(u32 layer, i32 defIndex, const Vec3& position) override {
    EntityWorld* world = GameLogic::MainWorld();
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs && u32(defIndex) < defs->Count() ? defs->At(u32(defIndex)) : nullptr;
    if (!world || !def) return false;
    Transform t = Transform::Identity();
    t.position = position;
    EngineEntity* light =
        world->Container().CreateEntity(def, LightEntity::s_class, Guid(), 0, layer, nullptr, t, 0, nullptr, false);
    if (!light || light->IsRemoved()) return false;
    light->SetHidden(false);
    return true;
  }
  bool SoundEnabled() const override { return SoundSystem::Get() && SoundSystem::Get()->Enabled(); }
  i32 StartCue(u32 /*layer*/, u32 cueName, const Vec3& position) override {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound || !sound->Enabled()) return -1;
    CuePlayParams p;
    p.position = position;
    p.forward = WorldAxes::Forward;
    return sound->InitInstance(cueName, p);
  }
  void StopCue(i32 handle) override {
    if (SoundSystem* sound = SoundSystem::Get(); sound && sound->IsLive(handle)) sound->Stop(handle);
  }
  bool CueAlive(i32 handle) const override { return SoundSystem::Get() && SoundSystem::Get()->IsLive(handle); }
  bool ListenerPosition(Vec3* out) const override {
    if (!SoundSystem::Get()) return false;
    *out = SoundSystem::Get()->ListenerPosition();
    return true;
  }
  EngineEntity* LocalPlayerEntity() const override {
    return GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr;
  }
  i32 LocalPlayerSlot() const override { return GameLogic::IsInitialised() ? GameLogic::LocalPlayerSlot() : -1; }
  i32 LocalPlayerGroup() const override {
    const EngineEntity* me = LocalPlayerEntity();
    return me && me->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(me)->RelationshipGroup() : 0;
  }
  Vec4 EffectTint(u8 flameType, bool friendly, bool perk) const override {
    return GetEffectTintColor(flameType, friendly, perk);
  }
  u32 SurfaceCount() const override {
    const GameMaterialManager* materials = GameLogic::IsInitialised() ? GameLogic::GameMaterials() : nullptr;
    return materials ? materials->Count() : 0;
  }
  void SpawnTracer(u32 layer, u32 defIndex, const Vec3& from, const Vec3& to, f32 /*speed*/, bool perk) override {
    EntityWorld* world = GameLogic::MainWorld();
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
    if (world && def) ::SpawnTracer(*world, layer, from, to, *def, perk);
  }
  // The beam's scene-item parameter is its fade group.
  void SpawnBeam(u32 layer, u32 effectName, const Vec3& from, const Vec3& to, u32 param) override {
    if (EntityWorld* world = GameLogic::MainWorld())
      BeamEffectEntity::Spawn(effectName, *world, layer, Vec4(from.x, from.y, from.z, 1.0f), Vec4(to.x, to.y, to.z, 1.0f),
                              static_cast<i32>(param));
  }
  const PhysicsWorld* LevelPhysics() const override {
    return GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  }
  void PerfectShot(i32 playerIndex, EngineEntity* hitCar) override {
    ScriptSentences::PlayPerfectShot(playerIndex, hitCar);
  }
  // Blasts of normal play (channel mask 1) through the combined sound list.
  void CombineBlastSound(u32 cueName, const Vec3& position) override { PlayCombinedSound(cueName, 1, position); }
};
GamePresentation s_presentation;
bool s_ownThrottle = false;

i32 NoPlayer(const EngineEntity*) { return -1; }

// A material's hit sound: combined when its impact asks for it, else started where it hit.
void PlayMaterialSound(const MaterialSound& m) {
  if (m.combine) {
    PlayCombinedSound(m.cue, 1, m.position);
    return;
  }
  s_presentation.StartCue(m.layer, m.cue, m.position);
}

// An instant shot's laser beam, shown here and on every client.
void EmitLaserBeam(EngineEntity* weapon, const char* beam, const Vec3& from, const Vec3& to) {
  if (weapon && beam && *beam) SendEmitLaserBeamEffect(Game::MakeEntityReference(weapon), beam, from, to, weapon->World());
}
}  // namespace projectilepresentation

void PlayCombinedSound(u32 cueName, i32 channelMask, const Vec3& position) {
  CombinedSoundList* list = CombinedSoundList::Get();
  if (!list) return;
  PhysicsWorld* physics = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  list->Play(queries && queries->physicsWorld ? queries : nullptr, cueName, channelMask, position,
             g_FrameTimer.gameTime);
}

void InstallProjectilePresentation() {
  using namespace projectilepresentation;
  HitPresentationServices::Install(&s_presentation);
  MaterialEffects::SetSoundPlayer(&PlayMaterialSound);
  ProjectileEvents().presentHit = &ScenePresentation::PresentHit;
  ProjectileEvents().presentBlast = &ScenePresentation::PresentBlast;
  ProjectileEvents().presentImpact = &ScenePresentation::PresentImpact;
  ProjectileEvents().stickOnHit = &StickOnHit;
  ProjectileEvents().emitLaserBeam = &EmitLaserBeam;
  StickingShots::Install();
  if (!ProjectileEvents().playerIndexOf) ProjectileEvents().playerIndexOf = &NoPlayer;
  InstallProjectileEventMessages();
  // The recent blast lights live in the near-effect throttle, which the game logic expires and resets.
  if (!NearEffectThrottle::Exists()) {
    NearEffectThrottle::Create();
    s_ownThrottle = true;
  }
}

void RemoveProjectilePresentation() {
  using namespace projectilepresentation;
  if (&HitPresentationServices::Get() == &s_presentation) HitPresentationServices::Install(nullptr);
  MaterialEffects::SetSoundPlayer(nullptr);
  // The deployable hooks belong to their own kinds; only the presentation's own go.
  ProjectileEvents().presentHit = nullptr;
  ProjectileEvents().presentBlast = nullptr;
  ProjectileEvents().presentImpact = nullptr;
  ProjectileEvents().stickOnHit = nullptr;
  ProjectileEvents().emitLaserBeam = nullptr;
  StickingShots::Remove();
  if (ProjectileEvents().playerIndexOf == &NoPlayer) ProjectileEvents().playerIndexOf = nullptr;
  RemoveProjectileEventMessages();
  if (s_ownThrottle) NearEffectThrottle::Destroy();
  s_ownThrottle = false;
}
