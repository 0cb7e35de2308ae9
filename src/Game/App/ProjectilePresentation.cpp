// The running game's form of the hit presentation services: effects and lights in the main world,
// cues through the sound service, the local player and the level's physics from the game logic, the
// surfaces of the game materials (impact effects, blast decals through the material decal placer),
// the main scene's views, water and sound occlusion from the level's physics, the effect tints of the
// world entities, and the tracers, beams and laser beams of the shots. What the later subsystems own
// (character blast reactions) keeps the services' do-nothing answer until it installs its own.
#include "Game/App/ProjectilePresentation.h"

#include "Game/App/GameApp.h"
#include "Game/App/ReplayManager.h"

#include <algorithm>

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
#include "Engine/Physics/SoundObstruction.h"
#include "Engine/Renderer/Scene.h"
#include "Core/Base/StringView.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Control/CombinedSounds.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/Entity/RumbleSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Script/ScriptSentences.h"
#include "Game/Combat/StickingShots.h"
#include "Game/App/WorldSystems.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Combat/ProjectileEvents.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/App/CameraFrame.h"
#include "Game/Control/CarCamera.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/LaunchEffects.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Tracer.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/WorldEntities/EffectTint.h"

namespace projectilepresentation {
// Running counts for the whole presentation, zeroed on install. They live outside the class, so
// its const methods can count too. Some count requests and others only what was really made,
// depending on where the increment stands among the checks.
PresentationFigures s_figures;
constexpr u32 kWaterGroup = 0x8000u;
constexpr f32 kWaterProbeRadius = 0.1f;
constexpr u32 kDecalRayMask = 0x20000006u;

Scene* MainScene() {
  EntityWorld* world = GameLogic::MainWorld();
  return world ? world->GetScene() : nullptr;
}
// The physics world's user pointer is read as a PhysicsQueryWorld, so whoever sets that pointer
// must store this type. A query world without its own physics world counts as absent, which leaves
// callers a single null test.
PhysicsQueryWorld* Queries() {
  PhysicsWorld* physics = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  return queries && queries->physicsWorld ? queries : nullptr;
}
MaterialHit MaterialHitOf(EntityWorld& world, u32 layer, const Vec3& position, const Vec3& normal,
                          const Vec3& direction, bool perk, const Vec4& colour, EngineEntity* entity) {
  MaterialHit m;
  m.world = &world;
  m.layer = layer;
  m.position = position;
  // A zero normal has no direction to normalise, so straight up takes its place. The shot
  // direction is passed on as it came, without normalising.
  m.normal = normal.LengthSq() > 0.0f ? normal.Normalized() : Vec3(0.0f, 1.0f, 0.0f);
  m.direction = direction;
  m.perk = perk;
  m.colour = colour;
  m.entity = entity;
  return m;
}
// Tracers fly only where a view of their world can see them and a camera is within the view distance.
bool TracerBoxSeen(const EntityWorld& world, const Vec3& from, const Vec3& to) {
  Scene* scene = world.GetScene();
  // The corners are sorted per axis because a shot can fly either way: from (5, 0, 0) to (1, 2, 0)
  // gives the box (1, 0, 0) to (5, 2, 0).
  const Vec3 lo(std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z));
  const Vec3 hi(std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z));
  return scene && scene->IsBoxVisibleInActiveViews(lo, hi);
}
bool TracerNearCamera(const EntityWorld& world, const Vec3& from, const Vec3& to, f32 distance) {
  Scene* scene = world.GetScene();
  // Squares are compared with squares: a view distance of 50 gives a limit of 2500. One end within
  // the limit is enough, and points between the ends are not measured.
  const f32 limit = distance * distance;
  return scene && (scene->GetMinDistanceSqToActiveViews(from) <= limit || scene->GetMinDistanceSqToActiveViews(to) <= limit);
}

// The decal rays stop at everything but the entity the blast asks them to pass.
class SkipOne final : public TraceFilter {
 public:
  explicit SkipOne(const EngineEntity* skipped) : m_skipped(skipped) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32 /*flags*/) override {
    // The null test matters: without it a null `m_skipped` would equal the null owner of unowned
    // geometry, and the ray would pass through it. Both the owner and the resolved entity are
    // compared, so a hit is skipped whichever of the two is the ignored one.
    return m_skipped && (owner == m_skipped || resolved == m_skipped);
  }

 private:
  const EngineEntity* m_skipped;
};

// Holds no data of its own: methods look up the world, the sound system, the materials or the
// physics at the moment of the call. When one of these is missing, the call ends in a neutral
// answer such as false, 0, -1 or null, so callers need not test for a running game first.
class GamePresentation final : public HitPresentationServices {
 public:
  bool ReplayRecording() const override {
    const GameAppBase* app = GameAppBase::Get();
    return app && app->Replays() && app->Replays()->GetState() == ReplayManager::STATE_RECORDING;
  }
  void RecordReplayMessage(const BitStream& message) override {
    // ReplayRecording has already found both the application and its replay manager, which is why
    // this chain is used without further null tests.
    if (ReplayRecording()) GameAppBase::Get()->Replays()->RecordBroadcastMessage(message, true);
  }
  // Blasts shake the car camera while it renders the main view.
  bool CarCamera(Vec3* position, f32* shakeDuration) const override {
    ::CarCamera* camera = CameraFrame::GetCarCamera();
    // The address comparison tells whether the car camera's own view camera is the current one. On
    // false neither output is written, and on true either pointer may be null when the caller does
    // not want that value.
    if (!camera || CurrentCamera() != &camera->ViewCamera()) return false;
    if (position) *position = camera->ViewCamera().position;
    if (shakeDuration) *shakeDuration = camera->Settings().explosionShakeDuration;
    return true;
  }
  void ShakeCarCamera(const Vec3& direction, f32 strength, f32 duration) override {
    // Counts the request even when there is no car camera to shake. Unlike CarCamera, this method
    // does not ask whether the car camera is the current one.
    ++s_figures.shakes;
    if (::CarCamera* camera = CameraFrame::GetCarCamera()) camera->AddShake(direction, strength, duration);
  }
  void SpawnEffect(const EffectSpawnRequest& r) override {
    EntityWorld* world = GameLogic::MainWorld();
    if (!world || !r.effectName) return;
    // Counted once a world and an effect name are there, so an entity that then cannot be created
    // is still included.
    ++s_figures.effects;
    Transform t = Transform::Identity();
    t.position = r.position;
    t.rotation = r.rotation;
    EffectEntity* fx = EffectEntity::Create(*world, r.layer, t);
    if (!fx) return;
    fx->SetEffect(r.effectName);
    // Sparks of a hit on a moving car travel with it.
    fx->SetEmitterParams(Vec4(r.emitterVelocity.x, r.emitterVelocity.y, r.emitterVelocity.z, 0.0f));
    fx->SetColor(r.colour);
    for (u32 i = 0; i < 4; ++i) fx->SetUserParam(i, 1.0f);
    // Started last, after the effect name, emitter velocity, colour and user parameters have been
    // set on the entity.
    fx->Start(true);
  }
  // Gives the definition's index for SpawnPointLight, or -1 when the table is missing or has no
  // such name.
  i32 FindPointLightDef(u32 name) const override {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(name) : nullptr;
    return def ? i32(def->index) : -1;
  }
  bool SpawnPointLight(u32 layer, i32 defIndex, const Vec3& position) override {
    EntityWorld* world = GameLogic::MainWorld();
    const EntityDefTable* defs = EntityDefTable::Get();
    // The cast lets one comparison refuse both bad cases: -1 from FindPointLightDef becomes
    // 4294967295, which is not below the count, just like an index past the end.
    const EntityDef* def = defs && u32(defIndex) < defs->Count() ? defs->At(u32(defIndex)) : nullptr;
    if (!world || !def) return false;
    Transform t = Transform::Identity();
    t.position = position;
    EngineEntity* light =
        world->Container().CreateEntity(def, LightEntity::s_class, Guid(), 0, layer, nullptr, t, 0, nullptr, false);
    // The new entity may already be marked as removed when it comes back, so that is tested as
    // well as null. Only a light that passes both tests is unhidden and counted.
    if (!light || light->IsRemoved()) return false;
    light->SetHidden(false);
    ++s_figures.blastLights;
    return true;
  }
  bool SoundEnabled() const override { return SoundSystem::Get() && SoundSystem::Get()->Enabled(); }
  // Returns the sound system's instance handle, which SetCueParameter, StopCue, CueAlive and
  // SetCueOcclusion take later, or -1 when sound is missing or switched off. The layer plays no
  // part here.
  i32 StartCue(u32 /*layer*/, u32 cueName, const Vec3& position) override {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound || !sound->Enabled()) return -1;
    CuePlayParams p;
    p.position = position;
    p.forward = WorldAxes::Forward;
    return sound->InitInstance(cueName, p);
  }
  i32 StartCueOn(u32 /*layer*/, u32 cueName, const Vec3& position, EntityHandle follow) override {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound || !sound->Enabled()) return -1;
    CuePlayParams p;
    p.position = position;
    p.forward = WorldAxes::Forward;
    // The entity to follow travels as its handle in the play parameters. The start position is
    // still filled in, as for a cue that follows nothing.
    p.entityId = static_cast<i32>(follow);
    return sound->InitInstance(cueName, p);
  }
  void SetCueParameter(i32 handle, u32 paramName, f32 value) override {
    // A caller may keep a handle longer than its cue plays, so IsLive is asked first and a call
    // for a finished cue does nothing. StopCue follows the same rule.
    if (SoundSystem* sound = SoundSystem::Get(); sound && sound->IsLive(handle)) sound->SetParamValue(handle, paramName, value);
  }
  void StopCue(i32 handle) override {
    if (SoundSystem* sound = SoundSystem::Get(); sound && sound->IsLive(handle)) sound->Stop(handle);
  }
  bool CueAlive(i32 handle) const override { return SoundSystem::Get() && SoundSystem::Get()->IsLive(handle); }
  // `out` must not be null, unlike the optional outputs of CarCamera, and it stays unwritten when
  // false is returned.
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
    // The class test is what makes the cast valid. Without a local player, or with one that is not
    // a BaseEntity, the group is 0.
    return me && me->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(me)->RelationshipGroup() : 0;
  }
  Vec4 EffectTint(u8 flameType, bool friendly, bool perk) const override {
    return GetEffectTintColor(flameType, friendly, perk);
  }
  u32 SurfaceCount() const override {
    const GameMaterialManager* materials = GameLogic::IsInitialised() ? GameLogic::GameMaterials() : nullptr;
    return materials ? materials->Count() : 0;
  }
  // The speed is not used here. The call at the end is written with `::` because this method's own
  // name would otherwise hide the global function that makes the tracer.
  void SpawnTracer(u32 layer, u32 defIndex, const Vec3& from, const Vec3& to, f32 /*speed*/, bool perk) override {
    EntityWorld* world = GameLogic::MainWorld();
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
    if (!world || !def) return;
    ++s_figures.tracers;
    ::SpawnTracer(*world, layer, from, to, *def, perk);
  }
  // The beam's scene-item parameter is its fade group.
  void SpawnBeam(u32 layer, u32 effectName, const Vec3& from, const Vec3& to, u32 param) override {
    EntityWorld* world = GameLogic::MainWorld();
    // Name 0 means no effect, so nothing is spawned and the beam is not counted.
    if (!world || !effectName) return;
    ++s_figures.beams;
    BeamEffectEntity::Spawn(effectName, *world, layer, Vec4(from.x, from.y, from.z, 1.0f), Vec4(to.x, to.y, to.z, 1.0f),
                            static_cast<i32>(param));
  }
  // A material's impact table under the impact type plays its effects, sound and decal.
  void SpawnMaterialImpactEffect(const MaterialImpactRequest& r) override {
    // Counted before the checks, so this figure includes requests that play nothing, for instance
    // those with an unknown surface. The decal figure in SpawnImpactDecal counts only after its
    // checks.
    ++s_figures.impacts;
    EntityWorld* world = GameLogic::MainWorld();
    const GameMaterialManager* materials = GameLogic::IsInitialised() ? GameLogic::GameMaterials() : nullptr;
    // The sign is tested before the cast to unsigned, and both tests come before the index is
    // used. Impact type 0 means none and plays nothing.
    if (!world || !materials || r.surfaceIndex < 0 || u32(r.surfaceIndex) >= materials->Count() || !r.impactType)
      return;
    MaterialEffects::Play(*materials, u32(r.surfaceIndex), MaterialHitOf(*world, r.layer, r.position, r.normal,
                                                                         r.direction, r.perk, r.colour, r.hitEntity),
                          NameTable::GetText(r.impactType));
  }
  bool SphereVisible(const Vec3& centre, f32 radius) const override {
    Scene* scene = MainScene();
    const Vec3 r(radius, radius, radius);
    // The test uses the box around the sphere: centre (10, 0, 0) with radius 2 gives (8, -2, -2)
    // to (12, 2, 2). It errs towards visible, since a corner of the box can be in view while the
    // sphere itself is not.
    return scene && scene->IsBoxVisibleInActiveViews(centre - r, centre + r);
  }
  f32 NearestCameraDistanceSq(const Vec3& at) const override {
    Scene* scene = MainScene();
    // Without a main scene the base class's answer is used, so the value for "no camera" is
    // defined in one place.
    return scene ? scene->GetMinDistanceSqToActiveViews(at) : HitPresentationServices::NearestCameraDistanceSq(at);
  }
  PresentationTraceHit TraceLine(u32 layer, const Vec3& from, const Vec3& to, const EngineEntity* ignored) override {
    PhysicsQueryWorld* queries = Queries();
    // Without a query world the result is the default one, the same that TracePresentationLine
    // returns for a ray that hits nothing.
    return queries ? TracePresentationLine(*queries, layer, from, to, ignored) : PresentationTraceHit{};
  }
  // The hit surface's material names the decal under the impact type.
  void SpawnImpactDecal(u32 layer, const PresentationTraceHit& hit, u32 impactType, bool perk) override {
    EntityWorld* world = GameLogic::MainWorld();
    const GameMaterialManager* materials = GameLogic::IsInitialised() ? GameLogic::GameMaterials() : nullptr;
    if (!world || !materials || hit.surfaceIndex < 0 || u32(hit.surfaceIndex) >= materials->Count() || !impactType)
      return;
    ScriptTable impact;
    // A surface without a table under this impact type leaves no decal and is not counted.
    if (!materials->TableAt(u32(hit.surfaceIndex)).GetTable(NameTable::GetText(impactType), impact)) return;
    ++s_figures.impactDecals;
    // The trace result does not hold the shot's direction, so the reversed normal is used, as if
    // the shot had come straight at the surface. A hit on static geometry passes no entity, even
    // when the level's collision entity owned it.
    MaterialEffects::PlayDecal(MaterialHitOf(*world, layer, hit.position, hit.normal, -hit.normal, perk,
                                             Vec4(1.0f, 1.0f, 1.0f, 1.0f), hit.staticGeometry ? nullptr : hit.entity),
                               impact);
  }
  // A plain copy of the projectile's model, pushed 40 % of its depth into the surface along the shot,
  // riding on the target (keeping where it is), glowing hot as it lands and cooling over 5 s, faded
  // out by the world's removal list.
  void SpawnStuckVisual(u32 layer, u32 defIndex, EngineEntity* target, const Vec3& position, const Quat& rotation,
                        f32 scale) override {
    EntityWorld* world = GameLogic::MainWorld();
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
    if (!world || !world->HasContainer() || !def || !def->model) return;
    // Created at the identity transform, because its final place depends on the model's bounds,
    // which are known only once the model is set.
    EngineEntity* made = world->Container().CreateEntity(&PlainEntityDef(), BaseEntity::s_class, Guid(), 0, layer,
                                                         nullptr, Transform::Identity(), 0, nullptr, false);
    if (!made) return;
    // Must come before the placement below, which reads the local bounds that this model gives the
    // entity.
    made->SetModelNow(def->model, def->skin ? SkinRequest{2, def->skin} : SkinRequest{});
    const Transform t = StuckVisualPlacement(made->LocalBoundsMin(), made->LocalBoundsMax(), position, rotation, scale);
    // When the target accepts the child, the world placement is turned into one relative to the
    // target, so the copy stays where the shot landed and then moves with the target. With no
    // target, or when attaching fails, the same placement is set in world space.
    if (target && target->AttachChild(made))
      made->SetLocalTransform(Transform::MultiplyInverse(t, target->GetTransform()));
    else
      made->SetTransform(t);
    if (GameEntityServices* services = FindGameEntityServices(world))
      services->fades.Add(made, AutoRemoveList::FadeDissolveDefault, -1.0f, -1.0f);
    // The result is not needed: an entity that cannot hold the glow component simply stays without
    // a glow.
    StartStuckGlow(*made);
  }
  bool InWater(u32 layer, const Vec3& position) const override {
    // Every query is counted here and the positive ones again below, so the two figures together
    // give the share of probes that were wet.
    ++s_figures.waterProbes;
    const bool wet = TouchesWater(GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr, layer, position);
    if (wet) ++s_figures.inWater;
    return wet;
  }
  void SetCueOcclusion(i32 handle, u32 layer, const Vec3& at) override {
    // The name is interned once, on the first call, and the id is reused after that.
    static const u32 occlusion = NameTable::Intern(StringView("occlusion"));
    SoundSystem* sound = SoundSystem::Get();
    PhysicsQueryWorld* queries = Queries();
    // The occlusion is computed only after all four tests pass, so a finished cue, or one without
    // this parameter, costs no physics query.
    if (sound && queries && sound->IsLive(handle) && sound->HasParam(handle, occlusion))
      sound->SetParamValue(handle, occlusion, Physics::SoundOcclusion(*queries, at, layer));
  }
  const PhysicsWorld* LevelPhysics() const override {
    return GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  }
  void PerfectShot(i32 playerIndex, EngineEntity* hitCar) override {
    ScriptSentences::PlayPerfectShot(playerIndex, hitCar);
  }
  // Hits and blasts on the local player's own car or entity: the DAMAGE rumble event and the pad's
  // one-shot haptic request of the frame, which the game logic hands to the pads at its end.
  void Rumble(u32 /*layer*/, f32 strength) override {
    if (RumbleSystem* rumble = RumbleSystem::Get()) rumble->PostEvent(RUMBLE_DAMAGE, strength);
  }
  void Haptic(const HapticRequest& h) override {
    RumbleSystem* rumble = RumbleSystem::Get();
    if (!rumble) return;
    RumbleSystem::Request r;
    r.strength = h.strength;
    r.position = h.position;
    // The request carries a handle instead of a pointer, so it does not depend on the entity still
    // existing when the pads take it at the end of the frame.
    r.entity = h.entity ? h.entity->Handle() : kNoEntityHandle;
    r.layer = h.layer;
    r.name = h.soundName;
    rumble->PostFeedback(h.kind, r);
  }
  // The hit surface's material names the damage rumble of the impact type.
  u32 SurfaceRumbleSound(i32 surface, u32 impactType) const override {
    const GameMaterialManager* materials = GameLogic::IsInitialised() ? GameLogic::GameMaterials() : nullptr;
    return MaterialRumbleSound(materials, surface, impactType);
  }
  // A live car's vehicle controller gathers the hits of the frame.
  void AccumulateCarHit(EngineEntity* entity, const Vec3& direction, const Vec3& torque) override {
    Car* car = AsCar(entity);
    // Entities that are not cars and cars already dead take no push, so the count below covers
    // only pushes given to live cars.
    if (!car || (car->m_stateFlags & ENTITY_DEAD)) return;
    car->AddVehiclePush(direction, torque);
    ++s_figures.carPushes;
  }
  // Blasts of normal play (channel mask 1) through the combined sound list.
  void CombineBlastSound(u32 cueName, const Vec3& position) override {
    // PlayCombinedSound returns false both without a list and when the list turns the sound down.
    // The second test separates the two: only a refusal by an existing list counts as a twin.
    if (PlayCombinedSound(cueName, 1, position))
      ++s_figures.combinedBlasts;
    else if (CombinedSoundList::Get())
      ++s_figures.combinedTwins;
  }
};
// The one instance. Its address also serves as its identity when RemoveProjectilePresentation
// checks whether it is still the installed service.
GamePresentation s_presentation;
// True only while a throttle created by InstallProjectilePresentation exists, which makes this
// code responsible for destroying it.
bool s_ownThrottle = false;

// A material's hit sound: combined when its impact asks for it, else started where it hit.
void PlayMaterialSound(const MaterialSound& m) {
  ++s_figures.materialSounds;
  if (m.combine) {
    // The result is ignored on purpose of the early return: a sound the combined list turns down
    // is not started as an ordinary cue either.
    PlayCombinedSound(m.cue, 1, m.position);
    return;
  }
  s_presentation.StartCue(m.layer, m.cue, m.position);
}

// An instant shot's laser beam, shown here and on every client.
void EmitLaserBeam(EngineEntity* weapon, const char* beam, const Vec3& from, const Vec3& to) {
  // Needs a weapon and a beam name that is not empty. The message names the weapon by an entity
  // reference and goes out for the weapon's own world, not the main world.
  if (weapon && beam && *beam) SendEmitLaserBeamEffect(Game::MakeEntityReference(weapon), beam, from, to, weapon->World());
}
}  // namespace projectilepresentation

bool PlayCombinedSound(u32 cueName, i32 channelMask, const Vec3& position) {
  CombinedSoundList* list = CombinedSoundList::Get();
  if (!list) return false;
  PhysicsWorld* physics = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  // A missing query world does not stop the sound: the list then receives null and still decides
  // whether to play. The time handed over is game time.
  return list->Play(queries && queries->physicsWorld ? queries : nullptr, cueName, channelMask, position,
                    g_FrameTimer.gameTime);
}

PresentationTraceHit TracePresentationLine(PhysicsQueryWorld& queries, u32 layer, const Vec3& from, const Vec3& to,
                                           const EngineEntity* ignored) {
  using namespace projectilepresentation;
  PresentationTraceHit out;
  SkipOne filter(ignored);
  TraceHit hit;
  Physics::TraceLine(hit, queries, from, to, &filter, kDecalRayMask, layer);
  // The ray counts as a miss only when owner, body and hit object are all null. Level geometry may
  // have no owner, so testing the owner alone would lose such hits.
  if (!hit.owner && !hit.body && !hit.hitObject) return out;
  out.hit = true;
  out.hasShape = hit.body || hit.shape || hit.hitObject;
  // Static means either no owner or the scene's collision entity as owner. In the second case
  // `entity` below is still set, so callers that want only movable things must look at this flag.
  out.staticGeometry = !hit.owner || hit.owner == queries.sceneCollisionEntity;
  out.position = hit.point;
  out.normal = hit.normal;
  out.surfaceIndex = hit.materialIndex;
  out.entity = hit.owner;
  return out;
}

u32 MaterialRumbleSound(const GameMaterialManager* materials, i32 surface, u32 impactType) {
  // 0 is the answer for "no rumble" throughout: no materials, a surface out of range, no impact
  // type, no table for it, or a missing or empty sound name.
  if (!materials || surface < 0 || u32(surface) >= materials->Count() || !impactType) return 0;
  ScriptTable impact;
  const char* sound = nullptr;
  if (!materials->TableAt(u32(surface)).GetTable(NameTable::GetText(impactType), impact) ||
      !impact.GetString("rumble_sound", sound) || !sound || !*sound)
    return 0;
  return NameTable::Intern(StringView(sound));
}

bool StartStuckGlow(EngineEntity& copy) {
  // Asks first whether the entity has storage for this component and adds it only then, so an
  // entity without storage yields false and stays unchanged.
  GlowAnimComponent* glow = GlowAnimComponentType::StorageOf(&copy) ? GlowAnimComponent::Add(&copy) : nullptr;
  if (!glow) return false;
  glow->FlashAndFade(kStuckGlowSeconds);
  return true;
}

bool TouchesWater(const PhysicsWorld* physics, u32 layer, const Vec3& at) {
  // Without physics nothing is in water. The probe is a small sphere, not a point, so a position
  // up to 0.1 outside the water still counts as touching it.
  return physics && PhysicsWorld::OverlapSphereAny(physics, projectilepresentation::kWaterProbeRadius, at,
                                                   projectilepresentation::kWaterGroup, layer, nullptr);
}

Transform StuckVisualPlacement(const Vec3& boundsMin, const Vec3& boundsMax, const Vec3& position, const Quat& rotation,
                               f32 scale) {
  Transform t = Transform::Identity();
  t.rotation = rotation;
  t.scale = Vec3(scale, scale, scale);
  // The transform already holds the scale at this point, so the direction is normalised to keep
  // the scale from entering the offset twice.
  const Vec3 direction = t.TransformDirection(WorldAxes::Forward).Normalized();
  const f32 lo = boundsMin.z, hi = boundsMax.z;
  // The offset depends on where the model's origin lies along z. With bounds 0 to 1 and scale 2 it
  // is (0 + 0.4) * 2 = 0.8 forward along the shot; with bounds -0.5 to 0.5 it is (-0.5 + 0.4) * 2
  // = -0.2, a step back.
  t.position = position + direction * ((lo + 0.4f * (hi - lo)) * scale);
  return t;
}

namespace projectilepresentation {
// The hit and blast messages this client was told of, counted before they are presented.
void CountedHitMessage(BitStream& stream) {
  ++s_figures.hitMessages;
  ScenePresentation::OnHitEventMessage(stream);
}
}  // namespace projectilepresentation

namespace projectilepresentation {
// A replicated entity's blow effect the server played goes to every client, in order with the entity
// updates.
bool BroadcastBlowEffect(const BitStream& message) {
  NetworkSystem* net = GNetworkSystem;
  // Only an active server sends. False also comes back when the broadcast itself is refused, so
  // the count covers only messages the network system accepted.
  if (!net || !net->IsServer() || !net->IsActive()) return false;
  if (!net->Broadcast(kNetNoClient, message, 0, kNetReliableOrdered, true)) return false;
  ++s_figures.blowsSent;
  return true;
}
// The client plays the server's blow effect in its main world.
void CountedBlowMessage(BitStream& stream) {
  ++s_figures.blowMessages;
  BlowEffects::OnMessage(stream, GameLogic::MainWorld());
}
}  // namespace projectilepresentation

const PresentationFigures& ProjectilePresentationFigures() { return projectilepresentation::s_figures; }

void InstallProjectilePresentation() {
  using namespace projectilepresentation;
  // The figures start again from zero with each install, before any hook below can count.
  s_figures = PresentationFigures();
  HitPresentationServices::Install(&s_presentation);
  MaterialEffects::SetSoundPlayer(&PlayMaterialSound);
  ProjectileEvents().presentHit = &ScenePresentation::PresentHit;
  ProjectileEvents().presentBlast = &ScenePresentation::PresentBlast;
  ProjectileEvents().presentImpact = &ScenePresentation::PresentImpact;
  ProjectileEvents().stickOnHit = &StickOnHit;
  ProjectileEvents().emitLaserBeam = &EmitLaserBeam;
  StickingShots::Install();
  TracerViews().boxSeen = &TracerBoxSeen;
  TracerViews().nearCamera = &TracerNearCamera;
  InstallProjectileEventMessages();
  // Set after InstallProjectileEventMessages, so that the counting handler is the one left in
  // place for this message.
  GameMessages::SetClientHandler(HitEventMessage::kId, &CountedHitMessage);
  GameMessages::SetClientHandler(BlowEffects::kMessageId, &CountedBlowMessage);
  BlowEffects::SetBroadcaster(&BroadcastBlowEffect);
  // The recent blast lights live in the near-effect throttle, which the game logic expires and resets.
  if (!NearEffectThrottle::Exists()) {
    // An existing throttle is shared and left to its owner; only one created here is marked for
    // destruction on removal.
    NearEffectThrottle::Create();
    s_ownThrottle = true;
  }
}

void RemoveProjectilePresentation() {
  using namespace projectilepresentation;
  // Withdrawn only while this object is still the installed one, so a service installed by someone
  // else in the meantime stays.
  if (&HitPresentationServices::Get() == &s_presentation) HitPresentationServices::Install(nullptr);
  MaterialEffects::SetSoundPlayer(nullptr);
  // The deployable hooks belong to their own kinds; only the presentation's own go.
  ProjectileEvents().presentHit = nullptr;
  ProjectileEvents().presentBlast = nullptr;
  ProjectileEvents().presentImpact = nullptr;
  ProjectileEvents().stickOnHit = nullptr;
  ProjectileEvents().emitLaserBeam = nullptr;
  StickingShots::Remove();
  // The two tracer hooks follow the same rule: each is cleared only if it still points at this
  // code's function.
  if (TracerViews().boxSeen == &TracerBoxSeen) TracerViews().boxSeen = nullptr;
  if (TracerViews().nearCamera == &TracerNearCamera) TracerViews().nearCamera = nullptr;
  RemoveProjectileEventMessages();
  GameMessages::SetClientHandler(BlowEffects::kMessageId, nullptr);
  BlowEffects::SetBroadcaster(nullptr);
  if (s_ownThrottle) NearEffectThrottle::Destroy();
  // Cleared after the throttle is gone, so a second removal cannot destroy a throttle that someone
  // else has created since.
  s_ownThrottle = false;
}
