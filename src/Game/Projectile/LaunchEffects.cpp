/*
 * Launches the child of a deploying projectile and draws laser beams on the authority, and carries
 * both to the clients as remote calls. A launch takes two calls in order:
 * EmitLaunchProjectileEffect spawns the child, then SendEmitLaunchProjectileEffect needs that
 * child's network id. A beam needs one, since SendEmitLaserBeamEffect draws locally and sends in
 * the same call. OnLaunch and OnBeam decode the messages, so a field added or moved in a sender
 * must change in its handler too. The handlers reach the dispatcher through static registrations,
 * keyed by the same name constants that the senders hash.
 */
#include "Game/Projectile/LaunchEffects.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/Tracer.h"

namespace launcheffects {
constexpr const char* kLaunchCall = "EmitLaunchProjectileEffect";
constexpr const char* kBeamCall = "EmitLaserBeamEffect";
constexpr u32 kMaxEffectName = 256;

// Gives an empty string, not null, for a missing definition or key, so callers test only the first
// character.
const char* Text(const ScriptTable* def, const char* key) {
  const char* v = nullptr;
  return def && def->GetString(key, v) && v ? v : "";
}
// Walks from the definition's own class up through its parents, so a definition of a derived class
// passes as well. A null definition or one without a class record is false.
bool DefIsA(const EntityDef* def, const ClassDescriptor& cls) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (c == &cls) return true;
  return false;
}
// Null when the world has no services or no send hook, which the senders take as nobody to tell.
GameEntityServices* Sender(EntityWorld* world) {
  GameEntityServices* s = FindGameEntityServices(world);
  return s && s->sendToClients ? s : nullptr;
}

// The child's block: a fresh one whose main blast values are the parent's deploy values.
ProjectileParams ChildParams(const ProjectileParams& p) {
  ProjectileParams c;
  c.damage = p.deploy_damage;
  c.blast_damage = p.deploy_blast_damage;
  c.blast_radius = p.deploy_blast_radius;
  c.blast_impulse = p.deploy_blast_impulse;
  c.blast_type = p.deploy_blast_type;
  c.cumulative_blast_radius = p.deploy_cumulative_blast_radius;
  c.cumulative_blast_depth = p.deploy_cumulative_blast_depth;
  c.blast_shrapnel_count = p.deploy_blast_shrapnel_count;
  c.blast_shrapnel_dist = p.deploy_blast_shrapnel_dist;
  c.blast_shrapnel_dist_coef = p.deploy_blast_shrapnel_dist_coef;
  c.cumulative_blast_initial_reduce_coef = p.deploy_cumulative_blast_initial_reduce_coef;
  c.cumulative_blast_reduce_add_modifier = p.deploy_cumulative_blast_reduce_add_modifier;
  c.blast_origin_offset = p.deploy_blast_origin_offset;
  c.blast_coef_falloff_distance = p.deploy_blast_coef_falloff_distance;
  c.blast_coef_at_max_dist = p.deploy_blast_coef_at_max_dist;
  // One deploy value feeds both the direct and the blast range here, and likewise for the maximum
  // on the next line.
  c.optimal_range = c.blast_optimal_range = p.deploy_optimal_range;
  c.max_range = c.blast_max_range = p.deploy_max_range;
  c.penetration_limit_coef = p.deploy_penetration_limit_coef;
  return c;
}

// Checks everything before the first side effect, so a refused launch makes no sound and leaves no
// effect. The sound and the effect come before the spawn and do not depend on its success.
Projectile* LaunchLocally(Projectile& parent, const Vec3& position, const Vec3& direction, u32 networkId) {
  const ScriptTable* def = parent.Def() ? parent.Def()->scriptTable : nullptr;
  const char* name = Text(def, "projectile_def");
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* child = *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  if (!DefIsA(child, Projectile::s_class) || !position.IsValid() || !direction.IsValid()) return nullptr;
  Transform at = parent.GetTransform();
  at.position = position;
  // A direction too short to normalise (length up to about one millionth) falls back to the
  // parent's forward axis.
  at.rotation = LookAlongDirection(direction.LengthSq() > 1e-12f ? direction.Normalized() : parent.Forward(), 0.99f);
  parent.PlayDefSound(0, "deploy_projectile_launch_sound");
  // The key is spelt so in the definitions.
  if (const char* effect = Text(def, "deploy_projecitle_launch_effect"); *effect && parent.World()) {
    if (EffectEntity* fx = EffectEntity::Create(*parent.World(), parent.m_layerMask, at)) {
      fx->m_requestedEffect = NameTable::Intern(StringView(effect));
      for (u32 i = 0; i < 4; ++i) fx->SetUserParam(i, 1.0f);
      fx->Start(true);
    }
  }
  ShotModifiers shot;
  shot.weaponHandle = parent.weaponHandle;
  Projectile* p = Projectile::SpawnFromLauncher(child, ChildParams(parent.params), shot, &parent,
                                                parent.GetOwnerHandle(), parent.shotTag, at, networkId, 0, 1, 0);
  if (p) {
    // The child goes on from the distance its parent has flown: released after 300 units, it
    // starts at 300 and not at 0.
    p->distanceTravelled = parent.distanceTravelled;
    ++ShotActionTally().shotDeploys;
  }
  return p;
}

void OnLaunch(const RpcCall& call) {
  Projectile* p = AsProjectile(call.target);
  BitStream* in = call.rest;
  if (!p || !in) return;
  // Six floats of 32 bits and 17 bits for the child's index make 209 bits. The size is tested
  // before reading, so a short record is dropped whole.
  if (in->BitsLeftToRead() < 6 * 32 + 17) {
    CORE_LOG(LOG_WARNING, "EmitLaunchProjectileEffect: a short record dropped.");
    return;
  }
  const Vec3 position = in->ReadVec3(), direction = in->ReadVec3();
  const i32 child = in->ReadCompactIndex();
  if (!position.IsValid() || !direction.IsValid()) {
    CORE_LOG(LOG_WARNING, "EmitLaunchProjectileEffect: a non-finite record dropped.");
    return;
  }
  // Clients play the show; the authority's child already flies.
  (void)child;
  if (p->IsReplica()) ++ShotActionTally().deployCalls;
  if (!p->IsReplica()) EmitLaunchProjectileEffect(*p, position, direction, kNoNetworkId);
}

// The call has no target entity: the source's id travels in the payload and is looked up here. A
// source unknown to this client is dropped without a warning.
void OnBeam(const RpcCall& call) {
  BitStream* in = call.rest;
  if (!in) return;
  const i32 id = in->ReadCompactIndex();
  char name[kMaxEffectName];
  // The name has no fixed length, so the 192 bits of the two points can be checked only once it
  // has been read.
  if (!in->ReadCString(name, kMaxEffectName) || in->BitsLeftToRead() < 6 * 32) {
    CORE_LOG(LOG_WARNING, "EmitLaserBeamEffect: a short record dropped.");
    return;
  }
  const Vec3 start = in->ReadVec3(), end = in->ReadVec3();
  // A negative id must go before the cast below, which would turn -1 into 4294967295.
  if (!start.IsValid() || !end.IsValid() || id < 0) {
    CORE_LOG(LOG_WARNING, "EmitLaserBeamEffect: a non-finite record dropped.");
    return;
  }
  EngineEntity* source = EntityList::GetByNetworkId(static_cast<u32>(id));
  if (source && *name) SpawnLaserBeam(source, NameTable::Intern(StringView(name)), start, end);
}
// The cells stand before the registrations that point at them, as statics of one file are
// initialised in the order they are defined.
RpcHandlerCell s_launchCell{&OnLaunch};
RpcHandlerCell s_beamCell{&OnBeam};
GameRpcRegistration s_launchCall(kLaunchCall, RpcSide::ToClient, "NR", "Projectile", &s_launchCell);
GameRpcRegistration s_beamCall(kBeamCall, RpcSide::ToClient, "R", nullptr, &s_beamCell);
}  // namespace launcheffects

Projectile* EmitLaunchProjectileEffect(Projectile& projectile, const Vec3& position, const Vec3& direction,
                                       u32 networkId) {
  // Only the authoritative game logic launches the child; a replica's call changes nothing.
  if (projectile.IsReplica()) return nullptr;
  return launcheffects::LaunchLocally(projectile, position, direction, networkId);
}

void SendEmitLaunchProjectileEffect(Projectile& projectile, const Vec3& position, const Vec3& direction,
                                    u32 childNetworkId) {
  GameEntityServices* s = launcheffects::Sender(projectile.World());
  // Clients find the projectile by its network id, so one without an id cannot be named in a
  // message.
  if (!s || projectile.NetworkId() == kNoNetworkId) return;
  BitStream message;
  message.WriteU8(kEntityRemoteCallMessage);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView(launcheffects::kLaunchCall)));
  message.WriteUInt32(projectile.NetworkId());
  message.WriteVec3(position);
  message.WriteVec3(direction);
  message.WriteCompactIndex(childNetworkId == kNoNetworkId ? -1 : static_cast<i32>(childNetworkId));
  s->sendToClients(s->sendContext, message);
}

// The local beam needs only a resolved source and a name. Sending also needs a network id and a
// send hook, so a source without an id still shows its beam here.
void SendEmitLaserBeamEffect(const Game::EntityReference& source, const char* effect, const Vec3& start,
                             const Vec3& end, EntityWorld* world) {
  EngineEntity* e = Game::ResolveEntityReference(source);
  if (e && effect && *effect) SpawnLaserBeam(e, NameTable::Intern(StringView(effect)), start, end);
  // The caller's world wins; without one the source's own world is used, and with neither nothing
  // is sent.
  GameEntityServices* s = launcheffects::Sender(world ? world : (e ? e->World() : nullptr));
  if (!s || !e || e->NetworkId() == kNoNetworkId) return;
  BitStream message;
  message.WriteU8(kEntityRemoteCallMessage);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView(launcheffects::kBeamCall)));
  message.WriteCompactIndex(static_cast<i32>(e->NetworkId()));
  const char* name = effect ? effect : "";
  message.WriteCString(name, static_cast<u32>(std::strlen(name)));
  message.WriteVec3(start);
  message.WriteVec3(end);
  s->sendToClients(s->sendContext, message);
}

// The entity is created as class Rope whatever class the definition names; the definition supplies
// only its data. The group is set only when the result is a BaseEntity.
EngineEntity* SpawnRopeEntity(const char* name, EntityWorld& world, i32 relationshipGroup, const Vec3& position) {
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = name && *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  const ClassDescriptor* rope = ClassRegistry::FindByName(StringView("Rope"));
  if (!def || !rope) return nullptr;
  Transform t = Transform::Identity();
  t.position = position;
  EngineEntity* e = world.Container().CreateEntity(def, *rope, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
  if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(relationshipGroup);
  return e;
}
