/*
 * Runs a shield entity that hangs on a parent, takes damage in its place, shows its condition
 * through effects and beams, and credits the owning player with progress and score for what it
 * absorbed. The arithmetic sits in free functions that work on plain values; the entity's methods
 * gather the inputs and apply the results. Body building, scoring and the car camera are reached
 * through three shared hook records, whose hooks are tested before use. The non-replica side
 * decides on buff, stripes and death, plays the result locally and then tells the clients. Spawn
 * reads the definition, SetShapeScale builds the collision shape, and Think keeps flags, effect
 * parameters and beams current.
 */
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/ModuleEffects.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Skills/SpellCast.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Network/NetworkSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"

DURN_RTTI_CLASS_RECYCLED(ProjectileShield, BaseEntity, "ProjectileShield");

// Checked cast: null for a null entity or one of another class, so callers can pass the result of
// a handle lookup directly and test once.
ProjectileShield* AsProjectileShield(EngineEntity* entity) {
  return entity && entity->IsA(ProjectileShield::s_class) ? static_cast<ProjectileShield*>(entity) : nullptr;
}

// One record for the whole process, created on first use. While its `build` hook is unset,
// SetShapeScale still updates type and radius but makes no body.
ProjectileShieldPhysics& GetProjectileShieldPhysics() {
  static ProjectileShieldPhysics physics;
  return physics;
}

// The scoring hooks, shared by all shields. OnDamaged tests each hook before calling it, so a
// process without scoring can leave them unset.
ProjectileShieldRules& GetProjectileShieldRules() {
  static ProjectileShieldRules rules;
  return rules;
}

// The comparison is case-sensitive. Null or unknown text falls back to SPHERE with `*known` false,
// so the caller can log the bad definition and still have a usable type. `known` is written
// unconditionally and must not be null.
ShieldShapeType ParseShieldShapeType(const char* text, bool* known) {
  *known = true;
  if (text && std::strcmp(text, "sphere") == 0) return ShieldShapeType::SPHERE;
  if (text && std::strcmp(text, "box") == 0) return ShieldShapeType::BOX;
  if (text && std::strcmp(text, "model") == 0) return ShieldShapeType::MODEL;
  *known = false;
  return ShieldShapeType::SPHERE;
}

// `*out` is written on both paths: the incoming scale when it is finite and in (0,
// kShieldMaxScale], otherwise the current one. The finite test comes first because NaN would pass
// both range comparisons as false and be accepted.
bool AcceptShieldScale(f32 current, f32 incoming, f32* out) {
  if (!std::isfinite(incoming) || incoming <= 0.0f || incoming > kShieldMaxScale) {
    *out = current;
    return false;
  }
  *out = incoming;
  return true;
}

// Turns absorbed damage into whole stripe steps and leaves the remainder in the accumulator for
// the next hit. With a step S, 0.8 S stored and 1.5 S arriving make 2.3 S: two steps are returned
// and 0.3 S stays.
u32 AccumulateShieldStripes(f32& accumulator, f32 amount) {
  if (!std::isfinite(amount) || amount <= 0.0f) return 0;
  accumulator += amount;
  // A total of exactly one step is not paid yet; it stays stored until the next positive amount
  // takes it over the threshold.
  if (accumulator <= kShieldStripeStep) return 0;
  const u32 steps = static_cast<u32>(accumulator / kShieldStripeStep);
  accumulator = std::fmod(accumulator, kShieldStripeStep);
  return steps;
}

namespace {
// Running remainders by player slot. They live outside the shield entity, so a player's partial
// step carries over from one shield to the next until ResetShieldStripes clears it.
f32 s_playerStripes[32] = {};
}  // namespace

// Null for a slot outside 0..31; OnDamaged then skips the stripe part.
f32* ShieldStripesOf(i32 player) { return player >= 0 && player < 32 ? &s_playerStripes[player] : nullptr; }

void ResetShieldStripes() {
  for (f32& s : s_playerStripes) s = 0.0f;
}

// Pays `reward` for each full `value` of damage that this hit completes, and adds the hit to the
// running total. With 250 absorbed, value 100 and a hit of 70, the rest is 50, 120 / 100 gives one
// unit, so one reward is returned and the total becomes 320.
i32 ShieldAbsorptionPoints(f32& absorbed, f32 amount, f32 value, i32 reward) {
  if (!std::isfinite(amount) || amount <= 0.0f) return 0;
  // The floor of 0.01 keeps a zero or negative value from reaching fmod and the division as a
  // divisor.
  const f32 v = value >= 0.01f ? value : 0.01f;
  // The rest has to be taken before `absorbed` grows; taken afterwards, the same damage would be
  // counted twice.
  const f32 rest = std::fmod(absorbed, v);
  absorbed += amount;
  return static_cast<i32>((rest + amount) / v) * reward;
}

// Gives a push away from the shield centre whose length is radius / distance: 1 at the edge, 2 at
// half the radius. `push` is written only when the result is true.
bool ShieldPushVector(const Vec3& shield, const Vec3& characterCentre, f32 radius, Vec3* push) {
  if (radius == 0.0f) return false;
  const Vec3 v = characterCentre - shield;
  const f32 lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
  f32 d = std::sqrt(lengthSq);
  // A character standing at the centre has no direction, so the unit vector becomes zero instead
  // of dividing by zero. The function still returns true, with a zero push.
  const Vec3 u = lengthSq <= 1e-12f ? Vec3(0.0f, 0.0f, 0.0f) : Vec3(v.x / d, v.y / d, v.z / d);
  // The lower bound on the distance caps the push at radius / 0.1, for example 40 for a radius of
  // 4. The unit vector above already used the true length.
  d = d > 0.1f ? d : 0.1f;
  if (d > radius) return false;
  const f32 k = radius / d;
  *push = Vec3(u.x * k, u.y * k, u.z * k);
  return true;
}

// A linear ramp from 0.5 at zoom 1 to 1 at zoom 2.8, held constant outside; the slope is 0.5 /
// 1.8. Zoom 1.9 gives 0.9 × 0.2777778 + 0.5 = 0.75.
f32 ShieldZoomViewTarget(f32 zoom) {
  if (zoom <= 1.0f) return 0.5f;
  if (zoom >= 2.8f) return 1.0f;
  return (zoom - 1.0f) * 0.2777778f + 0.5f;
}

// Linear in the camera offset: 2.5 gives 0, -0.75 gives 0.25 and -4 gives 0.5. The result is not
// clamped here, so offsets above 2.5 turn negative; ShieldOwnViewFactor raises those to at least 0
// with its final maximum.
f32 ShieldBackOffsetFactor(f32 backOffset) { return (backOffset - 2.5f) * 0.5f / (-4.0f - 2.5f); }

// Decides whether a shield takes the queried sphere. The order matters: the own shield is refused
// before anything else, and a damage-dealing shield accepts without the direction and distance
// tests.
bool ShieldPoolTakes(const ShieldPoolQuery& query, const ShieldPoolCandidate& shield) {
  if (shield.ownShield) return false;
  if (shield.dealsDamage) return true;
  const Vec3 off = query.centre - shield.centre;
  const f32 dot = off.x * query.direction.x + off.y * query.direction.y + off.z * query.direction.z;
  // A positive product means the sphere is heading away from the shield centre, so it is let out.
  // A sphere exactly at the centre gives 0 and goes on to the distance test.
  if (dot > 0.0f) return false;
  const f32 d = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
  // Refuses a sphere that lies wholly inside the shield. With an effective radius of 4 and a query
  // radius of 0.5 the limit is 3.5: a centre 3 away is refused, one 3.6 away is taken.
  return d >= shield.effectiveRadius - query.radius;
}

// Combines two reasons for a high factor and returns the larger: the camera's offset or zoom, and
// how directly it looks against `axis`.
f32 ShieldOwnViewFactor(f32 backOffset, const ShieldCameraView& view, const Vec3& axis) {
  f32 f = ShieldBackOffsetFactor(backOffset);
  if (view.hasZoom) {
    const f32 t = ShieldZoomViewTarget(view.zoom);
    // During a blend the factor moves from the offset value towards the zoom target; once fully
    // zoomed the target replaces it. With f 0.2, target 1 and blend 0.5 the result is 0.6.
    if (view.blending)
      f = f + (t - f) * std::clamp(view.zoomBlend, 0.0f, 1.0f);
    else if (view.inZoom)
      f = t;
  }
  const Vec3& d = view.direction;
  const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  f32 c = 0.0f;
  // The view direction need not be normalised, as the product is divided by its length. A
  // direction shorter than 1e-6 leaves this part at 0. Looking straight against the axis gives 1;
  // looking along it is clamped to 0.
  if (length >= 1e-6f) c = std::clamp(-(d.x * axis.x + d.y * axis.y + d.z * axis.z) / length, 0.0f, 1.0f);
  return std::max(c, f);
}

// Holds the camera hook that GetOwnViewFactor asks for the current view. With no hook set, or when
// the hook returns false, that factor is 0.
ProjectileShieldView& GetProjectileShieldView() {
  static ProjectileShieldView view;
  return view;
}

namespace {
constexpr i32 kWorkSoundChannel = 4;
constexpr i32 kBuffSoundChannel = 51;
constexpr f32 kNoSceneShieldValue = 0.5f;  // the level's effect settings hold none yet
constexpr f32 kDamageBeamViewRangeSq = 40000.0f;  // 200 m
constexpr u32 kBlastRumbleEvent = 5;
constexpr f32 kBlastRumbleStrength = 0.2f;

const ScriptTable* ShieldDef(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }
// Interned name of a definition string, or 0 when the table, the key or the text is missing or
// empty. Users of the stored names test for 0 before making an effect or playing a sound.
u32 DefName(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->IsTable() && t->GetString(key, v) && v && *v ? NameTable::Intern(StringView(v)) : 0u;
}
bool Gone(const EngineEntity& e) { return (e.m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }
// The slot comes from a gameplay hook; -1 stands for no local player, so callers check the sign
// before using it as an index or a shift count.
i32 LocalSlot() {
  const GameplayHooks& g = Gameplay();
  return g.localPlayerSlot ? g.localPlayerSlot() : -1;
}
EngineEntity* LocalPlayerEntity() {
  const i32 slot = LocalSlot();
  return slot >= 0 && slot < 32 ? PlayerControl::GetPlayerEntity(static_cast<u32>(slot)) : nullptr;
}
// The local player's relationship group (1 without a local player).
i32 LocalGroup() {
  const EngineEntity* player = LocalPlayerEntity();
  return player && player->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(player)->RelationshipGroup() : 1;
}
// A bone the model does not have falls back to bone 0, so the beam still gets a start point.
i32 BoneOf(const EngineEntity& e, const char* name) {
  const i32 bone = e.GetBoneIndex(NameTable::Intern(StringView(name)));
  return bone < 0 ? 0 : bone;
}
// Beams are held by handle because a beam can go away before the shield does. The lookup also
// checks the class, and callers treat null as an empty slot.
BeamEffectEntity* LiveBeam(EntityHandle h) {
  return static_cast<BeamEffectEntity*>(EntityIdTable::GetAs(h, BeamEffectEntity::s_class));
}
// A named call to every client: id 164, the hash, the shield's network id, then `args`.
template <class Args>
void SendShieldCall(const ProjectileShield& shield, const char* name, Args&& args) {
  // Without a network id the clients could not tell which shield is meant, and only a sending
  // server may issue the call. In either case nothing is sent, so the Send methods can run without
  // a network.
  if (shield.NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView(name)));
  message.WriteUInt32(shield.NetworkId());
  // The payload follows the fixed header of message id, name hash and network id; the receiver has
  // to read it in the same order.
  args(message);
  NamedCallSend::ToClients(message, kNetNoClient, true);
}
}  // namespace

// Without a relationship table nothing counts as hostile. The result selects the hostile look in
// the work and death effects.
bool HostileToLocalPlayer(const BaseEntity& entity) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->AreGroupsEnemies(entity.RelationshipGroup(), LocalGroup());
}

namespace {
// The shield's collision object through the game's body maker: a static sphere or box at the shield
// with the definition's material, replacing the body it had; it answers traces and pushes nothing. The model type waits for the models'
// collision meshes (nothing is built for it yet).
bool BuildShieldBody(ProjectileShield& shield, ShieldShapeType type, f32 radius, const Vec3& halfExt) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const ScriptTable* def = ShieldDef(shield);
  // Returns before touching the existing body when there is no maker, the type is MODEL or a
  // sphere has no positive radius. Written as a negated comparison, the radius test also rejects
  // NaN.
  if (!maker || type == ShieldShapeType::MODEL || (type == ShieldShapeType::SPHERE && !(radius > 0.0f))) return false;
  ShapeDesc shape;
  shape.m_rotation = Quat::Identity();
  shape.m_kind = type == ShieldShapeType::SPHERE ? kShapeSphere : kShapeBox;
  shape.m_radius = radius;
  shape.m_halfExtents = halfExt;
  shape.m_material = Physics::DefaultMaterial();
  const char* material = nullptr;
  // A material name that cannot be resolved is logged, and the shape keeps the default material,
  // so a definition mistake does not leave the shield without a body.
  if (def && def->IsTable() && def->GetString("material", material) && material) {
    const GameMaterialTable* table = Physics::GameMaterials();
    const i32 index = table ? table->FindMaterial(NameTable::Intern(StringView(material))) : -1;
    const Material* found = index >= 0 ? table->PhysicsMaterialOf(index) : nullptr;
    if (found) {
      shape.m_material = found;
    } else {
      const StringView name = shield.Def()->Name();
      CORE_LOG(LOG_ERROR, "%.*s: Specified invalid 'material = %s'!", static_cast<int>(name.len), name.ptr, material);
    }
  }
  const Transform& t = shield.GetTransform();
  // Shots meet the shield through their sweeps; bodies pass it: a dome spawned round its own car would
  // otherwise throw the car out of the solid sphere (through the ground).
  RigidObject* body = maker->MakeShapeBody(&shape, 1, Pose{t.position, t.rotation}, Vec3::One(),
                                           PhysicsBodyMaker::kMakerCollisionGroup, kBodyTouchOnly);
  if (!body) return false;
  RigidObjectComponent* c = shield.GetRigidObject();
  // The old body is destroyed only after the new one exists; a failed build therefore leaves the
  // shield with its previous collision.
  if (c->mainBody) maker->DestroyBody(c->mainBody);
  // The owner pointer leads from a body that was hit back to this entity, and the flag marks the
  // body as a shield for collision code.
  body->owner = &shield;
  body->secondaryFlags |= kShieldCollisionFlag;
  c->mainBody = body;
  return true;
}
}  // namespace

void InstallProjectileShieldBodies() {
  // Fills the hook only while it is empty, so repeated calls are harmless and a builder set
  // earlier stays in place.
  if (!GetProjectileShieldPhysics().build) GetProjectileShieldPhysics().build = &BuildShieldBody;
}

// Non-zero only for an entity that belongs to the local player; shields of others get 0. The
// entity's local -Z axis, turned into the world, is what the camera direction is compared with.
f32 ProjectileShield::GetOwnViewFactor(const EngineEntity* entity) {
  const ProjectileShieldView& v = GetProjectileShieldView();
  ShieldCameraView view;
  const i32 slot = LocalSlot();
  if (!entity || slot < 0 || GetEntityPlayerIndex(entity) != slot || !v.carCamera || !v.carCamera(&view)) return 0.0f;
  const Vec3 axis = entity->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // The camera's console variable belongs to the view layer above; it is found by name (its default
  // without it).
  static CVar* backOffset = nullptr;
  // The lookup result is cached in a static, but a failed lookup is tried again on the next call,
  // so the variable may be registered later.
  if (!backOffset) backOffset = CVar::Find(StringView("cam_carUserBackOffset"));
  return ShieldOwnViewFactor(backOffset ? backOffset->Float() : 2.5f, view, axis);
}

ProjectileShield::ProjectileShield() {
  SetClass(&s_class);
  // FreeBeamSlot looks these handles up, so they must start as the empty handle for the slots to
  // count as free.
  for (EntityHandle& h : hitBeams) h = kNoEntityHandle;
}

// Base spawning comes first because the health component, world and transform used below belong to
// the spawned entity. The collision shape is not built here; that happens in SetShapeScale.
void ProjectileShield::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (HealthComponent* health = HealthComponentType::GetOrAdd(this))
    health->damagedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity*, const DamageInfo& request,
                                              f32 damage) {
      if (ProjectileShield* shield = AsProjectileShield(listener)) shield->OnDamaged(request, damage);
    });
  if (HealthComponent* health = HealthComponentType::Get(this))
    health->diedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
      // Its health ran out: the death effect (here and, by notification 0, on the clients), then it goes.
      ProjectileShield* shield = AsProjectileShield(listener);
      if (shield && !shield->IsReplica()) {
        shield->PlayDeathEffect();
        shield->Remove();
      }
    });
  // Spawned into the world already: the flag alone would leave the world's think pass without it.
  SetThinkEnabled(true);
  f32 invulnerability = 0.0f;
  if (defTable) {
    defTable->GetBool("gives_scores", m_givesScores);
    defTable->GetBool("ignore_stripes", m_ignoreStripes);
    defTable->GetBool("is_deals_damage", m_dealsDamage);
    defTable->GetBool("need_stealth_hidden", m_stealthHidden);
    defTable->GetBool("has_pushback", m_hasPushback);
    defTable->GetFloat("shield_invulnerability_duration", invulnerability);
  }
  // A negative, infinite or NaN duration becomes 0. An infinite one would otherwise keep the
  // shield undamageable for its whole life.
  if (!std::isfinite(invulnerability) || invulnerability < 0.0f) invulnerability = 0.0f;
  m_invulnerableUntil = g_FrameTimer.gameTime + invulnerability;
  // The presentation: the work effect and sound, and the beam and sound names.
  if (World())
    if (EffectEntity* fx = EffectEntity::Spawn(DefName(defTable, "work_effect"), *World(), m_layerMask, false, this, 0))
      workEffect = fx->Handle();
  m_linkBeamEffect = DefName(defTable, "link_beam_effect");
  m_hitBeamEffect = DefName(defTable, "hits_beam_effect");
  m_damageBeamEffect = DefName(defTable, "damage_beam_effect");
  m_damagedPartEffect = DefName(defTable, "damaged_part_effect");
  m_blastSound = DefName(defTable, "blast_sound");
  m_damageRumbleSound = DefName(defTable, "damage_rumble_sound");
  PlayDefSound(kWorkSoundChannel, "work_sound");
  // The shield stands at its offset from the attachment point.
  if (defTable) defTable->GetVec3("cmass_offset", m_cmassOffset);
  if (!std::isfinite(m_cmassOffset.x) || !std::isfinite(m_cmassOffset.y) || !std::isfinite(m_cmassOffset.z))
    m_cmassOffset = Vec3();
  Transform local = Transform::Identity();
  local.position = m_cmassOffset;
  SetLocalTransform(local);
}

// Makes a beam between a bone of `from` and a point in the frame of `to`. Returns the empty handle
// when the effect name is 0, there is no world or the beam cannot be made, so the result can be
// stored directly in a slot.
EntityHandle ProjectileShield::MakeBeam(u32 effect, EngineEntity& from, i32 fromBone, EngineEntity& to,
                                        const Vec3& endOffset) {
  if (!effect || !World()) return kNoEntityHandle;
  BeamEffectEntity* beam = BeamEffectEntity::Between(effect, *World(), m_layerMask, Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 1), 0);
  if (!beam) return kNoEntityHandle;
  beam->m_startEntity = from.Handle();
  beam->m_startBone = fromBone;
  beam->m_startOffset = Vec4(0, 0, 0, 1);
  beam->m_endEntity = to.Handle();
  beam->m_endBone = 0;
  beam->m_endOffset = Vec4(endOffset.x, endOffset.y, endOffset.z, 1.0f);
  // An end time this far away keeps the beam from expiring by time; Remove takes down the beams
  // still held by this shield.
  beam->m_endTime = 1.0e300;
  // The endpoints are pushed after both entities and offsets are set, so the beam does not start
  // out at the origin it was created with.
  beam->PushEndpoints();
  if (!IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::ShieldBeams);
  return beam->Handle();
}

void ProjectileShield::UpdateBeams() {
  for (EntityHandle& h : hitBeams)
    if (BeamEffectEntity* beam = LiveBeam(h)) beam->UpdateEndpoints();
  if (BeamEffectEntity* beam = LiveBeam(linkBeam)) beam->UpdateEndpoints();
}

// Beams are entities of their own and would outlive the shield, so they go first. Clearing the
// handles makes a repeated call find nothing left to remove; the base removal comes last.
void ProjectileShield::Remove() {
  for (EntityHandle& h : hitBeams) {
    if (BeamEffectEntity* beam = LiveBeam(h)) beam->Remove();
    h = kNoEntityHandle;
  }
  if (BeamEffectEntity* beam = LiveBeam(linkBeam)) beam->Remove();
  linkBeam = kNoEntityHandle;
  StopChannelSounds(kWorkSoundChannel);
  BaseEntity::Remove();
}

void ProjectileShield::OnEntityNotification(u32 number, BitStream&) {
  if (number == 0) {
    PlayDeathEffect();
    return;
  }
  const StringView name = Def() ? Def()->Name() : StringView("?");
  CORE_LOG(LOG_ERROR, "Unknown entity notification %d for '%.*s'.", static_cast<int>(number), int(name.len), name.ptr);
}

// Runs on both sides. The non-replica side also sends notification 0, which brings the clients
// back into this method; the replica test at the end stops them from sending it on.
void ProjectileShield::PlayDeathEffect() {
  const u32 effect = DefName(ShieldDef(*this), "death_effect");
  if (effect && World()) {
    const Transform t = GetTransform();
    EffectEntity::SpawnWithParams(effect, *World(), m_layerMask, Matrix4::Compose(t.scale, t.rotation, t.position),
                                  Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1), 0.0f, GetOwnViewFactor(this),
                                  HostileToLocalPlayer(*this) ? 1.0f : 0.0f, kNoSceneShieldValue, 0);
  }
  if (!IsReplica()) SendNotification(0);
}

void ProjectileShield::OnDamageBuff() {
  ++buffGrants;
  if (!IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::ShieldBuffs);
  // The owning player's car keeps the buff in the shield record of its module.
  const i32 slot = GetEntityPlayerIndex(this);
  Car* car = slot >= 0 && slot < 32 ? AsCar(PlayerControl::GetPlayerEntity(static_cast<u32>(slot))) : nullptr;
  if (car) {
    ShieldSkill* owner = nullptr;
    // Two passes over the car's parts: the skill whose record names this very shield wins, and
    // only if there is none is the first skill with a shield definition taken. The buff end is
    // restarted from now, so a second grant does not add up.
    for (u32 i = 0; i < car->PartCount() && !owner; ++i)
      if (ShieldSkill* s = AsShieldSkill(car->PartAt(i)); s && s->shield.shield == Handle()) owner = s;
    for (u32 i = 0; i < car->PartCount() && !owner; ++i)
      if (ShieldSkill* s = AsShieldSkill(car->PartAt(i)); s && s->shield.shieldDef) owner = s;
    if (owner) owner->shield.buffEnd = g_FrameTimer.gameTime + owner->shield.buffDuration;
  }
  const u32 sound = DefName(ShieldDef(*this), "shield_buff_activation_sound");
  PlaySpellSound(*this, sound, kBuffSoundChannel, HeardAsLocalPlayer(this));
}

void ProjectileShield::OnDamageBeam(EngineEntity* harmed) {
  if (Gone(*this) || !m_damageBeamEffect || !harmed || Gone(*harmed) || !World()) return;
  // Nobody within 200 m sees the beam: none is made.
  Scene* scene = GetScene();
  // The distance is compared squared, 200 × 200 = 40000.
  if (!scene || !(scene->GetMinDistanceSqToActiveViews(GetTransform().position) < kDamageBeamViewRangeSq)) return;
  // Damage beams share the slots with the hit beams of OnProjectileHit. When all are in use, both
  // the beam and the part effect are skipped.
  const i32 slot = FreeBeamSlot();
  if (slot < 0) return;
  const Vec3 centre = (harmed->m_localBoundsMin + harmed->m_localBoundsMax) * 0.5f;
  hitBeams[slot] = MakeBeam(m_damageBeamEffect, *this, 0, *harmed, centre);
  if (!m_damagedPartEffect) return;
  if (EffectEntity* fx = EffectEntity::Spawn(m_damagedPartEffect, *World(), m_layerMask, true, harmed, 0)) {
    const Transform own = harmed->GetLocalTransform();
    Transform local = own;
    local.position = centre;
    fx->SetLocalTransform(local);
    // The effect gets a tenth of the half size of the part's bounds per axis: a part 2 wide has a
    // half size of 1 and passes 0.1.
    const Vec3 half = (harmed->m_localBoundsMax - harmed->m_localBoundsMin) * 0.5f;
    fx->SetUserParam(0, half.x * 0.1f);
    fx->SetUserParam(1, half.y * 0.1f);
    fx->SetUserParam(2, half.z * 0.1f);
  }
}

// The sound plays for whoever runs this; the rumble only for the local player whose bit is set in
// the mask. Slot 3, for example, needs bit value 8.
void ProjectileShield::OnBlastImpact(u32 playerMask) {
  if (Gone(*this)) return;
  SoundSystem* sounds = SoundSystem::Get();
  const Vec3 at = GetTransform().position;
  if (m_blastSound && sounds && sounds->Enabled()) {
    CuePlayParams params;
    params.volume = 1.0f;
    params.position = at;
    sounds->InitInstance(m_blastSound, params);
  }
  const i32 slot = LocalSlot();
  EngineEntity* player = LocalPlayerEntity();
  // The slot range is checked before the shift, since shifting by a negative count or by 32 is
  // undefined.
  if (!m_damageRumbleSound || slot < 0 || slot >= 32 || !(playerMask & (1u << slot)) || !player || Gone(*player)) return;
  if (RumbleSystem* rumble = RumbleSystem::Get()) {
    rumble->PostEvent(kBlastRumbleEvent, kBlastRumbleStrength);
    RumbleSystem::Request request;
    request.strength = kBlastRumbleStrength;
    request.position = at;
    request.entity = player->Handle();
    rumble->PostFeedback(3, request);
  }
}

// Like the two Send methods below, it applies the effect locally first and then calls the clients,
// so the side that decides sees it too.
void ProjectileShield::SendActivateShieldDamageBuff() {
  OnDamageBuff();
  SendShieldCall(*this, "ActivateShieldDamageBuff", [](BitStream&) {});
}

void ProjectileShield::SendEmitDamageBeamEffect(EngineEntity* harmed) {
  OnDamageBeam(harmed);
  // An entity without a network id cannot be named to the clients and is sent as -1.
  const i32 id = harmed && harmed->NetworkId() != kNoNetworkId ? static_cast<i32>(harmed->NetworkId()) : -1;
  SendShieldCall(*this, "EmitDamageBeamEffect", [id](BitStream& m) { m.WriteCompactIndex(id); });
}

void ProjectileShield::SendEmitShieldBlastImpactEffect(u32 playerMask) {
  OnBlastImpact(playerMask);
  SendShieldCall(*this, "EmitShieldBlastImpactEffect", [playerMask](BitStream& m) { m.WriteUInt32(playerMask); });
}

// Collects the base class's assets first, then the effects named in the definition. An effect key
// newly read by Spawn or PlayDeathEffect belongs in this list as well.
void ProjectileShield::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class)) base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  for (const char* key : {"damage_beam_effect", "damaged_part_effect", "death_effect", "hits_beam_effect",
                          "link_beam_effect", "work_effect"}) {
    const char* v = nullptr;
    if (t->GetString(key, v) && v && *v) set.AddEffect(NameTable::Intern(StringView(v)));
  }
}

bool ProjectileShield::IsInvulnerable() const { return g_FrameTimer.gameTime < m_invulnerableUntil; }

void ProjectileShield::Think() {
  if (!IsReplica()) {
    // Invulnerability works by taking away the damageable bit. It is set again on the first think
    // after the time runs out, so the change follows the think rate.
    if (IsInvulnerable())
      m_setupFlags = static_cast<u8>(m_setupFlags & ~kEntityDamageable);
    else
      m_setupFlags = static_cast<u8>(m_setupFlags | kEntityDamageable);
  }
  if (EffectEntity* fx = EffectEntity::FromHandle(workEffect)) {
    const f32 max = HealthComponent::GetMaxHealth(this);
    // The health fraction is sent only for a positive maximum, which avoids dividing by zero;
    // otherwise the effect keeps its last value.
    if (max > 0.0f) fx->SetUserParam(0, HealthComponent::GetHealth(this) / max);
    fx->SetUserParam(1, GetOwnViewFactor(this));
    fx->SetUserParam(2, HostileToLocalPlayer(*this) ? 1.0f : 0.0f);
    fx->SetUserParam(3, kNoSceneShieldValue);
  }
  // The link beam from the emitter's bone to the attachment point is tried once.
  EngineEntity* parent = Parent();
  if (m_linkBeamEffect && parent && parent->IsA(BaseEntity::s_class) && !LiveBeam(linkBeam)) {
    // The end offset is the negated `cmass_offset`: the shield was moved by that offset, so going
    // back by it reaches the attachment point.
    linkBeam = MakeBeam(m_linkBeamEffect, *parent, BoneOf(*parent, "shield_emitter_fx"), *this, -m_cmassOffset);
    // Clearing the name is what limits this to one attempt, even when no beam came out of it.
    m_linkBeamEffect = 0;
  }
  UpdateBeams();
}

// The component is added after the base set-up and removed before the base release, so it is
// registered only while the physics state exists.
void ProjectileShield::InitPhysics() {
  BaseEntity::InitPhysics();
  EntityPhysicsPrePostUpdateComponent::Add(this);
}

void ProjectileShield::ReleasePhysics() {
  EntityPhysicsPrePostUpdateComponent::Remove(this);
  BaseEntity::ReleasePhysics();
}

// A character is pushed only if it is alive, shares a layer with both the owner and the shield, is
// an enemy of the owner and is not excluded from targeting. The class test precedes the
// relationship lookup.
bool ProjectileShield::PushesCharacter(const EngineEntity& owner, const EngineEntity& c) const {
  if (c.IsRemoved() || (c.m_stateFlags & ENTITY_DEAD)) return false;
  if (!(c.m_layerMask & owner.m_layerMask) || !(c.m_layerMask & m_layerMask)) return false;
  if (!owner.IsA(BaseEntity::s_class) || !c.IsA(BaseEntity::s_class)) return false;
  if (GetEntitiesRelationship(&owner, &c) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return false;
  return !(c.m_stateFlags & kEntityStateNotTargetable) && !(c.m_cinematicFlags & kEntityExcludedFromEnemyMemory);
}

// Pushes every eligible character within the effective radius and returns how many. It needs the
// owning player's entity, because enmity is judged from the owner; without one nobody is pushed.
u32 ProjectileShield::PushBackCharacters() {
  const f32 radius = EffectiveRadius();
  if (!m_hasPushback || radius == 0.0f) return 0;
  const i32 slot = GetEntityPlayerIndex(this);
  EngineEntity* owner = slot >= 0 && slot < 32 ? PlayerControl::GetPlayerEntity(static_cast<u32>(slot)) : nullptr;
  const DvCharacterUpdateSystem* characters = DvCharacterUpdateSystem::Of(World());
  if (!owner || !characters) return 0;
  u32 pushed = 0;
  for (u32 h : characters->Handles()) {
    DvCharacter* c = AsCharacter(EntityIdTable::Get(h));
    if (!c || !PushesCharacter(*owner, *c)) continue;
    // The character's world centre: its local box centre through its transform.
    const Vec3 centre = c->GetTransform().TransformPoint((c->LocalBoundsMin() + c->LocalBoundsMax()) * 0.5f);
    Vec3 push;
    if (!ShieldPushVector(GetTransform().position, centre, radius, &push)) continue;
    c->Push(push);
    ++pushed;
  }
  return pushed;
}

// Takes a new scale, reads the shape from the definition again and rebuilds the body. An unchanged
// scale returns at once, so snapshots that repeat it cost no rebuild. A refused scale leaves shape
// and body as they were.
void ProjectileShield::SetShapeScale(f32 scale) {
  if (scale == m_shapeScale) return;
  const EntityDef* def = Def();
  const ScriptTable* table = def ? def->scriptTable : nullptr;
  if (!table) return;
  f32 accepted = m_shapeScale;
  if (!AcceptShieldScale(m_shapeScale, scale, &accepted)) {
    const StringView name = def->Name();
    CORE_LOG(LOG_ERROR, "%.*s: shield scale %f refused", static_cast<int>(name.len), name.ptr, scale);
    return;
  }
  m_shapeScale = accepted;
  const char* typeName = nullptr;
  table->GetString("shield_type", typeName);
  bool known = false;
  m_type = ParseShieldShapeType(typeName, &known);
  if (!known) {
    const StringView name = def->Name();
    CORE_LOG(LOG_ERROR, "%.*s: unknown ProjectileShield type!", static_cast<int>(name.len), name.ptr);
  }
  m_radius = 0.0f;
  if (m_type == ShieldShapeType::SPHERE) {
    // `m_radius` stays unscaled and the scale is applied when the body is built: radius 4 at scale
    // 1.5 makes a sphere of 6. A negative or non-finite radius becomes 0, for which
    // BuildShieldBody makes nothing.
    m_radius = 4.0f;
    table->GetFloat("radius", m_radius);
    if (!std::isfinite(m_radius) || m_radius < 0.0f) m_radius = 0.0f;
  } else if (m_type == ShieldShapeType::BOX) {
    table->GetVec3("half_ext", m_halfExt);
  }
  if (GetProjectileShieldPhysics().build)
    GetProjectileShieldPhysics().build(*this, m_type, m_radius * m_shapeScale, m_halfExt);
}

// True at most once per shield, and only for a hit during the invulnerable time on the non-replica
// side. The flag is set before returning, so further hits in that window grant nothing.
bool ProjectileShield::TryGrantDamageBuff() {
  if (IsReplica() || m_buffSent || !IsInvulnerable()) return false;
  m_buffSent = true;
  return true;
}

// A slot is free when its handle no longer finds an entity, so slots of vanished beams are reused
// without being cleared.
i32 ProjectileShield::FreeBeamSlot() const {
  for (u32 i = 0; i < kShieldHitBeamSlots; ++i)
    if (!EntityIdTable::Get(hitBeams[i])) return static_cast<i32>(i);
  return -1;
}

// Returns the beam slot chosen for the hit, or -1 when the shield is gone or all slots are in use.
// The buff is granted before the slot search, so full slots do not cost the player the buff.
i32 ProjectileShield::OnProjectileHit(const Vec3& hitPosition) {
  if ((m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0) return -1;
  if (TryGrantDamageBuff()) SendActivateShieldDamageBuff();
  const i32 slot = FreeBeamSlot();
  EngineEntity* parent = Parent();
  if (slot < 0 || !m_hitBeamEffect || !parent || !parent->IsA(BaseEntity::s_class)) return slot;
  // The beam ends at the hit point as it sits in the shield's frame.
  const Vec3 local = GetTransform().InverseTransformPoint(hitPosition);
  hitBeams[slot] = MakeBeam(m_hitBeamEffect, *parent, BoneOf(*parent, "beam_start"), *this, local);
  return slot;
}

// Pays for one hit in two independent ways: stripe progress, which `ignore_stripes` turns off, and
// score, which needs `gives_scores`. A shield without a player earns neither.
void ProjectileShield::OnDamaged(const DamageInfo& damage, f32 amount) {
  // Each hit the dome takes is one that did not reach what it covers.
  if (!IsReplica() && amount > 0.0f) ModuleEffects::Count(ModuleEffects::Effect::ShotsStopped);
  const i32 player = GetEntityPlayerIndex(this);
  if (player < 0) return;
  const ProjectileShieldRules& rules = GetProjectileShieldRules();
  f32* stripes = ShieldStripesOf(player);
  if (!m_ignoreStripes && !IsReplica() && stripes) {
    const u32 steps = AccumulateShieldStripes(*stripes, amount);
    progressReported += steps;
    if (steps > 0 && rules.reportProgress) rules.reportProgress(player, kShieldProgressEvent, steps);
  }
  if (!m_givesScores || !rules.reward || !rules.absorbedOf || !rules.addScore) return;
  const i32 reward = rules.reward();
  if (reward <= 0) return;
  const RelationshipTable* table = RelationshipTable::Get();
  EngineEntity* origin = DamageAttacker(damage);
  // Without an attacker the inflictor stands in; if neither is a BaseEntity, group 0 is used.
  // Score is paid only when that group is an enemy of the shield's, so friendly fire earns
  // nothing.
  if (!origin) origin = damage.inflictor;
  const BaseEntity* source = origin && origin->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(origin) : nullptr;
  const i32 group = source ? source->RelationshipGroup() : 0;
  if (!table || !table->AreGroupsEnemies(group, RelationshipGroup())) return;
  f32* absorbed = rules.absorbedOf(player);
  if (!absorbed) return;
  const f32 value = rules.absorptionValue ? rules.absorptionValue() : 100.0f;
  // The total behind `absorbed` is the player's, not the shield's, so partial units carry over
  // between hits. A hit that completes no unit still raises the total.
  const i32 points = ShieldAbsorptionPoints(*absorbed, amount, value, reward);
  if (points > 0) rules.addScore(player, points, kShieldScoreKind);
}

// The order of the fields is the format: base state, scale, player, health. ReadNetState must take
// them in the same order and widths.
void ProjectileShield::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  stream.WriteFloat(m_shapeScale);
  const i32 player = GetEntityPlayerIndex(this);
  // The index is shifted by one so that 0 can mean no player: slot 0 is sent as 1 and slot 31 as
  // 32, which needs 6 bits.
  stream.WriteBits(player >= 0 && player < 32 ? static_cast<u32>(player + 1) : 0u, 6);
  if (const HealthComponent* health = HealthComponentType::Get(this))
    health->WriteNetState(stream);
  else
    HealthComponent().WriteNetState(stream);
}

bool ProjectileShield::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const f32 scale = stream.ReadFloat();
  const u32 player = stream.ReadBits(6);
  // Scale and player are both read and checked before either is applied, so a truncated stream or
  // a bad index changes neither.
  if (stream.failed) return false;
  // Six bits can carry up to 63, but only 0..32 are valid. Marking the stream as failed tells the
  // caller that the rest cannot be used.
  if (player > 32) {
    CORE_LOG(LOG_ERROR, "ProjectileShield: player index %d out of range", static_cast<int>(player) - 1);
    stream.failed = true;
    return false;
  }
  SetShapeScale(scale);
  PlayerIndexComponent::SetPlayerIndex(this, static_cast<i32>(player) - 1);
  // The component is created if missing, because its fields are in the stream in any case and have
  // to be consumed.
  return HealthComponentType::GetOrAdd(this)->ReadNetState(stream);
}
