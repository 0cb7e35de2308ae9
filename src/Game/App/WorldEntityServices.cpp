/*
 * Backs the service interfaces that world entities, skid marks, looping sounds, blow effects and
 * collectables call with the sound system, physics queries, scene decals and game rules. The
 * service objects are file statics, while the loop-sound and skid-mark stores built on them exist
 * just between InstallWorldEntityServices and RemoveWorldEntityServices. Install binds the statics
 * to one world and fills the service slots; UpdateWorldEntityStores then advances the stores,
 * debug shapes and map-bound check, and ClearWorldEntityStores empties some of that without
 * uninstalling. World, query and scene pointers are borrowed, so removal has to come before the
 * world goes.
 */
#include "Game/App/WorldEntityServices.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/SoundObstruction.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/TimedDebugShapes.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/CarParts/Hooks/DeployerDesigns.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/App/BreakableServices.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/CarParts/Hooks/ItemRefDelta.h"
#include "Game/Car/Services/SkidMarkManager.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/CarParts/Hooks/SharedItemForm.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Car/Car.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/SplineSoundLinks.h"
#include "Game/Modules/Turret.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/ProjectileLoopSounds.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/Services/AmbientSoundServices.h"
#include "Game/WorldEntities/Services/GateServices.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"
#include "Game/WorldEntities/SkidMarks.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Players/PlayerTable.h"
#include "Core/Base/Log.h"

namespace {
// Sound rays and the play-by-name broadcast for ambient sounds, bound to whichever world was
// attached last.
class GameAmbientSoundServices final : public AmbientSoundServices {
 public:
  // Both pointers are borrowed and may be null: removal attaches nulls, and the methods below have
  // to cope with that.
  void Attach(EntityWorld* world, PhysicsQueryWorld* queries) {
    m_world = world;
    m_queries = queries;
  }
  bool RayTestAny(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask) override {
    // With no physics world the ray counts as unblocked, so false means either a clear line or
    // nothing to test against.
    if (!m_queries || !m_queries->physicsWorld) return false;
    return Physics::TraceLineAny(*m_queries, from, to, nullptr, collisionMask, layerMask);
  }
  // Game message 164: the call's hash, then the name.
  void SendPlayAmbientSoundByName(StringView name) override {
    // The services are looked up for each send, and the send callback is optional; without it the
    // request is dropped and the caller is not told.
    GameEntityServices* services = FindGameEntityServices(m_world);
    if (!services || !services->sendToClients) return;
    BitStream message;
    message.WriteU8(kEntityRemoteCallMessage);
    // The hash is taken from this exact spelling, so changing the text changes the call that is
    // sent.
    message.WriteUInt32(GameRpcManager::RpcHash(StringView("PlayAmbientSoundByName")));
    message.WriteCString(name.data(), static_cast<u32>(name.size()));
    services->sendToClients(services->sendContext, message);
  }
  // A multiplayer client's (the single-player game on a client program is its own authority).
  bool IsClient() override { return GameLogic::IsClient(); }

 private:
  EntityWorld* m_world = nullptr;
  PhysicsQueryWorld* m_queries = nullptr;
};

// A gate reads the players' entities by slot, hands its obstacle changes to the ground navigation mesh,
// reports its kill to the rules and plays its blow effect (no impulse) the way every entity does.
class GameGateServices final : public GateServices {
 public:
  EngineEntity* PlayerEntity(u32 slot) const override {
    // The range test comes before the lookup; a slot of -1 converted to u32 becomes 4294967295 and
    // is turned away here too.
    return slot < PlayerControl::kSlots ? PlayerControl::GetPlayerEntity(slot) : nullptr;
  }
  void RefreshObstacles(GateEntity& gate) override {
    // The mesh is given the gate's handle rather than its pointer. Without a navigation system the
    // change is skipped.
    if (NavigationSystem* nav = NavigationSystem::Get()) nav->RefreshEntityObstacles(gate.Handle());
  }
  void EntityKilled(EngineEntity& entity) override {
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnEntityKilled(entity);
  }
  void PlayBlowEffect(EngineEntity& entity) override { PlayEntityBlowEffect(&entity, BlowEffectParams{}); }
};

// Turns an item's interned name ids into text, the form that both the printed title and the stream
// use. An id of 0 means no text and leaves that field empty.
SharedItemFields Fields(const DamageItems::ItemRef& item) {
  SharedItemFields f;
  if (item.name) f.name.Assign(NameTable::GetText(item.name));
  if (item.qualifier) f.qualifier.Assign(NameTable::GetText(item.qualifier));
  f.value = item.value;
  f.flag = item.flag;
  return f;
}

// Prints and streams item references through SharedItemFields, so that the text and the wire form
// start from the same conversion.
class GameItemRefServices final : public ItemRefServices {
 public:
  void ToString(const DamageItems::ItemRef& item, StaticString512_t& out) override {
    String text;
    SharedItemText(Fields(item), text);
    out.Assign(text.View());
  }
  void Write(const DamageItems::ItemRef& item, BitStream& stream) override { WriteSharedItem(Fields(item), stream); }
  void Read(DamageItems::ItemRef& item, BitStream& stream) override {
    // The reset comes first so that the early return below leaves an empty item and not the
    // caller's old one.
    item = DamageItems::ItemRef{};
    SharedItemFields f;
    ReadSharedItem(f, stream);
    // The test follows the full read, so the stream already stands past the item. An item without
    // a name is empty whatever else it carried: no name with value 5 comes back with the default
    // value.
    if (f.name.Length() == 0) return;
    item.name = NameTable::Intern(f.name.View());
    // An empty qualifier goes back to id 0, the same "none" that Fields skips when writing.
    item.qualifier = f.qualifier.Length() ? NameTable::Intern(f.qualifier.View()) : 0;
    item.value = f.value;
    item.flag = f.flag;
  }
};

// The loop keys of an entry of a definition's table; cue instances of the installed sound service.
class GameLoopSoundServices final : public LoopSoundServices {
 public:
  f64 NowSeconds() override { return g_FrameTimer.gameTime; }
  Vec3 ListenerPosition() override {
    const SoundSystem* sound = SoundSystem::Get();
    return sound ? sound->ListenerPosition() : Vec3();
  }
  f32 WorldToSoundScale() override { return Sound_HackDistanceScale.value.f; }
  // Finds the named entry in a definition's script table. True means the entry exists, not that it
  // has a sound: without "loop_sound" the result's name stays empty. On false, out is left as it
  // was.
  bool FindLoopSound(i32 tableIndex, const char* name, LoopSoundEntry& out) override {
    const EntityDefTable* defs = EntityDefTable::Get();
    // The sign is tested before the cast, since -1 as u32 would ask the table for entry
    // 4294967295.
    const EntityDef* def = defs && tableIndex >= 0 ? defs->At(static_cast<u32>(tableIndex)) : nullptr;
    if (!def || !def->scriptTable || !def->scriptTable->IsValid()) return false;
    ScriptTable entry;
    if (!def->scriptTable->GetTable(name, entry) || !entry.IsValid()) return false;
    out = LoopSoundEntry{};
    const char* sound = nullptr;
    if (entry.GetString("loop_sound", sound) && sound) out.sound.Assign(sound);
    f32 duration = 0.0f;
    // Kept apart from the value so that a missing duration can be told from one written as 0.
    out.hasDuration = entry.GetFloat("loop_sound_duration", duration);
    out.duration = duration;
    return true;
  }
  bool EntityPosition(u32 handle, Vec3& out) override {
    const EngineEntity* e = EntityIdTable::Get(handle);
    // A handle may outlive its entity, and an entity marked as removed counts as gone. In both
    // cases out stays untouched.
    if (!e || e->IsRemoved()) return false;
    out = e->GetTransform().position;
    return true;
  }
  bool SoundEnabled() override {
    const SoundSystem* sound = SoundSystem::Get();
    return sound && sound->Enabled();
  }
  // The service places instances and nothing follows an entity by itself: the store moves attached
  // loops every frame.
  i32 StartCue(const char* name, const Vec3& position, f32, u32) override {
    SoundSystem* sound = SoundSystem::Get();
    // Without a sound system the result is kNoCueInstance, which IsCueValid refuses in turn.
    return sound ? sound->StartCue(NameTable::Intern(StringView(name)), position) : kNoCueInstance;
  }
  bool IsCueValid(i32 cue) override {
    const SoundSystem* sound = SoundSystem::Get();
    return sound && cue != kNoCueInstance && sound->IsLive(cue);
  }
  void MoveCue(i32 cue, const Vec3& soundPosition) override {
    // A cue can end by itself between two updates, so the number is checked for life before it is
    // used; moving an ended cue does nothing.
    if (SoundSystem* sound = SoundSystem::Get(); sound && sound->IsLive(cue)) sound->SetPosition(cue, soundPosition);
  }
  void StopCue(i32 cue) override {
    if (SoundSystem* sound = SoundSystem::Get(); sound && sound->IsLive(cue)) sound->Stop(cue);
  }
};

// Skid marks as items of the main scene's decal container, culled by the main world's viewers.
class GameSkidMarkServices final : public SkidMarkServices {
 public:
  void Attach(EntityWorld* world) { m_world = world; }
  f64 NowSeconds() override { return g_FrameTimer.gameTime; }
  f32 NearestViewerDistanceSq(const void* scene, SceneDecalHandle decal) override {
    DecalContainer* decals = Items(scene, decal);
    GameEntityServices* services = FindGameEntityServices(m_world);
    // Infinity stands for "no viewer known" and compares as farther than any finite limit.
    if (!decals || !services || !services->nearestViewDistanceSq) return std::numeric_limits<f32>::infinity();
    const DecalDesc& desc = decals->Desc(decal);
    return services->nearestViewDistanceSq(Vec3(desc.position[0], desc.position[1], desc.position[2]));
  }
  void SetFade(const void* scene, SceneDecalHandle decal, f32 fade) override {
    if (DecalContainer* decals = Items(scene, decal)) decals->SetOpacity(decal, fade);
  }
  void SetDrawDistance(const void* scene, SceneDecalHandle decal, f32 distanceSq) override {
    if (DecalContainer* decals = Items(scene, decal)) decals->SetMaxViewDistance(decal, distanceSq);
  }
  void Release(const void* scene, SceneDecalHandle decal) override {
    if (DecalContainer* decals = Items(scene, decal)) decals->RemoveItem(decal);
  }
  // The cars lay their strips point by point through the segment update (the manager below); a
  // length alone says nothing of where the strip goes, so this extension lays nothing.
  i32 UpdateStrip(SkidMarks&, u16, f32) override { return 0; }
  // The preset's world size and its normal map's width and height in the atlas.
  bool DecalPreset(i32 preset, SkidDecalPreset* out) override {
    // A negative preset is refused before the cast could turn it into a huge id. On failure out is
    // not written.
    const DecalPresetSettings* p = preset >= 0 ? DecalPresets::Find(static_cast<u32>(preset)) : nullptr;
    if (!p) return false;
    out->size = p->defaultSize;
    out->width = p->rects[0].z;
    out->height = p->rects[0].w;
    return true;
  }
  // Reserves a decal slot in the scene, fills it from the strip's shape and returns its handle.
  // The other methods reach the decal through that handle, so the caller has to keep it to
  // reshape, fade or release the decal.
  SceneDecalHandle CreateDecal(const void* scene, i32 preset, u32, u16 drawOrder, const SkidDecalShape& shape,
                               f32 maxViewDistanceSq) override {
    if (!scene || preset < 0) return kNoSceneDecal;
    // The scene travels through the skid-mark interface as an opaque const pointer. The cast back
    // holds only if the caller passed a real Scene, which nothing here can check.
    DecalContainer& decals = const_cast<Scene*>(static_cast<const Scene*>(scene))->Decals();
    const SceneItemHandle item = decals.AllocateOrGrow();
    // Growing the container may still yield no slot, and this test keeps a bad handle from being
    // filled.
    if (!decals.IsValidHandle(item)) return kNoSceneDecal;
    DecalDesc desc;
    desc.position[0] = shape.centre.x;
    desc.position[1] = shape.centre.y;
    desc.position[2] = shape.centre.z;
    desc.rotation = shape.orientation;
    desc.halfExtents[0] = shape.halfExtents.x;
    desc.halfExtents[1] = shape.halfExtents.y;
    desc.halfExtents[2] = shape.halfExtents.z;
    desc.presetId = static_cast<u32>(preset);
    desc.layer = drawOrder;
    desc.shaderValueA = shape.tiling;
    desc.shaderValueB = shape.vOffset;
    decals.AddDecal(item, desc);
    // A new decal starts fully opaque; SetFade lowers this value later. The start and end
    // opacities below are separate factors, which is why SetDecalShape can change them without
    // touching the fade.
    decals.SetOpacity(item, 1.0f);
    decals.SetDrawFlags(item, DECAL_DRAW_STATIC | DECAL_DRAW_LANDSCAPE);
    decals.SetMaxViewDistance(item, maxViewDistanceSq);
    decals.SetOpacityFactors(item, shape.opacityStart, shape.opacityEnd);
    return item;
  }
  // Moves and stretches an existing decal in place, for a segment that is still growing. It covers
  // what CreateDecal takes from the shape; preset, draw order, fade and view distance stay as they
  // were. A new shape field has to be added in both methods.
  void SetDecalShape(const void* scene, SceneDecalHandle decal, const SkidDecalShape& shape) override {
    DecalContainer* decals = Items(scene, decal);
    if (!decals) return;
    decals->SetTransform(decal, shape.centre, shape.orientation, shape.halfExtents);
    decals->SetShaderValueA(decal, shape.tiling);
    decals->SetShaderValueB(decal, shape.vOffset);
    decals->SetOpacityFactors(decal, shape.opacityStart, shape.opacityEnd);
  }
  // The decal records carry no strip parameter yet.
  void SetDecalParameter(const void*, SceneDecalHandle, u32, u32) override {}
  void ResetWheelStrips() override {}
  void DrawLine(const Vec3&, const Vec3&, u32, f32) override {}
  void DrawText(const Vec3&, const char*, u32, f32) override {}

 private:
  // The common gate for decal handles. It returns null for a missing scene, for the "none" handle,
  // for a handle of another scene item kind, and for one whose decal is no longer valid, so the
  // setters above quietly ignore stale handles.
  static DecalContainer* Items(const void* scene, SceneDecalHandle decal) {
    // The kind is checked first because the decal container can judge only handles of its own
    // kind.
    if (!scene || decal == kNoSceneDecal || SceneItemKind(decal) != SCENE_KIND_DECALS) return nullptr;
    DecalContainer& decals = const_cast<Scene*>(static_cast<const Scene*>(scene))->Decals();
    return decals.IsValidHandle(decal) ? &decals : nullptr;
  }
  EntityWorld* m_world = nullptr;
};

// The sound probes listen where the sound service does; their rays are drawn for their own time.
class GameSoundProbeServices final : public SoundProbeServices {
 public:
  bool SoundInitialised() const override {
    const SoundSystem* sound = SoundSystem::Get();
    return sound && sound->Enabled();
  }
  Vec3 ListenerPosition() const override {
    const SoundSystem* sound = SoundSystem::Get();
    return sound ? sound->ListenerPosition() : Vec3();
  }
  void AddLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) override {
    m_shapes->AddLine(from, to, argb, seconds);
  }
  void AddSphere(const Vec3& centre, f32 radius, u32 argb, f32 seconds) override {
    // The temporary writer carries the lifetime, so the sphere is stored with the same seconds
    // that AddLine passes directly.
    TimedDebugShapes::Writer(*m_shapes, seconds).AddWireSphere(centre, radius, argb);
  }
  // Has to be set before this object is installed as the probe service, because the two drawing
  // methods use it without a null test.
  TimedDebugShapes* m_shapes = nullptr;
};

// The debug shapes of the blow effects' pushes stay two seconds.
constexpr f32 kPushShapeSeconds = 2.0f;

// Declared before the writer below, which is built on it: statics of one source file are
// initialised in the order they are written.
TimedDebugShapes s_debugShapes;
TimedDebugShapes::Writer s_pushShapes(s_debugShapes, kPushShapeSeconds);
// Serves the physics probes and also gives BlowObstruction its listener position.
GameSoundProbeServices s_soundProbes;
// The world whose level physics the blow sounds probe (the main world; others get 0).
EntityWorld* s_probeWorld = nullptr;
PhysicsQueryWorld* s_probeQueries = nullptr;

// Gives the query world only for the world that was installed. After removal s_probeWorld is null,
// so no world matches and the probes fall back to 0.
PhysicsQueryWorld* ProbeQueries(const EntityWorld& world) {
  return &world == s_probeWorld && s_probeQueries && s_probeQueries->physicsWorld ? s_probeQueries : nullptr;
}
// `layer` is the playing entity's layer mask.
f32 BlowObstruction(EntityWorld& world, const Vec3& position, u32 layer) {
  PhysicsQueryWorld* queries = ProbeQueries(world);
  return queries ? Physics::SoundObstruction(*queries, s_soundProbes.ListenerPosition(), position, layer) : 0.0f;
}
// Unlike obstruction, this passes no listener: it depends on the sound's own position and layer.
f32 BlowOcclusion(EntityWorld& world, const Vec3& position, u32 layer) {
  PhysicsQueryWorld* queries = ProbeQueries(world);
  return queries ? Physics::SoundOcclusion(*queries, position, layer) : 0.0f;
}

void SetBlowProbes(bool on) {
  // The current set is copied, changed in three places and written back, so callbacks that others
  // put there survive switching the probes on or off.
  BlowEffectServices blow = BlowEffects::Services();
  blow.obstruction = on ? &BlowObstruction : nullptr;
  blow.occlusion = on ? &BlowOcclusion : nullptr;
  blow.debugDraw = on ? &s_pushShapes : nullptr;
  BlowEffects::SetServices(blow);
}

GameAmbientSoundServices s_ambient;
// The cars' strips over the world's skid-mark store: a strip is a chain of the store's segments, its
// intensity the segments' decal parameter (its bits; 0 sets none).
class GameSkidMarkManager final : public SkidMarkManager {
 public:
  // Borrowed from s_skidMarkStore. It is set again whenever that store is rebuilt and cleared
  // before the store is destroyed; while it is null, strips are refused and updates ignored.
  SkidMarks* store = nullptr;
  u16 StartStrip(i32 decal, i32 previousDecal, f32 intensity, EntityWorld* world, u32 gameLayer, u16 linked,
                 const SkidMarkPoint& point) override {
    // A preset the store cannot measure would stop the strip at its first point, every frame anew.
    if (!store || !store->CanLay(decal)) return kNoSkidStrip;
    u32 parameter = 0;
    // Copies the bits, not the number: an intensity of 1.0 is passed as 0x3F800000, where a cast
    // would give 1. The copy also avoids reading a float through an integer pointer.
    std::memcpy(&parameter, &intensity, sizeof(parameter));
    const void* scene = world ? world->GetScene() : nullptr;
    return store->StartSegment(point.position, point.normal, point.direction, decal, previousDecal, parameter, scene,
                               gameLayer, linked);
  }
  u16 AddPoint(u16 strip, const SkidMarkPoint& point, f32 ttl, f32 width, bool last) override {
    return store ? store->UpdateSegment(strip, point.position, point.normal, point.direction, width, ttl, last)
                 : kNoSkidStrip;
  }
  void FinishStrip(u16 strip, f32 ttl, bool continued) override {
    if (store) store->FinishSegment(strip, ttl, continued);
  }
  void EndStrip(u16 strip, f32 fadeSeconds) override {
    if (store) store->ReleaseSegment(strip, fadeSeconds);
  }
  u16 LinkedStrip(u16 strip) const override {
    if (!store || !store->InUse(strip)) return kNoSkidStrip;
    // The link is tested while still signed. Cast first, a link of -1 would turn into strip 65535.
    const i16 previous = store->Strip(strip).previous;
    return store->InUse(previous) ? static_cast<u16>(previous) : kNoSkidStrip;
  }
};

GameGateServices s_gates;
GameItemRefServices s_itemRefs;
GameLoopSoundServices s_loopSounds;
GameSkidMarkServices s_skidMarks;
GameSkidMarkManager s_carSkidMarks;
// Declared after the service objects they are built on, so at program exit the two stores are
// destroyed before those objects.
std::unique_ptr<ProjectileLoopSounds> s_loopSoundStore;
std::unique_ptr<SkidMarks> s_skidMarkStore;
}  // namespace

namespace {
// What a collectable asks of the level: its net roles from the game logic, the collector's notice
// through the entity notifications and the destruction look on the collector's own screen.
class GameCollectableServices final : public CollectableServices {
 public:
  // Maps the session to a number: 0 for a game that is not networked, 2 for a client, 1 for a
  // host, and 3 for a networked program that is neither. The client test comes before the host
  // test and wins if both hold.
  u32 LevelNetMode() const override {
    if (!GameLogic::IsNetworked()) return 0;
    if (GameLogic::IsClient()) return 2;
    return GameLogic::IsHost() ? 1 : 3;
  }
  u32 ConnectionKind() const override { return GameLogic::IsNetworked() ? 1u : 0u; }
  i32 LocalSlot() const override { return GameLogic::LocalPlayerSlot(); }
  // No account service takes the unlock yet: the server records it in its log for players in play.
  void UnlockForPlayer(i32 slot, const String& name) override {
    // The signed slot is checked at both ends before the cast, so -1 for "no player" never indexes
    // the table.
    if (slot < 0 || slot >= static_cast<i32>(PlayerTable::kSlots)) return;
    const PlayerTable::Record& player = PlayerTable::At(static_cast<u32>(slot));
    if (player.state != PlayerTable::PLAYER_ACTIVE) return;
    CORE_LOG(LOG_INFO, "Collectable '%s' unlocked for player slot %d (uid %llu)", name.c_str(), slot,
             static_cast<unsigned long long>(player.uid));
  }
  void SendCollectedNotification(EngineEntity& entity, i32 slot) override {
    // The notification hook is optional; without it, no payload is built.
    if (!Gameplay().sendEntityNotification) return;
    BitStream payload;
    payload.WriteUInt32(static_cast<u32>(slot));
    Gameplay().sendEntityNotification(&entity, 0, &payload);
  }
  // Nothing reaches the user's server object from a level yet.
  void UnlockForLocalUser(const String&) override {}
  void PlayDestruction(EngineEntity& entity) override {
    BlowEffectParams params;
    BlowEffects::PlayLocal(&entity, params, nullptr);
  }
};
GameCollectableServices s_collectables;

// Airstrikes start above the level's bounds (the level has no sky offsets of its own).
f32 LevelTopOf(const EntityWorld*) { return NavMeshBound::LevelTop(); }
}  // namespace

// Call once the world and its queries exist, and pair it with RemoveWorldEntityServices. Slots
// guarded by a test keep an implementation that is already there; the others, such as the sound
// probes and the skid-mark manager, are replaced.
void GameLogic::InstallWorldEntityServices(EntityWorld* world, PhysicsQueryWorld* queries) {
  // Attached before it is installed, so that the first call through the slot already finds its
  // world.
  s_ambient.Attach(world, queries);
  if (!AmbientSoundServices::Get()) AmbientSoundServices::Install(&s_ambient);
  if (!ItemRefServices::Installed()) ItemRefServices::Install(&s_itemRefs);
  // The car debug window titles each part by its item.
  CarDebugInfoWnd::Hooks().partTitle = [](const CarPart& part, char* out, u32 capacity) {
    const DamageItems::ItemRef& item = GetEntityKepItem(&part);
    ItemRefServices* items = ItemRefServices::Installed();
    // The item service is fetched at each call rather than captured, so the title follows whatever
    // is installed then. False leaves the buffer unwritten.
    if (item.Empty() || !items || capacity == 0) return false;
    StaticString512_t text;
    items->ToString(item, text);
    // The text goes through "%s" so that a percent sign in it is not read as a format. Long text
    // is cut to fit: with a capacity of 8, seven characters and the terminator are written.
    std::snprintf(out, capacity, "%s", text.c_str());
    return true;
  };
  ItemRefDelta::InstallItemBlocks();
  if (!GateServices::Get()) GateServices::Install(&s_gates);
  InstallSceneFadeServices();
  GameScript::InstallCarServices();
  InstallDeployerDesigns();
  s_skidMarks.Attach(world);
  s_probeWorld = world;
  s_probeQueries = queries;
  s_soundProbes.m_shapes = &s_debugShapes;
  Physics::SetSoundProbeServices(&s_soundProbes);
  SetBlowProbes(true);
  s_loopSoundStore = std::make_unique<ProjectileLoopSounds>(s_loopSounds);
  s_skidMarkStore = std::make_unique<SkidMarks>(s_skidMarks, world ? world->GetScene() : nullptr);
  // Has to follow the line that builds the store: on a repeated install that assignment frees the
  // old store, and the manager would otherwise keep a dead pointer.
  s_carSkidMarks.store = s_skidMarkStore.get();
  SetSkidMarkManager(&s_carSkidMarks);
  InstallBreakableServices(world);
  if (!CollectableEntity::Services()) CollectableEntity::SetServices(&s_collectables);
  if (!GetTurretServices().levelTop) GetTurretServices().levelTop = &LevelTopOf;
}

// Undoes the install. Several slots are cleared only while they still hold this file's own object,
// so an implementation kept or put there by someone else stays. Run it while the scene still
// exists, since decals are released through the scene pointer.
void GameLogic::RemoveWorldEntityServices() {
  RemoveBreakableServices();
  if (CollectableEntity::Services() == &s_collectables) CollectableEntity::SetServices(nullptr);
  if (GetTurretServices().levelTop == &LevelTopOf) GetTurretServices().levelTop = nullptr;
  if (GetSkidMarkManager() == &s_carSkidMarks) SetSkidMarkManager(nullptr);
  // The manager lets go of the store before it is destroyed, so a late call from a car finds null.
  s_carSkidMarks.store = nullptr;
  if (s_skidMarkStore) s_skidMarkStore->Clear();
  s_skidMarkStore.reset();
  while (s_loopSoundStore && s_loopSoundStore->Size()) s_loopSoundStore->RemoveAt(0);
  s_loopSoundStore.reset();
  s_skidMarks.Attach(nullptr);
  // The callbacks are withdrawn before the pointers they read are cleared below.
  SetBlowProbes(false);
  Physics::SetSoundProbeServices(nullptr);
  s_probeWorld = nullptr;
  s_probeQueries = nullptr;
  // Cleared after the blow effects and sound probes have lost their drawing targets, so they add
  // no shapes afterwards.
  s_debugShapes.Clear();
  if (AmbientSoundServices::Get() == &s_ambient) AmbientSoundServices::Install(nullptr);
  if (ItemRefServices::Installed() == &s_itemRefs) ItemRefServices::Install(nullptr);
  ItemRefDelta::RemoveItemBlocks();
  if (GateServices::Get() == &s_gates) GateServices::Install(nullptr);
  RemoveSceneFadeServices();
  RemoveDeployerDesigns();
  GameScript::RemoveCarServices();
  // Detached last, once the slot no longer points here if it did, so that no world pointer
  // outlives the world.
  s_ambient.Attach(nullptr, nullptr);
}

namespace {
// Equal text interns to the same id, so starting a machine and changing a spline sound address one
// parameter.
u32 ActiveParam() { return NameTable::Intern(StringView("active")); }

// The machines' work sounds play on their own emitters; the spline sound's cue is its live instance.
class EntitySplineSoundAudio final : public SplineSoundAudio {
 public:
  bool ChannelPlaying(EngineEntity& entity, i32 channel) override { return entity.IsSoundEventPlaying(channel); }
  void StopChannel(EngineEntity& entity, i32 channel) override { entity.StopChannelSounds(channel); }
  void StartWorkSound(EngineEntity& machine) override {
    // A negative result means that no sound started, and then there is no instance on which to set
    // the parameter.
    if (machine.PlayDefSound(kWorkSoundChannel, "work_sound") >= 0)
      machine.SetSoundParameter(kWorkSoundChannel, ActiveParam(), 1.0f);
  }
  void SetSplineActive(EngineEntity& splineSound, f32 value) override {
    SoundSystem* sound = SoundSystem::Get();
    // The cast is unchecked: callers must pass a SplineSound. Its cue may be -1 or may have ended,
    // hence the tests below.
    const i32 cue = static_cast<SplineSound&>(splineSound).CueInstance();
    if (sound && cue != -1 && sound->IsLive(cue)) sound->SetParamValue(cue, ActiveParam(), value);
  }
};
EntitySplineSoundAudio s_splineSoundAudio;
}  // namespace

namespace {
// The map bound is the battle's playable area: a car that leaves it (over a wall, off the floor, past a
// warning volume) is destroyed at once, and the rules bring it back as they bring back any destroyed
// car. The authority decides; its clients follow the car's death.
void DestroyCarsOutsideMapBound() {
  // Clients and replays leave the decision to the authority, and a level without map bounds
  // destroys no one.
  if (GameLogic::IsClient() || GameLogic::IsReplay() || MapBound::Count() == 0) return;
  for (u32 slot = 0; slot < PlayerControl::kSlots; ++slot) {
    Car* car = AsCar(PlayerControl::GetPlayerEntity(slot));
    // Cars already killed are skipped; otherwise a wreck lying outside would be logged, counted
    // and destroyed again at each update.
    if (!car || car->IsRemoved() || car->IsKilled()) continue;
    // Only the car's origin is tested: a car whose body sticks out over the edge is still inside.
    const Vec3 p = car->GetTransform().position;
    if (MapBound::InPlayableArea(p)) continue;
    const StringView name = car->GetName();
    // The name is a view that need not end in a zero, so its length is passed along with it; the
    // empty literal stands in for a null pointer.
    CORE_LOG(LOG_INFO, "MapBound: car '%.*s' of slot %u left the map bound at (%.1f %.1f %.1f): destroyed",
             static_cast<int>(name.size()), name.data() ? name.data() : "", slot, p.x, p.y, p.z);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::MapBound);
    car->Suicide(false, false, false);
  }
}
}  // namespace

// Meant to run regularly from the game loop. It also works when nothing is installed, since both
// stores are tested before use.
void GameLogic::UpdateWorldEntityStores() {
  // Takes the absolute game time, not the time since the last call.
  s_debugShapes.Advance(g_FrameTimer.gameTime);
  DestroyCarsOutsideMapBound();
  if (s_loopSoundStore) s_loopSoundStore->Update();
  if (s_skidMarkStore) s_skidMarkStore->Update();
  if (EntityWorld* world = GameLogic::MainWorld(); world && world->HasContainer()) {
    // A console variable that does not exist reads as mode 0.
    const CVar* camMode = CVar::Find(StringView("cam_mode"));
    SplineSoundLinks::Update(world->Container(), g_FrameTimer.gameTime, GameLogic::LocalPlayerSlot(),
                             camMode ? camMode->Int() : 0, s_splineSoundAudio);
  }
}

// Empties the contents but keeps the services installed and the store objects alive, so pointers
// from LoopSounds and SkidMarkStore stay valid, unlike after removal. Loop sounds are not touched
// here.
void GameLogic::ClearWorldEntityStores() {
  ResetBreakables();
  s_debugShapes.Clear();
  if (s_skidMarkStore) s_skidMarkStore->Clear();
}

// Null before the install and after the removal. Callers must test the result and not keep it
// across a reinstall, which builds a new store; the same goes for SkidMarkStore.
ProjectileLoopSounds* GameLogic::LoopSounds() { return s_loopSoundStore.get(); }
SkidMarks* GameLogic::SkidMarkStore() { return s_skidMarkStore.get(); }
// A reference to a static, so unlike the two stores it can be used whether or not the services are
// installed.
TimedDebugShapes& GameLogic::DebugShapes() { return s_debugShapes; }
