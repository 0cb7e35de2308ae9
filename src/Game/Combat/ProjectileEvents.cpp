/*
 * Presents projectile events (impact, stuck copy, deploy sound) where they happen and, where the
 * server sends events, writes them to messages whose client handlers present them again. A Write
 * and its OnMessage share one untagged field order, so a field added, widened or made conditional
 * on one side must change on the other. Handlers read the whole message first, check it after, and
 * act only when the checks pass. StickOnHit settles on one hit record, offers it to the bomb and
 * saw hooks, and may then leave the stuck copy. Sounds, effects, surfaces and the world root come
 * from the shared service table behind S().
 */
#include "Game/Combat/ProjectileEvents.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Base/StringView.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Combat/HitImpulses.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Combat/HitPresentationKeys.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace projectileevents {
HitPresentationServices& S() { return HitPresentationServices::Get(); }

// An absent key, a null value and an empty string all give null, so callers test one pointer. The
// text is not copied here.
const char* Text(const ScriptTable& def, const char* key) {
  const char* v = nullptr;
  return def.GetString(key, v) && v && v[0] ? v : nullptr;
}

// The result is false in all cases, so a check can read "condition || Refuse(...)" and log only
// when the condition fails.
bool Refuse(const char* message, const char* what, double value) {
  CORE_LOG(LOG_WARNING, "%s message: %s %g out of range; the message is dropped", message, what, value);
  return false;
}

// The def of a received index, or a WARNING.
const EntityDef* ReceivedDef(const char* message, u32 index) {
  const EntityDef* def = EventDef(index);
  if (!def || !def->scriptTable) Refuse(message, "def index", double(index));
  return def && def->scriptTable ? def : nullptr;
}

// Walks from the entity's class record up through its parents, so a class derived from the named
// one matches too. A null entity, or one without a def, gives false.
bool ClassNamed(const EngineEntity* e, const char* name) {
  for (const ClassDescriptor* c = e && e->Def() ? e->Def()->classRecord : nullptr; c; c = c->parent) {
    const char* text = NameTable::GetText(c->nameId);
    if (text && std::strcmp(text, name) == 0) return true;
  }
  return false;
}

}  // namespace projectileevents

using namespace projectileevents;

// [SECTION] Impacts (181)
namespace ScenePresentation {
void PresentImpact(u32 layer, const HitEvent& e, const HitGeometry& g) {
  const EntityDef* def = EventDef(e.defIndex);
  if (!def || !def->scriptTable) return;
  const ScriptTable& table = *def->scriptTable;
  const char* impact = Text(table, "impact_type");
  // A surface hit whose def has no impact type ends here, with no push and no message. Surface -1
  // goes on without one, since it may still carry a push.
  if (e.surfaceIndex != -1 && !impact) return;
  if (g.impulse > 0.0f && e.hitEntity && MayPushHitEntity(e.hitEntity, e.shooter, e.relationshipGroup))
    ApplyHitImpulse(table, e.hitEntity, g.impulse, g.position, g.direction, e.skipRumble, e.surfaceIndex);
  const Vec4 colour = EffectColour(e.playerIndex, e.relationshipGroup, e.flameEffectType, e.perk, HasAreaDef(table));
  // Surface -1 has no impact type to look up and passes 0; that also keeps a null impact out of
  // the StringView.
  const u32 type = e.surfaceIndex != -1 ? NameTable::Intern(StringView(impact)) : 0;
  S().SpawnMaterialImpactEffect(MakeImpactRequest(layer, e, g, type, colour));
  if (!ServerSendsEvents(layer)) return;
  const u32 mask = NearbyClientMask(g.position, nullptr, e.playerIndex);
  if (!mask) return;
  BitStream msg;
  // The world root is flagged apart because an entity without a network index could not otherwise
  // be told from no entity at all.
  ImpactEventMessage::Write(msg, e, g, e.hitEntity && e.hitEntity == S().WorldRoot());
  SendToClientMask(mask, msg);
}
}  // namespace ScenePresentation

namespace ImpactEventMessage {
void Write(BitStream& s, const HitEvent& e, const HitGeometry& g, bool hitIsWorldRoot) {
  s.WriteU8(kId);
  s.WriteU16(static_cast<u16>(e.defIndex));
  s.WriteInt32(e.surfaceIndex);
  s.Write64(ShortVec3::Pack(IsFinite(g.position) ? g.position : Vec3()));
  s.WriteUInt32(PackDirectionSpherical(IsFinite(g.normal) ? g.normal : Vec3()));
  s.WriteUInt32(PackDirectionSpherical(IsFinite(g.direction) ? g.direction : Vec3()));
  s.WriteBool(e.perk);
  s.WriteU8(e.flameEffectType);
  // Shifted by one so that 0 can mean no player: player 31 travels as 32, while -1 or 32 travels
  // as 0.
  s.WriteVarUInt32(e.playerIndex >= 0 && e.playerIndex < 32 ? u32(e.playerIndex) + 1 : 0);
  s.WriteU8(static_cast<u8>(e.relationshipGroup));
  const i32 target = NetworkIndexOf(e.hitEntity);
  s.WriteCompactIndex(target);
  // Present only when the index is negative; the reader's short-circuit "target < 0 && ReadBool()"
  // consumes the bit under the same condition.
  if (target < 0) s.WriteBool(hitIsWorldRoot);
  s.WriteFloat(g.impulse);
  // The reader repeats this test on the received float, so both sides agree on the two extra
  // fields. A NaN fails it on both sides and is refused later by the finite check.
  if (g.impulse > 0.0f) {
    s.WriteCompactIndex(NetworkIndexOf(e.shooter));
    s.WriteBool(e.skipRumble);
  }
}

void OnMessage(BitStream& s) {
  HitEvent e;
  HitGeometry g;
  e.defIndex = s.ReadU16Value();
  e.surfaceIndex = s.ReadInt32Value();
  g.position = ShortVec3::Unpack(s.Read64Value());
  g.normal = UnpackDirectionSpherical(s.ReadUInt32Value());
  g.direction = UnpackDirectionSpherical(s.ReadUInt32Value());
  e.perk = s.ReadBool();
  e.flameEffectType = s.ReadU8Value();
  const u32 player = s.ReadVarUInt32();
  e.relationshipGroup = s.ReadU8Value();
  const i32 target = s.ReadCompactIndex();
  const bool worldRoot = target < 0 && s.ReadBool();
  g.impulse = s.ReadFloat();
  if (g.impulse > 0.0f) {
    e.shooter = EntityOfNetworkIndex(s.ReadCompactIndex());
    e.skipRumble = s.ReadBool();
  }
  const char* kName = "Impact event";
  // Each check runs only while ok still holds, so a bad message logs its first failure alone.
  // Truncation comes first, because the values mean nothing after a short read.
  bool ok = s.m_allReadOk || Refuse(kName, "truncated, bits", double(s.bitsUsed));
  // Passing this is what lets the code below dereference the def and its script table without
  // another test.
  ok = ok && ReceivedDef(kName, e.defIndex);
  // The limit is on the shifted value: 32 is player 31 and passes, while 33 is refused and logged
  // as player 32.
  ok = ok && (player <= 32 || Refuse(kName, "player", double(player) - 1.0));
  ok = ok && (e.relationshipGroup <= 64 || Refuse(kName, "relationship group", double(e.relationshipGroup)));
  // The sign is tested before the cast to unsigned; the upper bound is this client's own surface
  // count.
  ok = ok && (e.surfaceIndex == -1 || (e.surfaceIndex >= 0 && u32(e.surfaceIndex) < S().SurfaceCount()) ||
              Refuse(kName, "surface", double(e.surfaceIndex)));
  ok = ok && (IsFinite(g.impulse) || Refuse(kName, "impulse", double(g.impulse)));
  if (!ok) {
    // Moves the read position to the end of the used bits, so nothing after a refused message is
    // parsed from this stream.
    s.readOffset = s.bitsUsed;
    return;
  }
  e.playerIndex = i32(player) - 1;
  e.hitEntity = worldRoot ? S().WorldRoot() : EntityOfNetworkIndex(target);
  const ScriptTable& table = *EventDef(e.defIndex)->scriptTable;
  // The push comes before the impact type test, so a hit with surface -1 still moves its entity
  // although it shows no effect.
  if (g.impulse > 0.0f && e.hitEntity && MayPushHitEntity(e.hitEntity, e.shooter, e.relationshipGroup))
    ApplyHitImpulse(table, e.hitEntity, g.impulse, g.position, g.direction, e.skipRumble, e.surfaceIndex);
  const char* impact = Text(table, "impact_type");
  if (e.surfaceIndex == -1 || !impact) return;
  const Vec4 colour = EffectColour(e.playerIndex, e.relationshipGroup, e.flameEffectType, e.perk, HasAreaDef(table));
  S().SpawnMaterialImpactEffect(
      MakeImpactRequest(u32(GameLayer::Dynamic), e, g, NameTable::Intern(StringView(impact)), colour));
}
}  // namespace ImpactEventMessage

// [SECTION] Stuck projectiles (182)
bool CanStickToHit(const SweepHit& hit) {
  EngineEntity* e = hit.entity;
  if (ClassNamed(e, "GateEntity")) return false;
  // With a body the collision group alone decides, and the entity's class is not looked at beyond
  // the gate test above.
  if (hit.body) {
    const u32 bits = hit.body->groupBit;
    // "bits & (0 - bits)" keeps the lowest set bit. Group bits 0x18000 give 0x8000, which is bit
    // 15, and are refused; 0x8001 gives 1 and passes, as does 0.
    return (bits & (0u - bits)) != (1u << 15);
  }
  // Without a body, a hit with no entity or with an unreplicated one may hold the projectile;
  // replicated entities must be of a listed class.
  if (!e || e->NetworkId() == kNoNetworkId) return true;
  return AsCar(e) || AsCarPart(e) || e->IsA(DvBaseEntity::s_class) || ClassNamed(e, "Turret") ||
         e->IsA(CollectableEntity::s_class);
}

bool SpawnStuckProjectileVisual(u32 layer, u32 defIndex, EngineEntity* target, const Vec3& position,
                                const Vec3& direction, f32 scale) {
  if (target && target->IsRemoved()) return false;
  if (target && target->IsA(AnimatedEntity::s_class) &&
      static_cast<AnimatedEntity*>(target)->CurrentActivity() != kActivityNone)
    return false;
  // The received scale was checked by the handler, but StickOnHit passes the projectile's own
  // scale straight in, so the test is needed here too.
  if (!IsValidScale(Vec3(scale, scale, scale))) return false;
  // A direction that did not survive packing (none) looks along the world's forward axis.
  const Vec3 d = direction.Normalized();
  const Quat rotation = Quat::FromMatrix(Matrix4::FromDirection(d.LengthSq() > 0.0f ? d : WorldAxes::Forward));
  EngineEntity* root = S().WorldRoot();
  // A hit on the world root is spawned with no target, as is one the client receives without a
  // network index.
  S().SpawnStuckVisual(layer, defIndex, target == root ? nullptr : target, position, rotation, scale);
  return true;
}

namespace StuckProjectileMessage {
void Write(BitStream& s, u32 defIndex, const EngineEntity* target, const Vec3& position, const Vec3& direction,
           f32 scale) {
  s.WriteU8(kId);
  s.WriteU16(static_cast<u16>(defIndex));
  // The sign of this index also selects the position's format below, and the reader chooses
  // between 64 and 48 bits by the same sign.
  const i32 id = NetworkIndexOf(target);
  s.WriteCompactIndex(id);
  // A position that is not finite is replaced by a default vector before packing, so the message
  // keeps its length.
  const Vec3 p = IsFinite(position) ? position : Vec3();
  if (id < 0)
    s.Write64(ShortVec3::Pack(p));
  else
    s.Write48(ShortVec3ex::Pack(target->GetTransform().InverseTransformPoint(p)));
  s.WriteUInt32(PackDirectionSpherical(IsFinite(direction) ? direction : Vec3()));
  s.WriteFloat(scale);
}

void OnMessage(BitStream& s) {
  const u32 defIndex = s.ReadU16Value();
  const i32 id = s.ReadCompactIndex();
  const Vec3 at = id < 0 ? ShortVec3::Unpack(s.Read64Value()) : s.ReadShortVec3ex();
  const Vec3 direction = UnpackDirectionSpherical(s.ReadUInt32Value());
  const f32 scale = s.ReadFloat();
  const char* kName = "Stuck projectile";
  bool ok = s.m_allReadOk || Refuse(kName, "truncated, bits", double(s.bitsUsed));
  ok = ok && ReceivedDef(kName, defIndex);
  ok = ok && (IsValidScale(Vec3(scale, scale, scale)) || Refuse(kName, "scale", double(scale)));
  if (!ok) {
    s.readOffset = s.bitsUsed;
    return;
  }
  const u32 layer = static_cast<u32>(GameLayer::Dynamic);
  if (id < 0) {
    SpawnStuckProjectileVisual(layer, defIndex, nullptr, at, direction, scale);
    return;
  }
  EngineEntity* target = EntityOfNetworkIndex(id);
  // A target this client does not have, or one that declines attachments, drops the copy without a
  // warning, as the message itself is well formed.
  if (!target || S().DeclinesAttachments(target)) return;
  SpawnStuckProjectileVisual(layer, defIndex, target, target->GetTransform().TransformPoint(at), direction, scale);
}
}  // namespace StuckProjectileMessage

namespace projectileevents {
constexpr u32 kStickTraceMask = 0x20008007u;

// Leaves out entities on their way out and the ignored entity with everything under it.
class StickTraceFilter final : public TraceFilter {
 public:
  explicit StickTraceFilter(const EngineEntity* ignored) : m_ignored(ignored) {}
  // Returning true passes over the hit. The resolved entity is preferred to the raw owner, and a
  // hit with neither is skipped. The parent walk starts at the entity itself, so the ignored
  // entity matches as well as its children; with none ignored the walk does not run.
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32 /*flags*/) override {
    EngineEntity* e = resolved ? resolved : owner;
    if (!e || e->IsRemoved()) return true;
    for (const EngineEntity* p = e; p && m_ignored; p = p->Parent())
      if (p == m_ignored) return true;
    return false;
  }

 private:
  const EngineEntity* m_ignored;
};

// The ray ends at from + direction, so the direction's length is the reach: a unit vector looks 1
// m ahead. On failure out is left untouched.
bool TraceStickHit(u32 layer, const Vec3& from, const Vec3& direction, const EngineEntity* ignored, SweepHit* out) {
  const PhysicsWorld* physics = S().LevelPhysics();
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries) return false;
  StickTraceFilter filter(ignored);
  TraceHit hit;
  queries->RayCastClosest(from, from + direction, hit, &filter, kStickTraceMask, layer);
  if (!hit.owner) return false;
  out->entity = hit.owner;
  out->body = hit.body;
  out->shape = hit.shape;
  out->position = hit.point;
  out->normal = hit.normal;
  return true;
}
}  // namespace projectileevents

void StickOnHit(Projectile& projectile, u32 layer, const SweepHit* hits, u32 count, const Vec3& position,
                const Vec3& direction, EngineEntity* ignored, EngineEntity* hitEntity, const Transform& transform) {
  const EntityDef* def = projectile.Def();
  if (!def || !def->scriptTable) return;
  const ScriptTable& table = *def->scriptTable;
  const char* bombDef = Text(table, "sticky_bomb_def");
  bool stuck = false;
  const char* sawDef = nullptr;
  // The stuck copy and the saw are considered only for a def with a model; a sticky bomb needs
  // none.
  if (def->model) {
    table.GetBool("stuck", stuck);
    sawDef = Text(table, "saw_def");
  }
  if (!bombDef && !stuck && !sawDef) return;
  // The record of the hit entity, else the first; past an entity on its way out, the next one.
  const SweepHit* chosen = count ? &hits[0] : nullptr;
  // Without a hit entity the loop does not run and the first record stands, as it does when no
  // record matches.
  for (u32 i = 0; hitEntity && i < count; ++i)
    if (hits[i].entity == hitEntity) {
      chosen = &hits[i];
      break;
    }
  // Steps forward once only. With three records, a removed entity in the last leaves null; a
  // removed one in the first gives the second, and if that is removed too the test below falls
  // back to the trace.
  if (chosen && chosen->entity && chosen->entity->IsRemoved())
    chosen = chosen + 1 < hits + count ? chosen + 1 : nullptr;
  // Declared outside the block because chosen may point to it for the rest of the function.
  SweepHit traced;
  if (!chosen || !chosen->entity || chosen->entity->IsRemoved()) {
    if (!TraceStickHit(layer, position, direction, ignored, &traced)) return;
    chosen = &traced;
  }
  const SweepHit& hit = *chosen;
  if (!hit.entity || hit.entity->IsRemoved()) return;
  const ProjectileEventHookTable& hooks = ProjectileEvents();
  if (bombDef && hooks.spawnStickyBomb) hooks.spawnStickyBomb(projectile, bombDef, hit, direction);
  // Called even without a "saw_def", with an empty name, so the hook decides for itself. If it
  // returns true it has taken the hit and no stuck copy follows; the bomb above does not end the
  // function.
  if (hooks.spawnSaw && hooks.spawnSaw(projectile, sawDef ? sawDef : "", hit, transform)) return;
  // CanStickToHit limits the stuck copy alone; the bomb and saw hooks have already seen the hit.
  if (!(stuck || sawDef) || !CanStickToHit(hit)) return;
  // The body's physics frame may lag the pose it is shown at: the point keeps its place on the body.
  Vec3 at = hit.position;
  if (hit.body) {
    // Takes the point into the body's physics frame and out through its render pose. For an
    // unrotated body simulated at x 10 and shown at x 9.5, a hit at 11 is 1 in the body's frame
    // and lands at 10.5. A result that is not valid leaves the traced point.
    const btVector3 local = hit.body->motionState.world.invXform(btVector3(at.x, at.y, at.z));
    const Vec3 moved = hit.body->renderPosition + hit.body->renderRotation.Rotate(Vec3(local.x(), local.y(), local.z()));
    if (moved.IsValid()) at = moved;
  }
  const f32 scale = projectile.GetTransform().scale.y;
  SpawnStuckProjectileVisual(layer, def->index, hit.entity, at, direction, scale);
  // The adjusted point is what gets sent, and Write then turns it into the target's frame when the
  // target has a network index.
  if (!ServerSendsEvents(layer)) return;
  BitStream m;
  StuckProjectileMessage::Write(m, def->index, hit.entity, at, direction, scale);
  GNetworkSystem->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, true);
}

// [SECTION] Deploy sounds (183)
void PlayDeploySound(u32 layer, u32 defIndex, const Vec3& position) {
  const EntityDef* def = EventDef(defIndex);
  const char* sound = def && def->scriptTable ? Text(*def->scriptTable, "deploy_sound") : nullptr;
  if (!sound) return;
  // Disabled sound skips only the local cue; the message below still goes out, so a server without
  // sound can have its clients play it.
  if (S().SoundEnabled()) S().StartCue(layer, NameTable::Intern(StringView(sound)), position);
  // The client's handler calls this same function, and this test is what separates presenting the
  // event from sending it.
  if (!ServerSendsEvents(layer)) return;
  BitStream m;
  DeploySoundMessage::Write(m, defIndex, position);
  GNetworkSystem->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, true);
}

namespace DeploySoundMessage {
void Write(BitStream& s, u32 defIndex, const Vec3& position) {
  s.WriteU8(kId);
  s.WriteU16(static_cast<u16>(defIndex));
  s.Write64(ShortVec3::Pack(IsFinite(position) ? position : Vec3()));
}

void OnMessage(BitStream& s) {
  const u32 defIndex = s.ReadU16Value();
  const Vec3 at = ShortVec3::Unpack(s.Read64Value());
  // The def test runs only after a complete read, so a truncated message is dropped here without a
  // warning.
  if (!s.m_allReadOk || !ReceivedDef("Deploy sound", defIndex)) {
    s.readOffset = s.bitsUsed;
    return;
  }
  PlayDeploySound(static_cast<u32>(GameLayer::Dynamic), defIndex, at);
}
}  // namespace DeploySoundMessage

void InstallProjectileEventMessages() {
  GameMessages::SetClientHandler(HitEventMessage::kId, ScenePresentation::OnHitEventMessage);
  GameMessages::SetClientHandler(ImpactEventMessage::kId, ImpactEventMessage::OnMessage);
  GameMessages::SetClientHandler(StuckProjectileMessage::kId, StuckProjectileMessage::OnMessage);
  GameMessages::SetClientHandler(DeploySoundMessage::kId, DeploySoundMessage::OnMessage);
  // The hits these messages present read their definitions' keys at precache, not at the first hit.
  PrecacheKeyReads::Add(&ReadPresentationKeys);
}

// Clears the four handlers whoever set them, and takes back the precache reader added at install.
// An id added to the install must be added to this list too, or its handler stays registered.
void RemoveProjectileEventMessages() {
  for (u8 id : {HitEventMessage::kId, ImpactEventMessage::kId, StuckProjectileMessage::kId, DeploySoundMessage::kId})
    GameMessages::SetClientHandler(id, nullptr);
  PrecacheKeyReads::Remove(&ReadPresentationKeys);
}
