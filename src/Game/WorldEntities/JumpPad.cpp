/*
 * Throws whatever enters the pad's box, then waits out a cooldown. On the authority `Think`
 * searches the box, calls `Launch` for each entity found and `PlayActivation` once; both send a
 * notification, and a replica replays them from `OnEntityNotification` through the same two
 * methods, whose replica checks keep it from sending again. The settings come from the definition
 * in `Spawn`, then from the level's attributes through `SetAttribute`, and `Save` writes them so
 * that values equal to the definition's keep following it.
 */
#include "Game/WorldEntities/JumpPad.h"
#include "Game/Entity/WorldEntityTally.h"

#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/WorldEntities/HazardEffects.h"
#include "Game/WorldEntities/Services/CharacterJumpServices.h"
#include "Core/Math/Finite.h"

DURN_RTTI_CLASS(JumpPad, BaseEntity);

namespace {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
// Only the trigger scale goes through the table; the launch speeds and effect names are handled by
// `SetAttribute`, `GetAttribute` and `Save`, because they can fall back to the definition.
const PropertyRow kJumpPadRows[] = {
    {"trigger_scale", kLoaded, nullptr, "m_triggerScale", DURN_FIELD(JumpPad, m_triggerScale), PropertyKind::Vec3},
};
constexpr u32 kTriggerColour = 0x40FFFFFFu;
constexpr u32 kVelocityChange = 2;
constexpr u32 kImpulse = 1;

// For "%.*s", which takes its length as an int; `Ptr` replaces a null pointer with an empty text.
int Len(StringView s) { return static_cast<int>(s.len); }
const char* Ptr(StringView s) { return s.ptr ? s.ptr : ""; }

// The pad itself and entities outside its world bits are not thrown.
struct PadFilter final : EntityQueryFilter {
  explicit PadFilter(const JumpPad* p) : pad(p) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    // True leaves the entity out. The pad is checked both as owner and as hit, and one shared
    // world bit is enough to be thrown.
    return !hit || hit == pad || owner == pad || (hit->m_layerMask & pad->m_layerMask) == 0;
  }
  const JumpPad* pad;
};

bool IsFloatKey(std::string_view n) { return n == "target_velocity_base" || n == "target_velocity_mass"; }
bool IsNameKey(std::string_view n) { return n == "activation_effect" || n == "activation_sound"; }
}  // namespace

const PropertyTable JumpPad::s_properties = {kJumpPadRows, sizeof(kJumpPadRows) / sizeof(kJumpPadRows[0]),
                                             &kBaseEntityActions};

bool ReadJumpPadLaunch(BitStream& payload, u32& id) {
  const i32 v = payload.ReadCompactIndex();
  // The compact index is signed, so a negative value can't be an entity id and is refused like a
  // failed read. `id` is written only on success.
  if (!payload.m_lastReadOK || v < 0) return false;
  id = static_cast<u32>(v);
  return true;
}

// The id has to fit in 31 bits: a larger one turns negative here, and the reader refuses it.
void WriteJumpPadLaunch(BitStream& payload, u32 id) { payload.WriteCompactIndex(static_cast<i32>(id)); }

// ---- definition and placement ----

f32 JumpPad::DefFloat(const char* key, f32 fallback, bool* present) const {
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  f32 v = fallback;
  const bool got = t && t->IsValid() && t->GetFloat(key, v);
  // Reports that the key exists, even when its value is then rejected as not finite and the
  // fallback is returned.
  if (present) *present = got;
  if (!got) return fallback;
  if (std::isfinite(v)) return v;
  // A value that is not a number would reach the solver through every launch.
  const StringView def = Def()->Name();
  CORE_LOG(LOG_ERROR, "JumpPad %.*s: \"%s\" is not a finite number, %g used", Len(def), Ptr(def), key,
           static_cast<double>(fallback));
  return fallback;
}

// 0 stands for "no name" here and in the activation fields: a missing key and an empty text give
// the same result.
u32 JumpPad::DefName(const char* key) const {
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  const char* text = nullptr;
  if (!t || !t->IsValid() || !t->GetString(key, text) || !text || !text[0]) return 0;
  return NameTable::Intern(StringView(text));
}

// The definition's values are read first and the level's attributes applied over them; the other
// way round the definition would overwrite what the level sets.
void JumpPad::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::JumpPad);
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  Vec3 half(1.0f, 1.0f, 1.0f), centre(0.0f, 0.0f, 0.0f);
  // A key that is missing keeps its default: with neither, the box runs from −1 to 1 on each axis.
  if (t) {
    t->GetVec3("trigger_half_extent", half);
    t->GetVec3("trigger_center", centre);
  }
  m_triggerMin = centre - half;
  m_triggerMax = centre + half;
  // A box with a corner that is no number is as unusable as one turned inside out.
  if (!IsFinite(m_triggerMin) || !IsFinite(m_triggerMax) || m_triggerMax.x < m_triggerMin.x ||
      m_triggerMax.y < m_triggerMin.y || m_triggerMax.z < m_triggerMin.z) {
    const StringView def = Def() ? Def()->Name() : StringView();
    CORE_LOG(LOG_ERROR, "trigger box is invalid for JumpPad %.*s, default is used", Len(def), Ptr(def));
    m_triggerMin = Vec3(-1.0f, -1.0f, -1.0f);
    m_triggerMax = Vec3(1.0f, 1.0f, 1.0f);
  }
  const f32 cooldown = DefFloat("cooldown", 3.0f);
  // The lower bound keeps a zero or negative cooldown from firing the pad at every think.
  m_cooldown = cooldown >= kMinCooldown ? cooldown : kMinCooldown;
  m_velocityBase = DefFloat("target_velocity_base", 100.0f);
  m_velocityMass = DefFloat("target_velocity_mass", 2.0f);
  m_velocityEdge = DefFloat("target_velocity_edge", 0.5f);
  m_chunkVelocity = DefFloat("target_chunk_velocity", 100.0f);
  Vec3 direction(0.0f, 1.0f, 0.0f);
  if (t) t->GetVec3("impulse_dir", direction);
  const f32 lengthSq = direction.LengthSq();
  // Brought to unit length so that the speed alone sets the strength: (0, 3, 4) becomes (0, 0.6,
  // 0.8). A direction too short to have a meaningful length is not divided by it.
  m_launchDirection = lengthSq > 1e-12f ? direction * (1.0f / std::sqrt(lengthSq)) : Vec3();
  m_activationEffect = DefName("activation_effect");
  m_activationSound = DefName("activation_sound");
  // The lookup may give a negative index; bone 0 is used then.
  const i32 bone = GetBoneIndex(NameTable::Intern(StringView("activation_effect_bone")));
  m_effectBone = bone > 0 ? bone : 0;

  // An attribute the node lacks is not passed on, so the definition's value stays. An empty one is
  // passed on, and `SetAttribute` takes it as "keep" for a speed and "none" for a name.
  if (xmlNode && !xmlNode->IsNull())
    for (const char* key : {"target_velocity_base", "target_velocity_mass", "activation_effect", "activation_sound"}) {
      const XmlAttribute a = xmlNode->Attribute(key);
      if (!a.IsNull()) SetAttribute(StringView(key), StringView(a.Value()));
    }

  if (Def() && Def()->damageable) m_setupFlags |= kEntityDamageable;
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->InitFromDef();
    // The listener is registered by handle, and `OnDied` gets the pad back as its first argument.
    health->diedListeners.Add(Handle(), &JumpPad::OnDied);
  }
  SetThinkEnabled(true);
}

bool JumpPad::SetAttribute(StringView name, StringView text) {
  const std::string_view n = name.sv();
  if (IsFloatKey(n)) {
    if (text.len == 0) return true;  // the definition's value stays
    String value;
    // `strtof` needs a terminated text, which a view does not promise, hence the copy.
    value.Assign(text);
    char* end = nullptr;
    const f32 v = std::strtof(value.Data(), &end);
    // An unchanged `end` means no digits were found. "1e99" overflows to infinity and is refused
    // too, so that no launch gets an endless speed.
    if (end == value.Data() || !std::isfinite(v)) {
      const StringView owner = GetName();
      CORE_LOG(LOG_ERROR, "JumpPad %.*s: %.*s '%s' is not a finite number, kept", Len(owner), Ptr(owner), Len(name),
               Ptr(name), value.Data());
      return false;
    }
    (n == "target_velocity_base" ? m_velocityBase : m_velocityMass) = v;
    return true;
  }
  if (IsNameKey(n)) {
    u32& target = n == "activation_effect" ? m_activationEffect : m_activationSound;
    // "@" stands for the definition's name and is what `Save` writes when the two agree; an empty
    // text switches the effect or sound off.
    if (text.sv() == "@")
      target = DefName(n == "activation_effect" ? "activation_effect" : "activation_sound");
    else
      target = text.len ? NameTable::Intern(text) : 0;
    return true;
  }
  return BaseEntity::SetAttribute(name, text);
}

bool JumpPad::GetAttribute(StringView name, PropertyValue& value) {
  const std::string_view n = name.sv();
  if (IsFloatKey(n)) {
    value.SetFloat(n == "target_velocity_base" ? m_velocityBase : m_velocityMass);
    return true;
  }
  if (IsNameKey(n)) {
    // Gives the name in use, so a field set with "@" reads back as the definition's actual name.
    const u32 id = n == "activation_effect" ? m_activationEffect : m_activationSound;
    value.SetText(id ? StringView(NameTable::GetText(id), NameTable::GetLength(id)) : StringView(""));
    return true;
  }
  return BaseEntity::GetAttribute(name, value);
}

void JumpPad::Save(XmlNode* xmlNode, bool transformOmitted) {
  BaseEntity::Save(xmlNode, transformOmitted);
  if (!xmlNode || xmlNode->IsNull() || !xmlNode->IsElement()) return;
  char text[64];
  for (const char* key : {"target_velocity_base", "target_velocity_mass"}) {
    const f32 v = std::strcmp(key, "target_velocity_base") == 0 ? m_velocityBase : m_velocityMass;
    bool present = false;
    const f32 d = DefFloat(key, 0.0f, &present);
    // Left out only when the definition has the key and the values agree to within 0.001: against
    // 100, a value of 100.0005 is omitted and 101 is written as "101.000000". Without the key the
    // value is always written.
    if (present && std::fabs(v - d) < 0.001f) continue;
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
    xmlNode->SetAttribute(key, text);
  }
  for (const char* key : {"activation_effect", "activation_sound"}) {
    const u32 id = std::strcmp(key, "activation_effect") == 0 ? m_activationEffect : m_activationSound;
    // "@" keeps the pad following its definition if the name there changes later. An empty text
    // records that the level wants none although the definition names one.
    xmlNode->SetAttribute(key, id == DefName(key) ? "@" : (id ? NameTable::GetText(id) : ""));
  }
}

// ---- play ----

OrientedBox JumpPad::GetTriggerBox() const {
  Aabb local{m_triggerMin, m_triggerMax};
  const Vec3& s = m_triggerScale;
  // The level's scale stretches the local box about the pad's origin before the pad's own
  // transform, scale included, is applied: corners at ±1 with a scale of 2 become ±2. A scale that
  // is not finite, or whose `w` is not 0, is ignored.
  if (IsFinite(s) && s.w == 0.0f) local = Aabb{m_triggerMin * s, m_triggerMax * s};
  return OrientedBox::FromAabbAndMatrix(local, GetTransform().ToMatrixWithScale());
}

void JumpPad::Think() {
  // A replica never searches; it acts only on the notifications it receives.
  if (IsReplica() || g_FrameTimer.gameTime < m_readyTime) return;
  PhysicsBodyMaker* maker = BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  const OrientedBox box = GetTriggerBox();
  // Reused from think to think (pads think on the main thread only), so a pad that watches its box each
  // frame takes no block once its first search made the list's room.
  static Vector<EntityQueryHit> hits;
  PadFilter filter(this);
  // One result per entity matters, since `Launch` runs for each entry: an entity listed twice
  // would be thrown twice.
  OverlapCollect(hits, world, QueryOrientedBox{box.centre, box.halfExtents, box.rotation}, kLaunchMask, &filter,
                 EntityCollectMode::PerEntity);
  bool launched = false;
  for (const EntityQueryHit& hit : hits) {
    if (!hit.entity || hit.entity->IsRemoved()) continue;
    Launch(hit.entity);
    // Set for each entity passed to `Launch`, even if that finds no body to move, so the effect
    // and the cooldown still follow.
    launched = true;
  }
  // An empty box does not start the cooldown, so the pad stays ready for the first entity to
  // arrive.
  if (!launched) return;
  PlayActivation();
  m_readyTime = g_FrameTimer.gameTime + m_cooldown;
}

void JumpPad::Launch(EngineEntity* entity) {
  if (!entity || entity->IsRemoved()) return;
  const u32 id = entity->NetworkId();
  // The message names the entity by its network id, so one without an id is thrown on the
  // authority alone. It is sent before the body is looked up, and a replica then checks its own
  // body.
  if (!IsReplica() && id != kNoNetworkId && Gameplay().sendEntityNotification) {
    BitStream payload;
    WriteJumpPadLaunch(payload, id);
    Gameplay().sendEntityNotification(this, kNotifyLaunch, &payload);
  }
  RigidObjectComponent* component = entity->GetRigidObject();
  RigidObject* object = component ? component->mainBody : nullptr;
  if (!object || object->IsDestroyed()) return;
  const bool car = Gameplay().isCar && Gameplay().isCar(entity);
  if (!IsReplica()) {
    const StringView pad = GetName(), thrown = entity->GetName();
    CORE_LOG(LOG_INFO, "JumpPad '%.*s' launches '%.*s'%s", Len(pad), Ptr(pad), Len(thrown), Ptr(thrown),
             car ? " (a car)" : "");
    WorldEntityTally::CountActed(WorldEntityTally::Kind::JumpPad);
  }
  // A body that is not moving counts as infinitely heavy: it gets the base speed alone.
  const f32 speed = car ? m_velocityMass / object->GetMass() + m_velocityBase : m_chunkVelocity;
  // The direction turns with the pad. With the default settings a car of mass 4 gets 2 / 4 + 100 =
  // 100.5, so lighter cars fly faster; anything else gets `m_chunkVelocity` whatever its mass.
  const Vec3 launch = GetTransform().rotation.Rotate(m_launchDirection) * speed;
  btRigidBody* body = object->body;
  if (body && !body->isStaticOrKinematicObject()) {
    // A resting body sleeps and would not take the new velocity.
    if ((object->flags & kObjectMoving) && !(object->flags & kObjectKinematic)) body->activate(true);
    // Applied as a change of velocity, so the mass, already accounted for in the car's speed, does
    // not count again.
    object->ApplyCentralForce(launch, kVelocityChange);
    // An inverse mass of 0 means the body can't be moved by an impulse. The push is edge × mass,
    // which adds `m_velocityEdge` of upward speed whatever the mass; acting at the pad's position,
    // it also spins a body whose centre is not straight above.
    if (body->getInvMass() != 0.0f)
      object->ApplyForceAtPoint(Vec3(0.0f, m_velocityEdge * object->GetMass(), 0.0f), GetTransform().position,
                                kImpulse);
    return;
  }
  // Reached by entities without a dynamic body. A ghost object takes no forces, so the character's
  // jump gets the whole velocity, with the edge speed added directly as its upward part. The
  // authority alone asks for it.
  if (object->ghost && !IsReplica() && id != kNoNetworkId)
    if (CharacterJumpServices* characters = CharacterJumpServices::Get())
      characters->Jump(entity, launch + Vec3(0.0f, m_velocityEdge, 0.0f));
}

void JumpPad::PlayActivation() {
  // Needs no payload, since the notification already belongs to this pad. It is sent once per
  // firing, however many entities were launched.
  if (!IsReplica() && Gameplay().sendEntityNotification) Gameplay().sendEntityNotification(this, kNotifyFired, nullptr);
  if (m_activationEffect && m_world) {
    // Only the bone's position and rotation are kept, so a scaled pad does not scale its effect.
    const Transform bone = Transform::Decompose(BoneWorldMatrix(m_effectBone));
    Transform place;
    place.SetPositionAndRotation(bone.position, bone.rotation);
    EffectEntity::SpawnWithParams(m_activationEffect, *m_world, m_layerMask, place.ToMatrix(), Vec4(0, 0, 0, 0),
                                  Vec4(1, 1, 1, 1), 1.0f, 1.0f, 1.0f, 1.0f,
                                  m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
  }
  if (m_activationSound) PlaySound(0, m_activationSound);
}

void JumpPad::OnEntityNotification(u32 number, BitStream& payload) {
  if (number == kNotifyFired) {
    PlayActivation();
    return;
  }
  if (number != kNotifyLaunch) {
    const StringView owner = GetName();
    CORE_LOG(LOG_ERROR, "JumpPad %.*s: unknown notification %u dropped", Len(owner), Ptr(owner), number);
    return;
  }
  u32 id = 0;
  // The payload comes from the network, so one that can't be read is dropped before any lookup.
  if (!ReadJumpPadLaunch(payload, id)) {
    const StringView owner = GetName();
    CORE_LOG(LOG_ERROR, "JumpPad %.*s: launch notification without an entity dropped", Len(owner), Ptr(owner));
    return;
  }
  // The entity may not exist in this process; the launch is then skipped without a message.
  if (EngineEntity* e = EntityList::GetByNetworkId(id)) Launch(e);
}

void JumpPad::Remove() {
  StopAllSounds();
  BaseEntity::Remove();
}

void JumpPad::OnDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  JumpPad* pad = static_cast<JumpPad*>(listener);
  // The authority alone acts on the death, and a pad already removed is left alone, so the blow
  // effect is not played twice.
  if (!pad->IsA(JumpPad::s_class) || pad->IsRemoved() || pad->IsReplica()) return;
  // Played before `Remove`, while the pad is still in place.
  PlayEntityBlowEffect(pad, BlowEffectParams{});
  pad->Remove();
}

void JumpPad::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw) return;
  // The same box that `Think` searches, so the drawing shows the real trigger. Its half extents
  // already contain the scale, which is why the matrix below is built without one.
  const OrientedBox box = GetTriggerBox();
  Transform placed;
  placed.SetPositionAndRotation(box.centre, box.rotation);
  draw->AddOrientedBox(placed.ToMatrix(), box.halfExtents * -1.0f, box.halfExtents, kTriggerColour);
}
