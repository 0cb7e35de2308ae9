/*
 * Plays out a car's death on this machine: camera, sound, pad feedback, outlines, effects, debris
 * and the nested car that follows. Effect and sound names come from definition tables and are
 * interned to ids, with 0 meaning there is nothing to play. Debris of parts and sub-parts takes
 * one road through SpawnCopy, which builds the entity, lists it for fading, dresses it and then
 * gives it a body. RegisterClasses must run before the first death for the copies to use their
 * recycled class. Nested designs are held in two places: the one last asked for, and one per
 * living carrier.
 */
#include "Game/App/CarDeathPresentation.h"
#include "Engine/Entity/EntityIdTable.h"

#include <cmath>
#include <cstdio>

#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/CameraFrame.h"
#include "Game/App/LevelListeners.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/CarPartDetach.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Control/CarCamera.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/GameEntity/AbyssCameraBox.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Weapons/Weapon.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"
#include "Game/WorldEntities/HurtEntitiesVolume.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/Physics.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/CollisionComponents.h"
#include "Engine/Renderer/RenderModel.h"

namespace {
// The one-shot pad feedback kinds of a car's death.
constexpr u32 kFeedbackStun = 5;
constexpr u32 kFeedbackDestroy = 6;

const ScriptTable* DefTable(const Car& car) { return car.Def() ? car.Def()->scriptTable : nullptr; }

// Every key the death's presentation reads of a definition (and of the active effect overrides). An
// absent key's first read makes its string: the precache reads them all, so a death reads none anew.
enum PresentationKey : u32 {
  // The order must match kPresentationKeys below, which is indexed by these values; a new key goes
  // before kPresentationKeyCount and at the same place in the array.
  kPartDetachSound,
  kDetachEffect,
  kPartDetachEffect,
  kDissolveBurn,
  kWreckEffect,
  kBlowEffects,
  kPresentationKeyCount
};
constexpr const char* kPresentationKeys[kPresentationKeyCount] = {
    "part_detach_sound", "detach_effect", "part_detach_effect", "dissolve_burn", "wreck_effect", "blow_effects",
};

// The request carries the viewer's handle but the car's layer mask, so the feedback belongs to the
// player while its place and layer are those of the dying car. Without a rumble system nothing is
// posted.
void PostFeedback(u32 kind, const Car& car, const EngineEntity& viewer, const Vec3& centre, f32 intensity) {
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!rumble) return;
  RumbleSystem::Request r;
  r.strength = intensity;
  r.position = centre;
  r.entity = viewer.Handle();
  r.layer = car.m_layerMask;
  rumble->PostFeedback(kind, r);
}

// Gives 0 for a missing definition, a missing key and an empty string alike, so callers need one
// test for "nothing to play".
u32 DefName(const EngineEntity& e, const char* key) {
  const ScriptTable* t = e.Def() ? e.Def()->scriptTable : nullptr;
  const char* v = nullptr;
  return t && t->GetString(key, v) && v && v[0] ? NameTable::Intern(StringView(v)) : 0;
}

// An effect id of 0 is accepted and does nothing, which lets callers pass DefName's result
// straight in. The effect is placed at unit scale in the car's layers and is not attached to the
// car.
void OneShot(Car& car, u32 effect, const Vec3& at, const Quat& rotation) {
  if (!effect || !car.World()) return;
  const Matrix4 matrix = Matrix4::Compose(Vec3(1, 1, 1), rotation, at);
  EffectEntity::SpawnWithParams(effect, *car.World(), car.m_layerMask, matrix, Vec4(), Vec4(1, 1, 1, 1), 0.0f, 0.0f, 0.0f,
                                0.0f, 0);
}

void SwitchOff(OutlineComponent& o) {
  // All four reasons for an outline are cleared before the one Apply, so none of them can keep the
  // outline on.
  o.playerOwned = o.enemyOutline = o.forcedOutline = o.outlineWanted = false;
  o.Apply();
}
}  // namespace

void GameCarDeathPresentation::ReadKeys(const EntityDef& def) {
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  // The answer is dropped on purpose: asking for the key is what creates its string ahead of the
  // first death.
  for (const char* key : kPresentationKeys) t->HasKey(key);
}

bool GameCarDeathPresentation::InAbyssBox(const Vec3& point) { return AbyssCameraBox::ContainsPoint(point); }

void GameCarDeathPresentation::CameraDeathView(Car& car, EngineEntity* focus) {
  // The camera shows the killer only to this machine's own player; it decides that itself.
  if (CarCamera* camera = CameraFrame::GetCarCamera()) camera->StartKillCam(&car, focus);
}

void GameCarDeathPresentation::CameraShake(Car& car, const Vec3& centre) {
  if (const ScriptTable* t = DefTable(car)) ProjectileEffects::CameraExplosionShake(car.m_layerMask, centre, *t);
}

void GameCarDeathPresentation::StunSound(Car& car, const Vec3& centre) { PlayStunSound(car.m_layerMask, centre); }

void GameCarDeathPresentation::StunFeedback(Car& car, EngineEntity& viewer, const Vec3& centre, f32 intensity) {
  // The viewer must be the local player or hold it; for other viewers the pad stays still.
  if (LocalPlayerIsOrHolds(viewer)) PostFeedback(kFeedbackStun, car, viewer, centre, intensity);
}

void GameCarDeathPresentation::PlayBlowEffect(Car& car, const Vec3& velocity, bool suicide) {
  const ScriptTable* table = DefTable(car);
  // Declared outside the condition because `table` may point at it until PlayLocal returns.
  ScriptTable overrideBlow;
  // The override replaces the definition's whole table, not single entries. Without active
  // overrides, or when they have no blow table, the car's own table stays in use, and that may be
  // null.
  if (!car.m_nestedCar && !car.IsDeployedBySkill() && ActiveOverrideEffects &&
      ActiveOverrideEffects->table.GetTable(kPresentationKeys[kBlowEffects], overrideBlow))
    table = &overrideBlow;
  BlowEffectParams params;
  params.velocity = velocity;
  params.suicide = suicide;
  params.inAir = car.m_airborne;
  BlowEffects::PlayLocal(&car, params, table);
}

void GameCarDeathPresentation::DeathRumble(Car& car, EngineEntity& viewer, const Vec3& centre, f32 intensity) {
  if (!LocalPlayerIsOrHolds(viewer)) return;
  // Two separate signals: a fixed-strength death event, then positioned feedback scaled by the
  // given intensity.
  if (RumbleSystem* rumble = RumbleSystem::Get()) rumble->PostEvent(RUMBLE_DEATH, 1.0f);
  PostFeedback(kFeedbackDestroy, car, viewer, centre, intensity);
}

void GameCarDeathPresentation::AllOutlinesOff(Car& car) {
  EntityWorld* world = car.World();
  // The walk covers the outlines of the car's whole world, not just the car's own. Unlike
  // OutlineOff it leaves the components in place, which is what keeps the record addresses steady.
  auto* storage = world ? static_cast<OutlineComponentType::Storage*>(world->Storage(OutlineComponent::s_typeId)) : nullptr;
  if (!storage) return;
  // Switching changes no storage: the walk may keep the records' addresses.
  for (u32 i = 0; i < storage->Count(); ++i) SwitchOff(const_cast<OutlineComponent&>(storage->Records()[i]));
}

void GameCarDeathPresentation::OutlineOff(Car& car) {
  OutlineComponent* own = OutlineComponentType::Get(&car);
  if (!own) return;
  // Switched off while the component still exists; once it is removed there is nothing left to
  // apply the cleared flags through.
  SwitchOff(*own);
  OutlineComponentType::Remove(&car);
}

bool GameCarDeathPresentation::PlayPartDetachSound(Car& car, CarPart& part) {
  // A script may give the car a detach sound of its own for every part.
  const String& override = car.m_script.detachSoundOverride;
  // The script's override wins over the part's definition, so with an override set every part of
  // this car sounds the same.
  const u32 cue = !override.Empty() ? NameTable::Intern(override.View()) : DefName(part, kPresentationKeys[kPartDetachSound]);
  // No cue counts as handled: false is kept for the case where both channels are busy.
  if (!cue) return true;
  constexpr i32 kChannels[2] = {13, 14};
  // Takes the first idle channel and never cuts off a playing sound. With 13 busy and 14 idle the
  // cue goes to 14; a third detach while both still play gets false.
  for (i32 channel : kChannels)
    if (!car.IsSoundEventPlaying(channel)) {
      car.PlaySound(channel, cue);
      return true;
    }
  return false;
}

void GameCarDeathPresentation::DetachEffects(Car& car, CarPart* const* parts, u32 count) {
  // Null entries in the list are skipped. The car's own effect after the loop plays once per call,
  // even when the list is empty.
  for (u32 i = 0; i < count; ++i)
    if (CarPart* p = parts[i])
      OneShot(car, DefName(*p, kPresentationKeys[kDetachEffect]), p->WorldBoxCentre(), p->GetTransform().rotation);
  OneShot(car, DefName(car, kPresentationKeys[kPartDetachEffect]), car.GetWorldCenter(), car.GetTransform().rotation);
}

u32 GameCarDeathPresentation::DebrisGroup(i32 quality) { return quality <= 1 ? 5u : quality == 2 ? 6u : 7u; }

u32 GameCarDeathPresentation::DebrisDissolveKind(const EngineEntity& part, const CarPart* root, bool flag) {
  // The first match wins, so a wheel that is also the root of a flagged loss still burns as a
  // wheel. The cast is needed because AsCarPart takes a non-const entity.
  if (const CarPart* p = AsCarPart(const_cast<EngineEntity*>(&part)); p && (p->kind == kWheelRegular || p->kind == kWheelSteering))
    return AutoRemoveList::FadeDissolveBurnWheel;
  if (part.IsA(Weapon::s_class)) return AutoRemoveList::FadeDissolveBurnWeapon;
  bool burn = false;
  if (const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr) t->GetBool(kPresentationKeys[kDissolveBurn], burn);
  // With a null root, as sub-parts have, the comparison is never true and the definition's
  // dissolve_burn alone decides.
  if ((flag && root == &part) || burn) return AutoRemoveList::FadeDissolveBurn;
  return AutoRemoveList::FadeDissolveDefault;
}

SkinRequest GameCarDeathPresentation::DebrisSkin(const EngineEntity& part) {
  const RenderModel* model = part.m_renderModel;
  if (!model) return SkinRequest{};
  const u32 own = part.GetSkinName();
  char name[256];
  // A part with skin "red" asks for "red_detach", one without a name for "default_detach". The
  // buffer cuts the result at 255 characters, so a longer name would be looked up in its shortened
  // form.
  std::snprintf(name, sizeof(name), "%s_detach", own ? NameTable::GetText(own) : "default");
  const u32 detach = NameTable::Intern(StringView(name));
  if (model->FindSkin(detach) >= 0) return SkinRequest{1, detach};
  // An unnamed skin with no detach variant gives an empty request rather than the name "default".
  return own ? SkinRequest{2, own} : SkinRequest{};
}

namespace {
// The copies a death leaves behind come by the dozen and go a few seconds later: a plain entity whose
// blocks are kept for the next death's copies. The definition is the plain one's in all but its class.
class DebrisCopy final : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_RECYCLED(DebrisCopy, BaseEntity, "DebrisCopy");

// Unregistered (a program that did not install the presentation's classes), the copies are plain.
const EntityDef& DebrisCopyDef() {
  // Tested on each call and ahead of the static, so the special definition is not built until the
  // class has been registered.
  if (!DebrisCopy::s_class.IsRegistered()) return PlainEntityDef();
  static const EntityDef def = [] {
    EntityDef d;
    d.classRecord = &DebrisCopy::s_class;
    d.nameId = PlainEntityDef().nameId;
    return d;
  }();
  return def;
}

// Each level's physics keeps room for the bodies of the most copies one frame makes, on top of the
// most bodies it held: the copies join within their death's frame, before a step could make room.
struct DebrisBodyRoom final : LevelListener {
  void OnLevelLoaded(const LevelLoadRequest&) override { GameCarDeathPresentation::KeepRoomForDebrisBodies(); }
};
DebrisBodyRoom s_debrisBodyRoom;
}  // namespace

const ClassDescriptor& GameCarDeathPresentation::DebrisClass() { return DebrisCopy::s_class; }
// With room for the most copies one frame makes, a death's copies take no block, the first ones too.
void GameCarDeathPresentation::RegisterClasses() {
  // The class is registered before room is kept for it, and the listener is added by address,
  // which is why it is a static object.
  Rtti::RegisterClass(&DebrisCopy::s_class);
  Rtti::KeepRoom(DebrisCopy::s_class, kMostDebrisCopiesAFrame);
  LevelListeners::Add(&s_debrisBodyRoom);
}

void GameCarDeathPresentation::KeepRoomForDebrisBodies() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  // Without a body maker or a physics world there is nothing to reserve in, and the call does
  // nothing.
  if (PhysicsWorld* physics = maker ? maker->World() : nullptr) physics->KeepRoomForBurst(kMostDebrisCopiesAFrame);
}

namespace {
// The part's cover rides on its wreck: a copy of the cover's model and skin at the same bone, in the
// pose the cover had.
void CopyCover(EngineEntity& part, EngineEntity& debris, EntityWorld& world) {
  const CarPartCoverComponent* cover = CarPartCoverComponentType::Get(&part);
  // Both the item and the bone must be set; a negative value in either means there is no cover to
  // copy.
  EngineEntity* shown = cover && cover->coverItem >= 0 && cover->coverBone >= 0 ? cover->GetCoverEntity() : nullptr;
  if (!shown || !shown->m_renderModel || !shown->m_renderModel->name || !debris.m_renderModel) return;
  EngineEntity* copy = world.Container().CreateEntity(&DebrisCopyDef(), BaseEntity::s_class, Guid(), 0, debris.m_layerMask,
                                                      nullptr, Transform(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  if (!copy) return;
  const u32 skin = shown->GetSkinName();
  copy->SetModelNow(shown->m_renderModel->name, skin ? SkinRequest{2, skin} : SkinRequest{});
  // Attached first, then posed: the copied local transform is relative to the cover bone, so it
  // needs that parent in place to land where the cover was.
  debris.AttachChild(copy, cover->coverBone);
  copy->SetLocalTransform(shown->GetLocalTransform());
}

void SpawnCopy(Car& car, EngineEntity& part, i32 material, f32 mass, u32 dissolve) {
  EntityWorld* world = car.World();
  if (!world || !world->HasContainer()) return;
  EngineEntity* debris = world->Container().CreateEntity(&DebrisCopyDef(), BaseEntity::s_class, Guid(), 0,
                                                         car.m_layerMask, nullptr, part.GetTransform(), 0, nullptr,
                                                         false);
  if (!debris) return;
  // Listed first: whatever follows fails, the copy still goes.
  if (GameEntityServices* services = FindGameEntityServices(world)) services->fades.Add(debris, dissolve, -1.0f, -1.0f);
  // The model comes before the cover and the body: CopyCover gives up on debris without a model,
  // and the collision shape below is read from it.
  if (part.m_renderModel && part.m_renderModel->name)
    debris->SetModelNow(part.m_renderModel->name, GameCarDeathPresentation::DebrisSkin(part));
  if (const u32 effect = DefName(part, kPresentationKeys[kWreckEffect]))
    EffectEntity::Spawn(effect, *world, debris->m_layerMask, false, debris, 0);
  CopyCover(part, *debris, *world);
  const CollisionModel* collision = debris->m_renderModel ? debris->m_renderModel->collision : nullptr;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  // A copy without collision or physics still shows and fades; it just has no body and gets no
  // velocity.
  if (!collision || !physics) return;
  SolidDesc solid;
  // The definition's "debris" values are read first so that the caller's material and mass can
  // replace them. Material 0 is a real choice and replaces; -1 keeps the definition's.
  if (part.Def() && part.Def()->scriptTable) Physics::ParseSolidFromDefTable(solid, *part.Def()->scriptTable, "debris");
  if (material >= 0) solid.material = material;
  // Zero, negative, NaN and infinite masses all leave the definition's value. SpawnDebris passes 0
  // for this reason.
  if (mass > 0.0f && std::isfinite(mass)) solid.mass = mass;
  const Transform& t = debris->GetTransform();
  RigidObject* body = Physics::PhysicsCreateModel(
      physics, ::Pose{t.position, t.rotation}, t.scale, *collision, false, &solid,
      static_cast<i32>(GameCarDeathPresentation::DebrisGroup(cl_debrisQuality.Int())),
      static_cast<i32>(debris->m_layerMask), ShapeFilter{}, StringView(NameTable::GetText(debris->m_renderModel->name)));
  if (!body) return;
  // Body and entity are linked both ways before the velocity is set, since the velocity is given
  // through the entity.
  body->owner = debris;
  debris->GetRigidObject()->mainBody = body;
  // A part flies off its car as the detach settings have it; a sub-part goes on as it moved.
  const DetachVelocitySettings* settings = GlobalSystem<DetachVelocitySettings>::Get();
  const CarPart* asPart = AsCarPart(&part);
  // The detach velocity needs both the settings and a real car part; otherwise the copy takes over
  // the velocity the original has now.
  debris->SetLinearVelocity(settings && asPart ? settings->ComputeVelocity(&car, asPart) : part.GetLinearVelocity());
}
}  // namespace

void GameCarDeathPresentation::SpawnDebris(Car& car, CarPart& part, CarPart* root, bool flag, i32 material) {
  SpawnCopy(car, part, material, 0.0f, DebrisDissolveKind(part, root, flag));
}

// Passing no root and no flag means a sub-part burns only as a wheel, as a weapon or through its
// own dissolve_burn.
void GameCarDeathPresentation::SpawnSubPartDebris(Car& car, EngineEntity& subPart, i32 material, f32 mass) {
  SpawnCopy(car, subPart, material, mass, DebrisDissolveKind(subPart, nullptr, false));
}

bool GameCarDeathPresentation::StealthActive(Car& car) {
  const CarStealthLogic* logic = CarStealthLogic::Find(car);
  return logic && logic->IsBound() && logic->IsActive();
}

void GameCarDeathPresentation::DeactivateStealth(Car& car, bool byDamage) {
  if (byDamage) return;
  // The null argument stands for an attack without a weapon. A car without stealth logic is left
  // alone.
  if (CarStealthLogic* logic = CarStealthLogic::Find(car)) logic->OnFired(nullptr);
}

bool GameCarDeathPresentation::NestedDesignLoaded(u32 designName) {
  const char* path = designName ? NameTable::GetText(designName) : nullptr;
  if (!path || !path[0]) return false;
  // Each ask replaces the reference held here, so asking for a second design lets go of the first.
  // The answer is false while the load runs, and also when it is done but nothing was loaded.
  m_nestedDesign = CarDesignAssetManager::Acquire(SharedString(path), true);
  return m_nestedDesign && m_nestedDesign->IsDone() && m_nestedDesign->Loaded();
}

void GameCarDeathPresentation::KeepNestedDesign(Car& car, u32 designName) {
  const char* path = designName ? NameTable::GetText(designName) : nullptr;
  if (!path || !path[0]) return;
  KeptDesign* free = nullptr;
  // One pass finds the entry to use and sweeps out dead carriers. The car's own entry wins even
  // after an empty one was found, as that test overrides `free`; an empty entry is taken only
  // while none is chosen. With entry 0 empty and entry 5 already this car's, entry 5 is used
  // again. The sweep runs before the empty test, so an entry just cleared can be taken in the same
  // pass.
  for (KeptDesign& k : m_keptNested) {
    if (k.carrier == car.Handle()) free = &k;  // a carrier spawned again keeps one entry
    // A carrier that went without dying leaves its entry.
    if (k.carrier != kNoEntityHandle && !EntityIdTable::Get(k.carrier)) k = KeptDesign();
    if (k.carrier == kNoEntityHandle && !free) free = &k;
  }
  // All entries belong to other living carriers, so this car keeps no design.
  if (!free) return;
  free->carrier = car.Handle();
  free->design = CarDesignAssetManager::Acquire(SharedString(path), true);
}

void GameCarDeathPresentation::DropNestedDesign(Car& car) {
  // Assigning an empty entry clears the handle and lets go of the design reference together.
  for (KeptDesign& k : m_keptNested)
    if (k.carrier == car.Handle()) k = KeptDesign();
}

void GameCarDeathPresentation::ReleaseKeptNestedDesigns() {
  for (KeptDesign& k : m_keptNested) k = KeptDesign();
}

Car* GameCarDeathPresentation::SpawnNestedCar(Car& dead, u32 designName, i32 slot, const Transform& at) {
  (void)dead;
  CarSpawning* spawning = CarSpawning::Get();
  const char* path = designName ? NameTable::GetText(designName) : nullptr;
  if (!spawning || !path || !path[0]) return nullptr;
  const StringView file(path);
  EngineEntity* spawned = nullptr;
  // Slot 0 is a valid player slot; a negative slot means the nested car belongs to no player.
  if (slot >= 0) {
    u32 design = 0;
    // The player's new car; the dead car, still the slot's until the think pass ends, hands it over.
    PlayerCarOptions options;
    options.handOver = true;
    // A failed load leaves `spawned` null, so the caller gets null and no player car is spawned.
    if (spawning->LoadDesignFromFile(file, design))
      spawned = spawning->SpawnPlayerCar(static_cast<u32>(slot), design, at, options);
  } else {
    // The file name is passed for both name arguments, as there is no player slot to take anything
    // from.
    spawned = spawning->SpawnCarDesignFromFile(file, file, at, true);
  }
  return spawned ? AsCar(spawned) : nullptr;
}

EngineEntity* GameCarDeathPresentation::RidingCharacter(Car& car) { return car.Driver(); }

i32 GameCarDeathPresentation::HurtMarkerType(const EngineEntity& inflictor) {
  if (inflictor.IsA(HurtEntitiesBox::s_class)) return static_cast<const HurtEntitiesBox&>(inflictor).m_impactType;
  if (inflictor.IsA(HurtEntitiesVolume::s_class)) return static_cast<const HurtEntitiesVolume&>(inflictor).m_impactType;
  // Any other inflictor gives -1, so a marker type of 0 stays distinct from "not a hurt marker".
  return -1;
}

void GameCarDeathPresentation::CharacterSuicide(EngineEntity& character) {
  // Replicas are skipped: the suicide is carried out where the character is not a replica.
  if (DvCharacter* c = AsCharacter(&character); c && !c->IsReplica()) c->Suicide();
}

void GameCarDeathPresentation::DropCombatLogPlayer(i32 player) {
  if (CombatLog* log = CombatLog::Get(); log && player >= 0) log->ResetSprees(player);
}

u32 GameCarDeathPresentation::DeployedObjectCount(Car& car) {
  u32 count = 0;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (DeployerSkill* deployer = AsDeployerSkill(car.PartAt(i)))
      for (u32 u = 0; u < deployer->logic.units.Size(); ++u)
        if (deployer->logic.GetUnit(u)) ++count;
  return count;
}

void GameCarDeathPresentation::DestroyDeployedObjects(Car& car) {
  // Goes through every deployer part of the car, so this must run while the parts are still on it.
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (DeployerSkill* deployer = AsDeployerSkill(car.PartAt(i))) deployer->logic.DestroyUnits(true);
}
