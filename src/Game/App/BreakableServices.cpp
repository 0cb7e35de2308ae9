/*
 * Connects breakables to the running game through two static objects, one answering their network
 * questions and one playing their local destruction effects. Installing hands both to `Breakable`
 * and registers the handlers of the destroy message, which feed the stream and the sender back
 * into `Breakable::OnDestroyMessage`; removal undoes this, starting with the handlers. Breaking
 * with a fall object builds a small local hierarchy: an animated entity plays the fall, and a copy
 * of the breakable, an effect and a decal hang on it. Destructions deferred during a cinematic
 * wait in `Breakable`'s lists until the update finds the world released.
 */
#include "Game/App/BreakableServices.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/App/GameLogic.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Control/DualsenseFeedback.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

namespace {
// The haptic feedback kind of a breakable hit by the local player's vehicle.
constexpr u32 kBreakableHitFeedback = 2;
// Upper limit for the "ttl" a definition may give its fall object: 45 becomes 30, so a bad value
// can't keep the object around indefinitely.
constexpr f32 kMaxFallTtl = 30.0f;
// The physics body flag that makes a broken breakable's pieces raise dust.
constexpr u32 kBodyDustFlag = 1u << 13;

// Gives an empty string, not null, when the definition or its name text is missing, so the result
// can go straight into a "%s" of the log.
const char* DefNameOf(const EngineEntity& e) {
  const EntityDef* def = e.Def();
  const char* text = def ? NameTable::GetText(def->nameId) : nullptr;
  return text ? text : "";
}

// Null covers three cases alike: no definition, no script table, or a table that isn't valid.
// Callers need this one test before reading keys.
const ScriptTable* DefTable(const EngineEntity& e) {
  const EntityDef* def = e.Def();
  return def && def->scriptTable && def->scriptTable->IsValid() ? def->scriptTable : nullptr;
}

// Null when the entity has no rigid object component or the component has no main body, so callers
// check before reading flags or shapes.
RigidObject* MainBody(EngineEntity& e) {
  RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(&e);
  return c ? c->mainBody : nullptr;
}

class GameBreakableNetwork final : public BreakableNetwork {
 public:
  bool IsAuthority() const override { return !GameLogic::IsClient(); }
  i32 LocalSlot() const override { return GameLogic::LocalPlayerSlot(); }
  // The message is dropped without a report unless a network session is active and this machine is
  // not its server.
  void SendToServer(const BitStream& message) override {
    NetworkSystem* net = GNetworkSystem;
    if (net && net->IsActive() && !net->IsServer()) net->SendToServer(message, 0, kNetReliableOrdered);
  }
  // Sends from an active server alone. A negative `exceptSlot` is turned into `kNetNoClient`
  // first, since a plain cast of -1 would give a huge slot number; slot 3 stays 3.
  void SendToClients(const BitStream& message, i32 exceptSlot) override {
    NetworkSystem* net = GNetworkSystem;
    if (!net || !net->IsActive() || !net->IsServer()) return;
    net->Broadcast(exceptSlot >= 0 ? static_cast<u32>(exceptSlot) : kNetNoClient, message, 0, kNetReliableOrdered,
                   true);
  }
  EngineEntity* FindByNetworkId(u32 networkId) override { return EntityList::GetByNetworkId(networkId); }
  // The range is checked while the slot is still signed, so -1 gives null instead of becoming a
  // large index.
  EngineEntity* EntityOfSlot(i32 slot) override {
    return slot >= 0 && slot < static_cast<i32>(PlayerControl::kSlots) ? PlayerControl::GetPlayerEntity(static_cast<u32>(slot))
                                                                         : nullptr;
  }
  f64 Now() const override { return g_FrameTimer.realTime; }
  // Asks the same question as `UpdateBreakables`, so what is held back on this answer is released
  // once the same condition ends.
  bool CinematicPlaying() const override {
    const CinematicManager* cinematics = CinematicManager::Get();
    return cinematics && cinematics->HoldsWorld();
  }
  void MarkDirty(EngineEntity& entity) override { entity.RequestNetSync(~0u); }
};

// The copy of the breakable that falls with the fall object: a plain entity with the breakable's model.
void AttachFallenCopy(Breakable& breakable, AnimatedEntity& fall, const ScriptTable& table) {
  // Needs `fall` to have its model, rotation and activity already, because the copy is placed
  // relative to a bone of it. Without a container or a render model on the breakable nothing is
  // made.
  EntityWorld* world = breakable.World();
  if (!world || !world->HasContainer() || !breakable.m_renderModel) return;
  EngineEntity* made = world->Container().CreateEntity(
      &PlainEntityDef(), BaseEntity::s_class, Guid(), NameTable::Intern(StringView("FallenTree")), breakable.m_layerMask,
      nullptr, breakable.GetTransform(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  if (!made) return;
  made->SetModelNow(breakable.m_renderModel->name, SkinRequest{});
  made->SetNearFade(true);
  const RenderModel* fallModel = fall.m_renderModel;
  // A model without a "falling" bone yields -1, and the copy then hangs on bone 0.
  const i32 found = fallModel ? fallModel->FindBone(NameTable::Intern(StringView("falling"))) : -1;
  const i32 bone = found < 0 ? 0 : found;
  // Both world transforms are read before attaching; the local transform below is worked out from
  // them so that the copy starts where the breakable stood rather than jumping to the bone.
  const Transform boneWorld = Transform::FromRigidMatrix(fall.BoneWorldMatrix(bone));
  const Transform world0 = made->GetTransform();
  // A copy that can't be attached is removed at once, otherwise it would stay behind in the level
  // with nothing to carry or fade it.
  if (!fall.AttachChild(made, bone)) {
    made->Remove();
    return;
  }
  made->SetLocalTransform(Transform::MultiplyInverse(world0, boneWorld));
  // The copy's dust starts now, unless the table leaves it to the breakable it came from.
  bool inheritDust = false;
  // The flag keeps its false default when the key is absent, so a table that says nothing gets the
  // fresh dust start.
  table.GetBool("inherit_dust", inheritDust);
  if (!inheritDust)
    if (MeshItem* item = MeshItemOf(*made); item && item->dust) item->dustStartTime = g_FrameTimer.gameTime;
}

// The effect and the decal are independent: a table may name either, both or none, and a missing
// effect doesn't stop the decal. `text` is reused, so the second lookup must be tested by its own
// result.
void AttachUprooting(Breakable& breakable, AnimatedEntity& fall, const ScriptTable& table) {
  EntityWorld* world = breakable.World();
  if (!world) return;
  const char* text = nullptr;
  if (table.GetString("uprooting_fx", text) && text && *text)
    EffectEntity::Spawn(NameTable::Intern(StringView(text)), *world, breakable.m_layerMask, true, &fall, 0);
  if (!table.GetString("uprooting_decal", text) || !text || !*text || !world->HasContainer()) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(text))) : nullptr;
  // The class record is dereferenced when the decal is created, so a definition without one is
  // refused like an unknown name.
  if (!def || !def->classRecord) {
    CORE_LOG(LOG_ERROR, "%s: unknown uprooting_decal '%s'", DefNameOf(breakable), text);
    return;
  }
  f32 offset = 0.0f, scale = 1.0f;
  table.GetFloat("decal_offset", offset);
  table.GetFloat("decal_scale", scale);
  // The magnitude is tested, so a negative scale is allowed: -2 passes with size 2, while 0 fails
  // the lower bound. The check comes before the entity is created, leaving nothing to undo on
  // failure.
  const f32 size = std::fabs(scale);
  if (!std::isfinite(offset) || !std::isfinite(scale) || size < 1e-6f || size > 1e6f) {
    CORE_LOG(LOG_ERROR, "%s: uprooting decal offset %g or scale %g out of range", DefNameOf(breakable), offset,
             scale);
    return;
  }
  EngineEntity* decal = world->Container().CreateEntity(def, *def->classRecord, Guid(), 0, breakable.m_layerMask,
                                                        nullptr, fall.GetTransform(), ENTITY_CREATE_NO_NETWORK_ID,
                                                        nullptr, false);
  if (!decal) return;
  if (!fall.AttachChild(decal, 0)) {
    decal->Remove();
    return;
  }
  // The offset runs along the local third axis, and the scale keeps its sign on all three axes.
  Transform local = Transform::Identity();
  local.position = Vec3(0.0f, 0.0f, offset);
  local.scale = Vec3(scale, scale, scale);
  decal->SetLocalTransform(local);
}

class GameBreakableEffects final : public BreakableEffects {
 public:
  void SpawnFallObject(Breakable& breakable, const Vec3& direction) override {
    BreakableServices::SpawnFallObject(breakable, direction);
  }

  // Repacks the request for the blow effect system: `values` holds force, inner radius and outer
  // radius in that order. Velocity and dust come from the breakable, even when another entity
  // plays the effect.
  void PlayBlowEffect(Breakable& breakable, const BlowEffectRequest& request) override {
    BlowEffectParams params;
    params.center = request.position;
    params.direction = request.direction;
    params.force = request.values[0];
    params.innerRadius = request.values[1];
    params.outerRadius = request.values[2];
    params.velocity = breakable.GetLinearVelocity();
    params.suicide = request.suicideVariant;
    params.breakable = request.fromBreakable;
    const RigidObject* body = MainBody(breakable);
    // Either source is enough: the request's own flag, or the dust flag on the main body, which
    // may be absent.
    params.dust = request.bodyFlag || (body && (body->flags & kBodyDustFlag) != 0);
    // The blow effect entity hung at "blow_fx" plays it when it is there, else the breakable itself.
    EngineEntity* blow = EntityIdTable::Get(breakable.m_blowEffectEntity);
    EngineEntity* player = blow && !blow->IsRemoved() ? blow : &breakable;
    // The table is the player's own, so a hung blow effect entity is played by its definition and
    // not by the breakable's.
    BlowEffects::PlayLocal(player, params, DefTable(*player));
  }

  // The collision sound is reported whoever hit the breakable; the rumble and haptics below are
  // for the local player's hits alone. Each missing piece (services, body, material, sound name)
  // just skips the sound.
  void OnCollisionHit(Breakable& breakable, const BreakableHit& hit) override {
    if (GameEntityServices* services = FindGameEntityServices(breakable.World())) {
      const RigidObject* body = MainBody(breakable);
      const Material* material = body && body->CollisionObject()
                                     ? Physics::ShapeMaterial(body->CollisionObject()->getCollisionShape())
                                     : nullptr;
      const GameMaterialManager* materials = services->materials;
      // A material may carry a negative game material index, so the sign is tested before the cast
      // and the upper bound after it.
      if (material && materials && material->gameMaterialIndex >= 0 &&
          static_cast<u32>(material->gameMaterialIndex) < materials->Count()) {
        const u32 sound = materials->At(static_cast<u32>(material->gameMaterialIndex)).NameOf("car_collision_sound");
        // The last argument grows with speed and stops at 1: a speed of 20 gives 0.6, and 40 gives
        // 1.2, clamped to 1.
        if (sound)
          services->impactSounds.Report(breakable.m_layerMask, sound, breakable.GetTransform().position,
                                        std::clamp(hit.speed * 0.03f, 0.0f, 1.0f));
      }
    }
    const i32 local = GameLogic::LocalPlayerSlot();
    // The -1 test is needed besides the comparison: with a local slot of -1, a hit by no player
    // would otherwise count as the local player's. Past this line `local` can be cast to an index.
    if (hit.playerSlot == -1 || hit.playerSlot != local) return;
    RumbleSystem* rumble = RumbleSystem::Get();
    if (!rumble) return;
    // Posted before the DualSense test, so the general rumble doesn't depend on that pad being
    // available.
    rumble->PostEvent(RUMBLE_ON_BREAKABLE_HIT, 1.0f);
    EngineEntity* own = PlayerControl::GetPlayerEntity(static_cast<u32>(local));
    if (!own || !DualsenseFeedbackPlayer::Available()) return;
    RumbleSystem::Request feedback;
    // Speed 50 gives 1, and from 100 upwards the strength stays at 2.
    feedback.strength = std::min(hit.speed * 0.02f, 2.0f);
    feedback.position = hit.contactPoint;
    feedback.entity = own->Handle();
    feedback.layer = breakable.m_layerMask;
    rumble->PostFeedback(kBreakableHitFeedback, feedback);
  }
};

// Both objects have static lifetime, so the pointers `Breakable` keeps stay valid until they are
// withdrawn.
GameBreakableNetwork s_network;
GameBreakableEffects s_effects;
// The world our network was installed for, null while none is; removal needs it to find the entry
// to clear.
const EntityWorld* s_world = nullptr;

// The sender's slot goes along with the message; the client handler below passes -1 because its
// messages come from no player slot.
void OnServerDestroy(u32 clientNum, BitStream& stream) {
  Breakable::OnDestroyMessage(stream, static_cast<i32>(clientNum), s_network);
}
void OnClientDestroy(BitStream& stream) { Breakable::OnDestroyMessage(stream, -1, s_network); }
}  // namespace

namespace BreakableServices {
// The order of steps matters: the model comes first, then the rotation and the activity, and only
// then the attachments, which read a bone's world transform. A definition without a "fall_object"
// table is a normal case and returns null silently, while an empty model name is logged.
AnimatedEntity* SpawnFallObject(Breakable& breakable, const Vec3& direction) {
  const ScriptTable* def = DefTable(breakable);
  ScriptTable table;
  if (!def || !def->GetTable("fall_object", table)) return nullptr;
  const char* model = nullptr;
  if (!table.GetString("model", model) || !model || !*model) {
    CORE_LOG(LOG_ERROR, "Empty 'fall_object.model' for '%s'", DefNameOf(breakable));
    return nullptr;
  }
  EntityWorld* world = breakable.World();
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* fallDef = defs ? defs->Find(NameTable::Intern(StringView("AnimatedEntity"))) : nullptr;
  // Created without a network id at the breakable's transform, so the fall is a purely local
  // entity.
  EngineEntity* made = fallDef && world && world->HasContainer()
                           ? world->Container().CreateEntity(fallDef, AnimatedEntity::s_class, Guid(), 0,
                                                             breakable.m_layerMask, nullptr, breakable.GetTransform(),
                                                             ENTITY_CREATE_NO_NETWORK_ID, nullptr, false)
                           : nullptr;
  if (!made) {
    CORE_LOG(LOG_ERROR, "Falling animation has been removed.");
    return nullptr;
  }
  // The cast holds because the entity was created with `AnimatedEntity::s_class`.
  auto* fall = static_cast<AnimatedEntity*>(made);
  fall->SetModelNow(NameTable::Intern(StringView(model)), SkinRequest{});
  // A zero direction has no orientation to build, so the breakable's own rotation is kept.
  if (direction.LengthSq() > 0.0f) {
    // The fall object's third axis points away from where it falls.
    Transform t = fall->GetTransform();
    t.rotation = Quat::FromMatrix(Matrix4::FromDirection(direction * -1.0f)).Normalized();
    fall->SetTransform(t);
  }
  fall->StartActivity(kActivityFall, false);
  f32 ttl = 0.0f;
  table.GetFloat("ttl", ttl);
  // Finiteness is tested first because clamping would let a NaN through. A missing, negative or
  // non-finite value ends as 0.
  ttl = std::isfinite(ttl) ? std::clamp(ttl, 0.0f, kMaxFallTtl) : 0.0f;
  if (GameEntityServices* services = FindGameEntityServices(world))
    services->fades.Add(fall, AutoRemoveList::FadeDithering, ttl, -1.0f);
  // Checked before anything is hung on the object, so the caller never receives one that is
  // already removed.
  if (fall->IsRemoved()) {
    CORE_LOG(LOG_ERROR, "Falling animation has been removed.");
    return nullptr;
  }
  AttachFallenCopy(breakable, *fall, table);
  AttachUprooting(breakable, *fall, table);
  return fall;
}
}  // namespace BreakableServices

namespace GameLogic {
void InstallBreakableServices(EntityWorld* world) {
  Breakable::ReserveLists();
  Breakable::SetEffects(&s_effects);
  // Without a world the effects and message handlers are still installed, but no network is
  // assigned.
  if (world) Breakable::SetNetwork(world, &s_network);
  s_world = world;
  s_network.limiter.Reset();
  GameMessages::SetServerHandler(kMsgDestroyBreakable, &OnServerDestroy);
  GameMessages::SetClientHandler(kMsgDestroyBreakable, &OnClientDestroy);
}

void RemoveBreakableServices() {
  // The handlers go first, so no destroy message can reach `Breakable` while its network and
  // effects are being taken away.
  GameMessages::SetServerHandler(kMsgDestroyBreakable, nullptr);
  GameMessages::SetClientHandler(kMsgDestroyBreakable, nullptr);
  // Cleared only while the world still has our network, so one that was set in its place since
  // then is left alone.
  if (s_world && Breakable::NetworkOf(s_world) == &s_network) Breakable::SetNetwork(s_world, nullptr);
  s_world = nullptr;
  Breakable::SetEffects(nullptr);
  Breakable::ResetLists();
}

void UpdateBreakables() {
  const CinematicManager* cinematics = CinematicManager::Get();
  if (cinematics && cinematics->HoldsWorld()) return;
  if (Breakable::DeferredCount() > 0) Breakable::ApplyDeferredDestroys();
}

// Unlike the removal, this leaves the network, effects and handlers installed for the next level;
// only the lists and the limiter start afresh.
void ResetBreakables() {
  Breakable::ResetLists();
  s_network.limiter.Reset();
}
}  // namespace GameLogic
