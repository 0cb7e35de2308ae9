/*
 * A shield entity that takes damage, pushes enemy characters away from a player's side and credits
 * that player for what it absorbs. Its shape is built through a physics hook when SetShapeScale
 * accepts a new scale, and progress and score go out through the rule hooks. Damage arrives by the
 * health component's listeners set up in Spawn, and running out of health removes the
 * authoritative copy. Clients receive the scale, the player index and the health. The free
 * functions hold the arithmetic apart from the entity.
 */
#include "Game/CarModules/ProjectileShield.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"

DURN_RTTI_CLASS(ProjectileShield, BaseEntity);

ProjectileShield* AsProjectileShield(EngineEntity* entity) {
  return entity && entity->IsA(ProjectileShield::s_class) ? static_cast<ProjectileShield*>(entity) : nullptr;
}

// One set of hooks is shared by all shields; a hook may be null and is tested before use.
ProjectileShieldPhysics& GetProjectileShieldPhysics() {
  static ProjectileShieldPhysics physics;
  return physics;
}

ProjectileShieldRules& GetProjectileShieldRules() {
  static ProjectileShieldRules rules;
  return rules;
}

// Null or unknown text still gives a usable shape, the sphere, and `known` tells the caller to log
// it.
ShieldShapeType ParseShieldShapeType(const char* text, bool* known) {
  *known = true;
  if (text && std::strcmp(text, "sphere") == 0) return ShieldShapeType::SPHERE;
  if (text && std::strcmp(text, "box") == 0) return ShieldShapeType::BOX;
  if (text && std::strcmp(text, "model") == 0) return ShieldShapeType::MODEL;
  *known = false;
  return ShieldShapeType::SPHERE;
}

// Refuses NaN, infinity, 0, negative values and anything above kShieldMaxScale. `out` is then the
// current scale, so it holds a usable value either way.
bool AcceptShieldScale(f32 current, f32 incoming, f32* out) {
  if (!std::isfinite(incoming) || incoming <= 0.0f || incoming > kShieldMaxScale) {
    *out = current;
    return false;
  }
  *out = incoming;
  return true;
}

u32 AccumulateShieldStripes(f32& accumulator, f32 amount) {
  if (!std::isfinite(amount) || amount <= 0.0f) return 0;
  accumulator += amount;
  // A sum exactly equal to the step is held back until more arrives. If the step were 100, 40 and
  // 60 would report nothing, and 1 more would report one step and leave 1.
  if (accumulator <= kShieldStripeStep) return 0;
  const u32 steps = static_cast<u32>(accumulator / kShieldStripeStep);
  accumulator = std::fmod(accumulator, kShieldStripeStep);
  return steps;
}

// Pays for each whole `value` the running total crosses, carrying the remainder between hits. With
// 250 absorbed, a hit of 180, value 100 and reward 5, the rest is 50, 230 / 100 gives 2, so 10
// points, and the total becomes 430. The floor of 0.01 keeps the division valid.
i32 ShieldAbsorptionPoints(f32& absorbed, f32 amount, f32 value, i32 reward) {
  if (!std::isfinite(amount) || amount <= 0.0f) return 0;
  const f32 v = value >= 0.01f ? value : 0.01f;
  const f32 rest = std::fmod(absorbed, v);
  absorbed += amount;
  return static_cast<i32>((rest + amount) / v) * reward;
}

bool ShieldPushVector(const Vec3& shield, const Vec3& characterCentre, f32 radius, Vec3* push) {
  if (radius == 0.0f) return false;
  const Vec3 v = characterCentre - shield;
  const f32 lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
  f32 d = std::sqrt(lengthSq);
  // The direction is taken before the distance is raised to 0.1, so it keeps unit length. A
  // character at the very centre has no direction and gets a zero push, yet the result is true.
  const Vec3 u = lengthSq <= 1e-12f ? Vec3(0.0f, 0.0f, 0.0f) : Vec3(v.x / d, v.y / d, v.z / d);
  d = d > 0.1f ? d : 0.1f;
  if (d > radius) return false;
  // The push grows toward the centre: with radius 5 it is 1 at the edge and 2.5 at distance 2. The
  // minimum distance of 0.1 caps it at ten times the radius.
  const f32 k = radius / d;
  *push = Vec3(u.x * k, u.y * k, u.z * k);
  return true;
}

f32 ShieldZoomViewTarget(f32 zoom) {
  if (zoom <= 1.0f) return 0.5f;
  if (zoom >= 2.8f) return 1.0f;
  // The slope is 0.5 / 1.8, which joins both ends without a jump: zoom 1.9 gives 0.75.
  return (zoom - 1.0f) * 0.2777778f + 0.5f;
}

// Linear and not clamped: 2.5 gives 0 and -4 gives 0.5.
f32 ShieldBackOffsetFactor(f32 backOffset) { return (backOffset - 2.5f) * 0.5f / (-4.0f - 2.5f); }

// The player's own shield is passed over, and one that deals damage is taken whatever the
// direction. Otherwise the query must not be heading away from the centre and must start near or
// outside the surface: with shield radius 5 and query radius 0.5, a distance of 4.6 is taken and
// 4.4 is not.
bool ShieldPoolTakes(const ShieldPoolQuery& query, const ShieldPoolCandidate& shield) {
  if (shield.ownShield) return false;
  if (shield.dealsDamage) return true;
  const Vec3 off = query.centre - shield.centre;
  const f32 dot = off.x * query.direction.x + off.y * query.direction.y + off.z * query.direction.z;
  if (dot > 0.0f) return false;
  const f32 d = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
  return d >= shield.effectiveRadius - query.radius;
}

ProjectileShield::ProjectileShield() {
  SetClass(&s_class);
  for (EntityHandle& h : hitBeams) h = kNoEntityHandle;
}

void ProjectileShield::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // The shield listens to its own health component; the callbacks capture nothing and find the
  // shield again from the listener they are given.
  if (HealthComponent* health = HealthComponentType::GetOrAdd(this))
    health->damagedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity*, const DamageInfo& request,
                                              f32 damage) {
      if (ProjectileShield* shield = AsProjectileShield(listener)) shield->OnDamaged(request, damage);
    });
  if (HealthComponent* health = HealthComponentType::Get(this))
    health->diedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
      // Its health ran out: the shield goes (the death effect is the presentation's).
      ProjectileShield* shield = AsProjectileShield(listener);
      if (shield && !shield->IsReplica()) shield->Remove();
    });
  // Think must run, as it is what makes the shield damageable once the invulnerability time is
  // over.
  m_stateFlags |= ENTITY_THINK;
  f32 invulnerability = 0.0f;
  if (defTable) {
    defTable->GetBool("gives_scores", m_givesScores);
    defTable->GetBool("ignore_stripes", m_ignoreStripes);
    defTable->GetBool("is_deals_damage", m_dealsDamage);
    defTable->GetBool("need_stealth_hidden", m_stealthHidden);
    defTable->GetBool("has_pushback", m_hasPushback);
    defTable->GetFloat("shield_invulnerability_duration", invulnerability);
  }
  // A NaN, infinite or negative duration counts as none; infinity would otherwise keep the shield
  // invulnerable for good.
  if (!std::isfinite(invulnerability) || invulnerability < 0.0f) invulnerability = 0.0f;
  m_invulnerableUntil = g_FrameTimer.gameTime + invulnerability;
}

void ProjectileShield::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's handler, if registered, adds its own assets first.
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

// The damageable bit is set again from the clock on each run, so other changes to that bit do not
// last on the authoritative copy.
void ProjectileShield::Think() {
  if (IsReplica()) return;
  if (IsInvulnerable())
    m_setupFlags = static_cast<u8>(m_setupFlags & ~kEntityDamageable);
  else
    m_setupFlags = static_cast<u8>(m_setupFlags | kEntityDamageable);
}

void ProjectileShield::InitPhysics() {
  BaseEntity::InitPhysics();
  EntityPhysicsPrePostUpdateComponent::Add(this);
}

void ProjectileShield::ReleasePhysics() {
  // Undone in the reverse order of InitPhysics: the update registration goes before the physics it
  // was added after.
  EntityPhysicsPrePostUpdateComponent::Remove(this);
  BaseEntity::ReleasePhysics();
}

bool ProjectileShield::PushesCharacter(const EngineEntity& owner, const EngineEntity& c) const {
  if (c.IsRemoved() || (c.m_stateFlags & ENTITY_DEAD)) return false;
  // The character must share a layer with the owner and with the shield; sharing one with just one
  // of them is not enough.
  if (!(c.m_layerMask & owner.m_layerMask) || !(c.m_layerMask & m_layerMask)) return false;
  if (!owner.IsA(BaseEntity::s_class) || !c.IsA(BaseEntity::s_class)) return false;
  if (GetEntitiesRelationship(&owner, &c) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return false;
  return !(c.m_stateFlags & kEntityStateNotTargetable) && !(c.m_cinematicFlags & kEntityExcludedFromEnemyMemory);
}

u32 ProjectileShield::PushBackCharacters() {
  const f32 radius = EffectiveRadius();
  if (!m_hasPushback || radius == 0.0f) return 0;
  // The relationship is judged from the player's entity, found by the shield's player index.
  // Without a valid slot or entity nobody is pushed.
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

void ProjectileShield::SetShapeScale(f32 scale) {
  // The scale already held builds nothing. NaN compares unequal to everything, so it passes this
  // line and is refused below.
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
  // An unknown type is logged and still built as a sphere.
  m_type = ParseShieldShapeType(typeName, &known);
  if (!known) {
    const StringView name = def->Name();
    CORE_LOG(LOG_ERROR, "%.*s: unknown ProjectileShield type!", static_cast<int>(name.len), name.ptr);
  }
  // Cleared first, so a box or model does not keep a sphere's radius.
  m_radius = 0.0f;
  if (m_type == ShieldShapeType::SPHERE) {
    m_radius = 4.0f;
    table->GetFloat("radius", m_radius);
    if (!std::isfinite(m_radius) || m_radius < 0.0f) m_radius = 0.0f;
  } else if (m_type == ShieldShapeType::BOX) {
    table->GetVec3("half_ext", m_halfExt);
  }
  // The radius goes out already scaled; m_radius itself stays unscaled.
  if (GetProjectileShieldPhysics().build)
    GetProjectileShieldPhysics().build(*this, m_type, m_radius * m_shapeScale, m_halfExt);
}

// Granted at most once per shield, and just while it is invulnerable; later calls give false.
bool ProjectileShield::TryGrantDamageBuff() {
  if (IsReplica() || m_buffSent || !IsInvulnerable()) return false;
  m_buffSent = true;
  ++buffGrants;
  return true;
}

i32 ProjectileShield::FreeBeamSlot() const {
  for (u32 i = 0; i < kShieldHitBeamSlots; ++i)
    if (!EntityIdTable::Get(hitBeams[i])) return static_cast<i32>(i);
  return -1;
}

i32 ProjectileShield::OnProjectileHit(const Vec3&) {
  if ((m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0) return -1;
  // Comes before the slot search, so the buff does not depend on a free beam slot.
  TryGrantDamageBuff();
  return FreeBeamSlot();
}

void ProjectileShield::OnDamaged(const DamageInfo& damage, f32 amount) {
  const i32 player = GetEntityPlayerIndex(this);
  if (player < 0) return;
  const ProjectileShieldRules& rules = GetProjectileShieldRules();
  if (!m_ignoreStripes && !IsReplica()) {
    const u32 steps = AccumulateShieldStripes(absorbedStripes, amount);
    progressReported += steps;
    if (steps > 0 && rules.reportProgress) rules.reportProgress(player, kShieldProgressEvent, steps);
  }
  if (!m_givesScores || !rules.reward || !rules.absorbedOf || !rules.addScore) return;
  const i32 reward = rules.reward();
  if (reward <= 0) return;
  const RelationshipTable* table = RelationshipTable::Get();
  // The attacker decides the source, with the inflictor as the fallback; without either the group
  // is 0. Damage from a group that is not an enemy earns no score, though it has already counted
  // toward the progress above.
  EngineEntity* origin = DamageAttacker(damage);
  if (!origin) origin = damage.inflictor;
  const BaseEntity* source = origin && origin->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(origin) : nullptr;
  const i32 group = source ? source->RelationshipGroup() : 0;
  if (!table || !table->AreGroupsEnemies(group, RelationshipGroup())) return;
  // Points to the player's running total, which ShieldAbsorptionPoints advances in place.
  f32* absorbed = rules.absorbedOf(player);
  if (!absorbed) return;
  const f32 value = rules.absorptionValue ? rules.absorptionValue() : 100.0f;
  const i32 points = ShieldAbsorptionPoints(*absorbed, amount, value, reward);
  if (points > 0) rules.addScore(player, points, kShieldScoreKind);
}

void ProjectileShield::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  stream.WriteFloat(m_shapeScale);
  const i32 player = GetEntityPlayerIndex(this);
  // The index goes out plus one: 0 is no player and 1 to 32 are slots 0 to 31, which needs 6 bits.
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
  if (stream.failed) return false;
  // Six bits can carry up to 63, so 33 and above are rejected and the stream is marked as failed
  // before anything is applied.
  if (player > 32) {
    CORE_LOG(LOG_ERROR, "ProjectileShield: player index %d out of range", static_cast<int>(player) - 1);
    stream.failed = true;
    return false;
  }
  // A refused scale is logged and the old one kept; the rest of the state is still read.
  SetShapeScale(scale);
  PlayerIndexComponent::SetPlayerIndex(this, static_cast<i32>(player) - 1);
  return HealthComponentType::GetOrAdd(this)->ReadNetState(stream);
}
