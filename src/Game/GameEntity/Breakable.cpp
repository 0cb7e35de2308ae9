/*
 * Breaks scenery when it is hit and keeps its broken or whole state alike on server and clients.
 * Damage, blasts and accepted network messages meet in `Destroy`, which sends the hit on and then
 * plays the local effects and marks the entity destroyed, or queues the break while a cinematic
 * plays. Snapshots carry the same state and set it without effects. The destroyed flag stops a
 * second break, and the restore counter numbers the lives of a breakable, so that a late request
 * or queued break does not hit a newer life. The lists of breakables, queued breaks and networks
 * are plain statics without locks, so they must not be used from several threads at once.
 */
#include "Game/GameEntity/Breakable.h"
#include "Game/Entity/WorldEntityTally.h"

#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SoundEmitterComponent.h"
#include "Game/GameEntity/EntityTransformRecord.h"
#include "Game/GameEntity/GameEntitySpawn.h"

DURN_RTTI_CLASS_NAMED(Breakable, AnimatedEntity, "Breakable");

// May stay null: each use tests it, and a breakable then breaks without fall object or blow
// effect.
BreakableEffects* Breakable::s_effects = nullptr;

namespace {
// A break put off by a cinematic. It holds a handle, as the entity may be gone before the queue is
// applied, and the life the break was meant for. The hit itself is not kept.
struct DeferredDestroy {
  EntityHandle handle;
  u32 restoreCounter;
};

// Not owning: the constructor adds, the destructor takes off. Being a function-local static, it
// exists by the time the first breakable registers, whatever the order of static initialisation.
Vector<Breakable*>& List() {
  static Vector<Breakable*> list;
  return list;
}
Vector<DeferredDestroy>& Deferred() {
  static Vector<DeferredDestroy> list;
  return list;
}

// Both pointers are borrowed, so a network must be unset with `SetNetwork(world, nullptr)` before
// it is destroyed.
struct WorldNetwork {
  const EntityWorld* world;
  BreakableNetwork* network;
};
Vector<WorldNetwork>& Networks() {
  static Vector<WorldNetwork> list;
  return list;
}

bool Finite(f32 v) { return std::isfinite(v); }

const char* DefName(const EngineEntity& e, StaticString512_t& text) { return e.Describe(text); }

}  // namespace

// Counts requests in a window of one second per slot. A window begun at 10.0 takes requests up to
// the limit until 11.0, when the next request opens a new one. Refused requests are not counted
// and do not lengthen the window. A slot out of range is refused, which also protects the array
// index.
bool DestroyRequestLimiter::Take(i32 slot, f64 now) {
  if (slot < 0 || slot >= static_cast<i32>(kSlots)) return false;
  Window& w = m_windows[slot];
  // A clock that has gone back also opens a new window; otherwise a slot that had used up its
  // count would stay shut until the clock passed the old start by a second.
  if (w.start < 0.0 || now - w.start >= 1.0 || now < w.start) {
    w.start = now;
    w.count = 0;
  }
  if (w.count >= kMaxDestroyRequestsPerSecond) return false;
  ++w.count;
  return true;
}

void DestroyRequestLimiter::Reset() {
  for (Window& w : m_windows) w = Window{};
}

// Keeps at most one entry per world: a second call replaces the network, and null drops the entry.
// Returning right after the erase matters, as the swap puts another entry at index i.
void Breakable::SetNetwork(const EntityWorld* world, BreakableNetwork* network) {
  Vector<WorldNetwork>& list = Networks();
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i].world != world) continue;
    if (network)
      list[i].network = network;
    else
      list.EraseSwap(i);
    return;
  }
  if (network) list.PushBack({world, network});
}

BreakableNetwork* Breakable::NetworkOf(const EntityWorld* world) {
  for (const WorldNetwork& n : Networks())
    if (n.world == world) return n.network;
  return nullptr;
}

// The field order is the contract with `ReadDestroyBreakableMessage`. That reader does not take
// the leading message byte, so it must be consumed before the reader is called. Fields a kind does
// not write, such as a blast's direction and impulse, reach the other side as defaults.
void WriteDestroyBreakableMessage(BitStream& out, u32 breakableNetworkId, u32 restoreCounter, const BreakableHit& hit) {
  out.WriteU8(kMsgDestroyBreakable);
  out.WriteCompactIndex(static_cast<i32>(breakableNetworkId));
  out.WriteVarUInt32(restoreCounter);
  const u32 kind = static_cast<u32>(hit.kind);
  // Two bits hold 0 to 3. The reader takes 0 as Impact, 1 as Blast and 2 as Collision and refuses
  // 3, so the enum's values must keep to that and a fourth kind needs both sides changed.
  out.WriteUIntBits(kind & 3u, 2);
  switch (hit.kind) {
    case BreakableHitKind::Impact:
      out.Write64(ShortVec3::Pack(hit.position));
      out.WriteUInt32(PackDirectionSpherical(hit.direction));
      out.WriteFloat(hit.impulse);
      break;
    case BreakableHitKind::Blast:
      out.Write64(ShortVec3::Pack(hit.position));
      out.WriteFloat(hit.blastValue1);
      out.WriteUInt32(hit.blastValue2);
      break;
    case BreakableHitKind::Collision: {
      out.WriteUInt32(PackDirectionSpherical(hit.direction));
      out.WriteFloat(hit.speed);
      out.WriteInt32(hit.playerSlot);
      out.Write64(ShortVec3::Pack(hit.contactPoint));
      // A pointer means nothing on another machine, so the rammer travels as its network id, with
      // -1 for none or for an entity that has no id.
      const u32 id = hit.rammer ? hit.rammer->NetworkId() : kNoNetworkId;
      out.WriteCompactIndex(id == kNoNetworkId ? -1 : static_cast<i32>(id));
      break;
    }
  }
}

// Reads the whole message first and judges it afterwards. `out` is filled even when the message is
// refused, so the result must be checked before it is used. The rammer comes back only as an id;
// `OnDestroyMessage` looks up the entity.
DestroyMessageRead ReadDestroyBreakableMessage(BitStream& in, DestroyBreakableMessage& out) {
  // Cleared so that only the reads below decide about truncation, not a failed read made earlier
  // on the same stream.
  in.m_allReadOk = true;
  out = DestroyBreakableMessage{};
  out.breakableId = in.ReadCompactIndex();
  out.restoreCounter = in.ReadVarUInt32();
  out.kind = in.ReadBitsValue(2);
  BreakableHit& h = out.hit;
  switch (out.kind) {
    case 0:
      h.kind = BreakableHitKind::Impact;
      h.position = in.ReadNormalizedVec();
      h.direction = UnpackDirectionSpherical(in.ReadUInt32Value());
      h.impulse = in.ReadFloat();
      break;
    case 1:
      h.kind = BreakableHitKind::Blast;
      h.position = in.ReadNormalizedVec();
      h.blastValue1 = in.ReadFloat();
      h.blastValue2 = in.ReadUInt32Value();
      break;
    case 2:
      h.kind = BreakableHitKind::Collision;
      h.direction = UnpackDirectionSpherical(in.ReadUInt32Value());
      h.speed = in.ReadFloat();
      h.playerSlot = in.ReadInt32Value();
      h.contactPoint = in.ReadNormalizedVec();
      out.rammerId = in.ReadCompactIndex();
      break;
    default: break;
  }
  // Truncation is tested first, because the kind of a message cut short may itself be meaningless.
  if (!in.m_allReadOk) return DestroyMessageRead::Truncated;
  if (out.kind == 3) return DestroyMessageRead::BadKind;
  if (!Finite(h.impulse) || !Finite(h.blastValue1) || !Finite(h.speed) || !h.position.IsValid() ||
      !h.direction.IsValid() || !h.contactPoint.IsValid())
    return DestroyMessageRead::NonFinite;
  return DestroyMessageRead::Ok;
}

// The impulse of a fully inelastic hit against a resting body of `resistMass`, along the unit
// vector n. With mass 1000, speed 10 along n and resist mass 250, k is -10 * 1000 * 250 / 1250 =
// -2000, which slows the rammer by 2 to 8, the common speed of both masses. Flipping n changes
// nothing, as its sign cancels out.
Vec3 ResistMassImpulse(const Vec3& n, const Vec3& velocity, f32 mass, f32 resistMass) {
  if (resistMass == 0.0f || mass <= 0.0f) return Vec3(0, 0, 0);
  const f32 k = -Dot(n, velocity) * mass * resistMass / (mass + resistMass);
  return n * k;
}

Breakable::Breakable() {
  SetReplicationChannel(0, 1);
  List().PushBack(this);
}

namespace {
// The main body when the simulation moves it (not static, not kinematic, with mass).
RigidObject* DynamicMainBody(EngineEntity& e) {
  if (!e.HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObject* o = e.GetRigidObject()->mainBody;
  // The inverse mass must not be zero past this point, since `ApplyResistMass` divides by it.
  if (!o || o->IsDestroyed() || !o->body || (o->flags & kObjectKinematic) || o->body->isStaticOrKinematicObject() ||
      o->body->getInvMass() == 0.0f)
    return nullptr;
  return o;
}
}  // namespace

// Runs again from `Restore`, because `SetDestroyed` has released the physics. The flags therefore
// belong here, where they reach each new body, and not in `Spawn`.
void Breakable::InitPhysics() {
  AnimatedEntity::InitPhysics();
  RigidObject* body = HasComponent(RigidObjectComponent::s_typeId) ? GetRigidObject()->mainBody : nullptr;
  if (!body) {
    const EntityDef* def = Def();
    const u32 bodyBits = ENTITY_PHYSICS_STATIC | ENTITY_PHYSICS_DYNAMIC | ENTITY_PHYSICS_KINEMATIC;
    // A body still waiting for its model is not missing.
    if (def && (def->physicsFlags & bodyBits) && BodyMaker() && !HasComponent(EntityModelLoadComponent::s_typeId)) {
      StaticString512_t text;
      CORE_LOG(LOG_ERROR, "Breakable physics object not created '%s'", DefName(*this, text));
    }
    return;
  }
  body->flags |= kBodyBreakable;
  if (DynamicMainBody(*this)) SetReplicationChannel(0, 0);
  if (!(m_sceneFlags & kEntitySceneObstacle)) body->secondaryFlags |= kBodyNotObstacle;
}

// Slows the rammer, not the breakable. Nothing happens when there is no rammer, when its main body
// is static, kinematic or without mass, or when the resist mass is 0.
void Breakable::ApplyResistMass(EngineEntity* rammer, const Vec3& direction, const Vec3& contactPoint) {
  if (m_resistMass == 0.0f || !rammer) return;
  RigidObject* o = DynamicMainBody(*rammer);
  if (!o) return;
  const btVector3 v = o->body->getLinearVelocity();
  const Vec3 impulse =
      ResistMassImpulse(direction, Vec3(v.x(), v.y(), v.z()), 1.0f / o->body->getInvMass(), m_resistMass);
  if (impulse.LengthSq() > 0.0f) o->ApplyForceAtPoint(impulse, contactPoint, 1);
}

// The erase moves the last entry into the gap, so the list has no fixed order, and destroying a
// breakable inside a loop over the list would make that loop skip one.
Breakable::~Breakable() {
  Vector<Breakable*>& list = List();
  const u32 at = list.IndexOf(this);
  if (at != Vector<Breakable*>::kNotFound) list.EraseSwap(at);
}

const Vector<Breakable*>& Breakable::All() { return List(); }
u32 Breakable::DeferredCount() { return Deferred().Size(); }

// Only ever grows the lists, so it can be called again without losing entries or capacity.
void Breakable::ReserveLists() {
  if (List().Capacity() < kBreakableListReserve) List().Reserve(kBreakableListReserve);
  if (Deferred().Capacity() < kDeferredDestroyReserve) Deferred().Reserve(kDeferredDestroyReserve);
}

// Drops the queued breaks only. The list of breakables follows constructors and destructors, and
// clearing it would hide live entities from `RestoreAll`.
void Breakable::ResetLists() { Deferred().Clear(); }

// The definition is read before the blow effect is spawned, because `SpawnBlowEffectEntity`
// depends on `m_scalable`. The health listener is the way by which ordinary damage gets to
// `Destroy`.
void Breakable::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::Breakable);
  m_setupFlags |= kEntityDamageable;
  if (HasSequenceForActivity(kActivityIdle)) StartActivity(kActivityIdle, true);
  if (defTable && defTable->IsValid()) {
    ReadDefinition(*defTable);
    const char* cue = nullptr;
    if (defTable->GetString("work_sound", cue) && cue && *cue)
      SoundEmitterComponent::StartSound(*this, kWorkSoundChannel, StringView(cue), kSoundOnEntity);
    SpawnBlowEffectEntity(*defTable);
  }
  KeepBreakingAssets(defTable && defTable->IsValid() ? defTable : nullptr);
  // One point of health, where the world keeps health components.
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->resists.health = health->resists.maxHealth = 1.0f;
    // Shots and blasts that reach it through its health break it as well.
    health->damagedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity*, const DamageInfo& damage, f32) {
      if (listener && listener->IsA(Breakable::s_class)) static_cast<Breakable*>(listener)->OnDamage(damage);
    });
  }
}

// Blast is tested first, so damage that is both blast and collision counts as a blast. Collision
// needs the continuous flag as well; collision damage without it becomes an Impact. False comes
// back only for a blast on a blast-resistant breakable. A Collision made here has no rammer, so
// nothing is slowed.
bool Breakable::HitFromDamage(const DamageInfo& damage, BreakableHit& hit) const {
  hit = BreakableHit{};
  if (damage.Has(DMG_BLAST)) {
    if (m_blastResist) return false;
    hit.kind = BreakableHitKind::Blast;
    hit.position = damage.position;
    hit.blastValue1 = damage.amount;
    return true;
  }
  if (damage.Has(DMG_COLLISION) && damage.Has(DMG_CONTINUOUS)) {
    hit.kind = BreakableHitKind::Collision;
    hit.direction = damage.direction;
    return true;
  }
  hit.kind = BreakableHitKind::Impact;
  hit.position = damage.position;
  hit.direction = damage.direction;
  return true;
}

// Names the local slot as the source, so a running cinematic does not put the break off and a
// client with a slot other than -1 sends its request to the server.
void Breakable::OnDamage(const DamageInfo& damage) {
  BreakableHit hit;
  if (!HitFromDamage(damage, hit)) return;
  const BreakableNetwork* net = Network();
  Destroy(net ? net->LocalSlot() : -1, hit);
}

namespace {
// Swaps a null name for an empty one, as the result is printed through a `%.*s` format.
StringView DefNameOf(const EngineEntity& e) {
  const StringView n = e.Def() ? e.Def()->Name() : StringView();
  return n.ptr ? n : StringView("");
}
}  // namespace

// Leaves at once for a scalable breakable, which plays no blow effect either. The handle stays
// empty when the definition is unknown, is replicated or yields no entity, and the check at the
// end reports these cases with one error.
void Breakable::SpawnBlowEffectEntity(const ScriptTable& def) {
  const char* name = nullptr;
  if (m_scalable || !def.GetString("blow_effect_def", name) || !name || !*name || !m_world) return;
  const StringView defName = DefNameOf(*this);
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* blow = defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  // A replicated definition would make every client and the server each spawn one of their own.
  if (blow && blow->networkKind != 1) {
    i32 bone = GetBoneIndex(NameTable::Intern(StringView("blow_fx")));
    if (bone < 0) {
      CORE_LOG(LOG_ERROR, "%.*s: blow_effect_def require blow_fx bone.", static_cast<int>(defName.len), defName.ptr);
      // A model without the bone still gets its effect, placed at bone 0, after the error is
      // logged.
      bone = 0;
    }
    const Transform at = Transform::Decompose(BoneWorldMatrix(bone));
    EngineEntity* e = m_world->Container().CreateEntity(blow, EngineEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                        at, 0, nullptr, false);
    if (e && !e->IsRemoved()) {
      AttachChild(e, bone);
      m_blowEffectEntity = e->Handle();
    }
  }
  if (!EntityIdTable::Get(m_blowEffectEntity))
    CORE_LOG(LOG_ERROR, "%.*s: invalid blow_effect_def '%s'.", static_cast<int>(defName.len), defName.ptr, name);
}

// Gathers the models and effects of the breakable, its blow effect and its fall object into one
// set, and hands it to a holder component on the entity. A null definition still keeps the
// breakable's own assets; an empty set adds no component.
void Breakable::KeepBreakingAssets(const ScriptTable* def) {
  PreservedAssetSet set;
  if (Def()) PrecacheGameEntity(set, *Def(), nullptr);
  // The blow effect's definition, or the breakable's own when none is named or found.
  const char* blowName = nullptr;
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* blow = def && def->GetString("blow_effect_def", blowName) && blowName && *blowName && defs
                              ? defs->Find(NameTable::Intern(StringView(blowName)))
                              : nullptr;
  if (blow) PrecacheGameEntity(set, *blow, nullptr);
  ScriptTable fall;
  if (def && def->GetTable("fall_object", fall)) {
    const char* text = nullptr;
    if (fall.GetString("model", text) && text && *text) set.AddModel(NameTable::Intern(StringView(text)));
    if (fall.GetString("uprooting_fx", text) && text && *text) set.AddEffect(NameTable::Intern(StringView(text)));
  }
  if (set.effects.empty() && set.models.empty()) return;
  if (AssetsHolderComponent* holder = AssetsHolderComponent::GetOrAdd(this)) holder->AddAssets(set);
}

// Undoes what `Spawn` started, the blow effect entity and the work sound, before the base class
// removes the entity itself.
void Breakable::Remove() {
  if (EngineEntity* blow = EntityIdTable::Get(m_blowEffectEntity)) blow->Remove();
  m_blowEffectEntity = kNoEntityHandle;
  if (GetSoundEmitter()) StopChannelSounds(kWorkSoundChannel);
  AnimatedEntity::Remove();
}

// Out-of-range numbers are brought into range here, so later code need not test them: a suicide
// chance of 1.5 becomes 1 and -0.2 becomes 0.
void Breakable::ReadDefinition(const ScriptTable& def) {
  u32 level = 1;
  if (def.GetUInt("breakable_resistance_level", level)) m_resistanceLevel = level;
  def.GetBool("breakable_blast_resist", m_blastResist);
  def.GetBool("block_projectiles", m_blockProjectiles);
  f32 chance = 0.0f;
  if (def.GetFloat("suicide_chance", chance))
    m_suicideChance = !(chance > 0.0f) ? 0.0f : (chance > 1.0f ? 1.0f : chance);  // NaN counts as 0
  f32 mass = 0.0f;
  // Negative, infinite and NaN masses become 0, the value that turns `ApplyResistMass` off.
  if (def.GetFloat("resist_mass", mass)) m_resistMass = std::isfinite(mass) && mass > 0.0f ? mass : 0.0f;
  def.GetBool("scalable", m_scalable);
}

void Breakable::ApplyBlast(i32 sourceSlot, const Vec3& point, f32 impulse, const Vec3& direction) {
  if (m_destroyed || IsRemoved()) return;
  const auto finite = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  // Values that are not finite stop here, before they could enter a message or the effects.
  if (!finite(point) || !finite(direction) || !std::isfinite(impulse)) return;
  BreakableHit hit;
  hit.kind = BreakableHitKind::Blast;
  hit.position = point;
  hit.direction = direction;
  hit.impulse = impulse;
  hit.playerSlot = sourceSlot;
  Destroy(sourceSlot, hit);
}

// `sourceSlot` is the player who caused the break, or -1 for none. The message goes out before the
// cinematic test, so the other machines learn of the break even when this one puts it off.
void Breakable::Destroy(i32 sourceSlot, const BreakableHit& hit) {
  if (m_destroyed) return;
  BreakableNetwork* const net = Network();
  // The authority sends each break of a networked entity. A client sends only those with a source
  // slot, so a break passed in with -1 is not echoed to the server.
  if (net && (net->IsAuthority() || sourceSlot != -1) && m_networkId != kNoNetworkId) {
    BitStream message;
    WriteDestroyBreakableMessage(message, m_networkId, m_restoreCounter, hit);
    if (net->IsAuthority())
      net->SendToClients(message, sourceSlot);
    else
      net->SendToServer(message);
  }
  const i32 local = net ? net->LocalSlot() : -1;
  // Breaks by the local player happen at once even in a cinematic; those of others wait for
  // `ApplyDeferredDestroys`.
  if (net && net->CinematicPlaying() && sourceSlot != local) {
    for (DeferredDestroy& d : Deferred())
      if (d.handle == Handle()) {
        // Keeps one entry per breakable but moves it to the present life. If it was queued in life
        // 3, restored to life 4 and hit again, an entry still saying 3 would be dropped when the
        // queue is applied.
        d.restoreCounter = m_restoreCounter;
        return;
      }
    Deferred().PushBack({Handle(), m_restoreCounter});
    return;
  }
  // Effects come first, while the entity still has its body and is not yet hidden by
  // `SetDestroyed`.
  PlayLocalEffects(hit);
  SetDestroyed();
}

// Turns the hit into a fall direction and an effect request, whose value slots are filled
// differently by kind. A collision leaves the request at its defaults and reports its details
// through `OnCollisionHit` instead.
void Breakable::PlayLocalEffects(const BreakableHit& hit) {
  BlowEffectRequest request;
  Vec3 fallDirection;
  switch (hit.kind) {
    case BreakableHitKind::Impact:
      fallDirection = hit.direction;
      request.values[0] = hit.impulse;
      request.values[1] = 0.4f;
      request.values[2] = 0.4f;
      request.position = hit.position;
      request.direction = hit.direction;
      break;
    case BreakableHitKind::Blast: {
      const Vec3 d = GetTransform().position - hit.position;
      // The fall points away from the blast: a breakable at (10,0,0) and a blast at (7,0,0) give
      // (1,0,0). When both points nearly coincide the direction is zero, which avoids dividing by
      // a length of zero.
      fallDirection = d.LengthSq() > 1e-12f ? d * (1.0f / d.Length()) : Vec3(0, 0, 0);
      request.values[0] = static_cast<f32>(hit.blastValue2);
      request.values[2] = hit.blastValue1;
      request.position = hit.position;
      break;
    }
    case BreakableHitKind::Collision:
      ApplyResistMass(hit.rammer, hit.direction, hit.contactPoint);
      fallDirection = hit.direction;
      if (s_effects) s_effects->OnCollisionHit(*this, hit);
      break;
  }
  if (s_effects) s_effects->SpawnFallObject(*this, fallDirection);
  if (!m_scalable) {
    // The number is drawn even when no effects are installed, so the shared random sequence
    // advances the same either way.
    request.suicideVariant = SharedRandom::NextFloat() < m_suicideChance;
    if (s_effects) s_effects->PlayBlowEffect(*this, request);
  }
}

// The one place that sets the broken state. Snapshots and queued breaks call it directly and so
// play no effects. The guard keeps the log line and the tally to one per life, and replicas add to
// neither.
void Breakable::SetDestroyed() {
  if (m_destroyed) return;
  if (!IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Breakable '%.*s' broken", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    WorldEntityTally::CountActed(WorldEntityTally::Kind::Breakable);
  }
  ReleasePhysics();
  SetHidden(true);
  m_destroyed = true;
  if (BreakableNetwork* net = Network(); net && m_networkId != kNoNetworkId) net->MarkDirty(*this);
}

// The counter rises even when the breakable is whole: a request sent in life 2 that arrives after
// the restore to life 3 is then refused. A replica leaves its counter alone, as `ReadNetState`
// supplies it.
void Breakable::Restore() {
  if (!IsReplica()) ++m_restoreCounter;
  if (!m_destroyed) return;
  m_destroyed = false;
  InitPhysics();
  SetHidden(false);
  if (HealthComponent* health = HealthComponentType::Get(this); health && !IsRemoved() && !IsReplica())
    health->resists.health = health->resists.maxHealth;
  if (BreakableNetwork* net = Network(); net && m_networkId != kNoNetworkId) net->MarkDirty(*this);
}

// Replicas are passed over, since their state follows the server's snapshots.
void Breakable::RestoreAll() {
  for (Breakable* b : List())
    if (!b->IsRemoved() && !b->IsReplica()) b->Restore();
}

// Calls `SetDestroyed` and not `Destroy`, because the message already went out when the break was
// queued. An entity that has since gone matches no handle, and an entry from before a restore
// fails the counter test.
void Breakable::ApplyDeferredDestroys() {
  for (const DeferredDestroy& d : Deferred())
    for (Breakable* b : List())
      if (b->Handle() == d.handle && !b->IsRemoved() && d.restoreCounter >= b->m_restoreCounter) b->SetDestroyed();
  Deferred().Clear();
}

// Returns true only when the hit was handed to `Destroy`, which may still queue it. The sender
// checks apply on the authority for slots of 0 and up; clients take the server's word on distance
// and rate.
bool Breakable::OnDestroyMessage(BitStream& in, i32 senderSlot, BreakableNetwork& network) {
  DestroyBreakableMessage m;
  const DestroyMessageRead read = ReadDestroyBreakableMessage(in, m);
  if (read != DestroyMessageRead::Ok) {
    // Indexed by the read result, so the order must follow the enum: Ok, Truncated, BadKind,
    // NonFinite.
    static const char* const kWhy[] = {"", "truncated", "kind 3", "a non-finite value"};
    CORE_LOG(LOG_ERROR, "DestroyBreakable from slot %d refused: %s", senderSlot, kWhy[static_cast<u32>(read)]);
    return false;
  }
  BreakableNetwork* const net = &network;
  if (m.breakableId < 0) return false;
  EngineEntity* e = net->FindByNetworkId(static_cast<u32>(m.breakableId));
  Breakable* b = e && e->IsA(Breakable::s_class) ? static_cast<Breakable*>(e) : nullptr;
  if (!b) return false;
  BreakableHit hit = m.hit;
  EngineEntity* rammer = m.rammerId >= 0 ? net->FindByNetworkId(static_cast<u32>(m.rammerId)) : nullptr;
  // An unknown rammer does not stop the break; it only means that nobody is slowed by it.
  hit.rammer = rammer && rammer->IsA(BaseEntity::s_class) ? rammer : nullptr;
  const Vec3 at = b->GetTransform().position;
  if (net->IsAuthority() && senderSlot >= 0) {
    // A client's request: its own slot, its own entity, near the breakable and not too often.
    StaticString512_t text;
    // Taken before the distance tests, so requests refused for distance use up the sender's
    // allowance too.
    if (!net->limiter.Take(senderSlot, net->Now())) {
      CORE_LOG(LOG_WARNING, "DestroyBreakable: slot %d out of range or sending too many requests; %s ignored",
               senderSlot, DefName(*b, text));
      return false;
    }
    if (hit.kind == BreakableHitKind::Collision) {
      EngineEntity* own = net->EntityOfSlot(senderSlot);
      // The slot in the message is replaced by the slot it came from, and a rammer other than the
      // sender's own entity is dropped, so a client cannot slow or name another player.
      hit.playerSlot = senderSlot;
      if (hit.rammer != own) hit.rammer = nullptr;
      if (!own || Distance(own->GetTransform().position, at) > kMaxDestroyHitDistance ||
          Distance(hit.contactPoint, at) > kMaxDestroyHitDistance) {
        CORE_LOG(LOG_ERROR, "DestroyBreakable: slot %d claims a collision far from %s", senderSlot, DefName(*b, text));
        return false;
      }
    } else if (Distance(hit.position, at) > kMaxDestroyHitDistance) {
      CORE_LOG(LOG_ERROR, "DestroyBreakable: slot %d claims a hit far from %s", senderSlot, DefName(*b, text));
      return false;
    }
  }
  if (!b->IsReplica() && m.restoreCounter < b->m_restoreCounter) return false;  // an earlier life
  if (b->m_destroyed) return false;
  b->Destroy(senderSlot, hit);
  return true;
}

// The order is the contract with `ReadBreakableStateRecord`. The flag byte says whether a
// transform follows, so a breakable that stays in place costs no transform.
void Breakable::WriteNetState(const SnapshotContext&, BitStreamDelta& stream) {
  EntityBodyState body;
  const bool travels = m_transformTravels || CaptureBodyState(*this, body);
  stream.WriteU8Sticky(travels ? 1 : 0);
  if (travels) WriteEntityTransform(stream, *this);
  stream.WriteBool(m_destroyed);
  stream.WriteVarUInt32(m_restoreCounter);
}

// A transform that was read but refused leaves the stream in place, so the destroyed flag and
// counter after it still count. An unreadable one ends the record, as the position of what follows
// is unknown.
bool ReadBreakableStateRecord(BitStreamDelta& stream, BreakableStateRecord& out) {
  out.flag = stream.ReadU8Sticky();
  out.transformAccepted = false;
  if (out.flag & 1) {
    const TransformRecordRead read = ReadTransformRecord(stream, out.transform, "Breakable");
    if (read == TransformRecordRead::Unreadable) return false;
    out.transformAccepted = read == TransformRecordRead::Ok;
  }
  out.destroyed = stream.ReadBool();
  out.restoreCounter = stream.ReadVarUInt32();
  return !stream.failed;
}

// Nothing is applied until the whole record has been read. A breakable already in the received
// state is neither broken nor restored again.
bool Breakable::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BreakableStateRecord r;
  if (!ReadBreakableStateRecord(stream, r)) return false;
  if (r.transformAccepted) ApplyTransformRecord(*this, r.transform, context.lookup, context.continuousUpdate);
  if (r.destroyed && !m_destroyed)
    SetDestroyed();
  else if (!r.destroyed && m_destroyed && r.restoreCounter >= m_restoreCounter)
    Restore();
  // Taken last, because the test above compares the received counter with the old one.
  m_restoreCounter = r.restoreCounter;
  return true;
}
