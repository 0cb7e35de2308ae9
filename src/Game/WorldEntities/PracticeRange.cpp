/*
 * Runs a stand that carries knock-down targets on its bones, and the targets themselves. The stand
 * reads definition names from its script table and, unless it is a replica, creates one child per
 * name, the place in the list choosing the bone. A target falls when damage uses up its counter
 * and rises again by the game clock; death, a touching body or an obstruction blows it up and
 * removes it. Its state is sent as one byte, which a replica stores on reading and applies in its
 * next think. Precaching, previews and editor bounds read the same name list as the spawn.
 */
#include "Game/WorldEntities/PracticeRange.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/WorldEntities/Services/AttractionPhysics.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/WorldEntities/HazardEffects.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"

DURN_RTTI_CLASS(PracticeRange, AnimatedEntity);
DURN_RTTI_CLASS(PracticeRangeTarget, AnimatedEntity);

namespace {
constexpr EActivity kRangeActivity = kActivityIdle;
constexpr EActivity kStandActivity = kActivityOpen;
constexpr EActivity kFallActivity = kActivityClose;
constexpr u8 kPoseAtEnd = 2;

// `%.*s` wants an int length and a pointer; `Ptr` below replaces a null one with an empty text.
int Len(StringView s) { return static_cast<int>(s.len); }
const char* Ptr(StringView s) { return s.ptr ? s.ptr : ""; }

void Grow(Aabb& box, const Vec3& p) {
  box.min = Vec3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
  box.max = Vec3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
}

// The entity itself and whatever is outside its world bits never obstruct it.
struct SelfFilter final : EntityQueryFilter {
  explicit SelfFilter(const EngineEntity* s) : self(s) {}
  // A hit without an entity is rejected before its mask is read. Otherwise one common layer bit is
  // enough to keep it: masks 1 and 3 share a bit, 1 and 2 do not.
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    return !hit || hit == self || owner == self || (hit->m_layerMask & self->m_layerMask) == 0;
  }
  const EngineEntity* self;
};

// A body that only reports overlaps; a static or kinematic one also leaves the simulation islands.
void SwitchBodyToSensor(RigidObject& object) {
  MakeBodyTouchOnly(&object);
  btRigidBody* body = object.body;
  if (!body || !body->isStaticOrKinematicObject()) return;
  // The values Bullet's island manager gives to static and kinematic objects, with -1 meaning no
  // island. Dynamic bodies have already returned above, since the solver still needs their
  // islands.
  body->setIslandTag(-1);
  body->setCompanionId(-2);
  body->setHitFraction(1.0f);
}

// The whole subtree gets the same distance, so a small target does not fade before the stand it
// hangs on. The value is already squared by the caller.
void FadeTree(SceneFadeServices& scene, EngineEntity* e, f32 distanceSq) {
  scene.SetItemFadeDistanceSq(e, distanceSq);
  for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) FadeTree(scene, c, distanceSq);
}

// List places count from 0 and bones from 1: index 0 gives `fire_01`, index 9 gives `fire_10`.
// Even a ten-digit number fits, being 15 characters and the terminator.
void MountingPoint(u32 index, char (&bone)[16]) { std::snprintf(bone, sizeof bone, "fire_%02u", index + 1); }

u32 NameOf(const String& s) { return NameTable::Intern(StringView(s.Data(), s.Length())); }

// Each name once, in sorted order.
void SortDistinct(Vector<String>& names) {
  // Sorting loses the link between a name's place and its bone, so this is only for the precaching
  // callers; code that mounts targets must keep the list as read.
  std::sort(names.begin(), names.end(),
            [](const String& a, const String& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  Vector<String> kept;
  // Equal names are neighbours after the sort, so comparing with the last one kept is enough: b,
  // a, b becomes a, b.
  for (const String& n : names)
    if (kept.Empty() || std::strcmp(kept.Back().c_str(), n.c_str()) != 0) kept.PushBack(n);
  names = std::move(kept);
}

}  // namespace

// Creates a plain `AnimatedEntity` whatever class the definition names, so a previewed target has
// none of the knock-down logic. Null when the name is 0 or unknown, or when the world has no
// container.
EngineEntity* SpawnPreviewEntity(u32 defName, EntityWorld& world, u32 layerMask, const Transform& placement) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && defName ? defs->Find(defName) : nullptr;
  if (!def || !world.HasContainer()) return nullptr;
  return world.Container().CreateEntity(def, AnimatedEntity::s_class, Guid(), 0, layerMask, nullptr, placement, 0,
                                        nullptr, false);
}

// ---- range ----

bool PracticeRange::ReadTargetDefs(const ScriptTable& definition, Vector<String>& out) {
  // Takes either a list or a single string. Order and duplicates are kept, because each entry is a
  // mounting place: the same name twice means two targets. The result is false, with `out` empty,
  // when no name was read.
  out.Clear();
  ScriptTable list;
  const char* one = nullptr;
  lua_State* L = ScriptSystem::GetState();
  if (L && definition.GetTable("target_def", list)) {
    // The array readers would turn a number into text: the list ends at its first non-string.
    list.Push(L);
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      size_t length = 0;
      const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
      // Copied before the pop, while the value on the stack still keeps the Lua text alive.
      if (name) out.EmplaceBack().AssignN(name, static_cast<u32>(length));
      // Popped before the loop can end, so the closing nil leaves the stack as well and the list
      // is on top again for the next index or the last pop.
      lua_pop(L, 1);
      if (!name) break;
    }
    lua_pop(L, 1);
  } else if (definition.GetFieldType("target_def") == ScriptValueType::String &&
             definition.GetString("target_def", one) && one) {
    out.EmplaceBack().Assign(StringView(one));
  }
  return !out.Empty();
}

void PracticeRange::CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's resources come first, so they are collected even when the target list can't
  // be read. The comparison with this handler stops it from calling itself without end should the
  // lookup return it.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&AnimatedEntity::s_class); base && base != &CollectDefResources)
    base(set, def, element);
  Vector<String> names;
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!def.scriptTable || !defs || !ReadTargetDefs(*def.scriptTable, names)) return;
  SortDistinct(names);
  for (u32 i = 0; i < names.Size(); ++i) {
    const EntityDef* target = defs->Find(NameOf(names[i]));
    if (!target) continue;
    PrecacheHandlerTable::Precache(set, *target, nullptr);
    // The blow effects are needed because a target plays them when it is destroyed, in `BlowUp`.
    if (target->scriptTable && target->scriptTable->IsValid()) BlowEffects::Precache(set, *target->scriptTable);
  }
}

void PracticeRange::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  StartActivity(kRangeActivity, true);
  PlayDefSound(kWorkSoundChannel, "work_sound");
  if (IsReplica()) return;  // the targets come by replication

  Vector<String> names;
  // Without names the stand remains, animated and audible, but empty.
  if (!defTable || !defTable->IsValid() || !ReadTargetDefs(*defTable, names)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "Can't read target_def for PracticeRange '%.*s'", Len(name), Ptr(name));
    return;
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  for (u32 i = 0; i < names.Size(); ++i) {
    const EntityDef* def =
        defs ? defs->Find(NameTable::Intern(StringView(names[i].Data(), names[i].Length()))) : nullptr;
    // Unlike the preview, this uses the class named by the definition, which brings the target's
    // own behaviour with it.
    EngineEntity* target = def && def->classRecord && m_world && m_world->HasContainer()
                               ? m_world->Container().CreateEntity(def, *def->classRecord, Guid(), 0, m_layerMask,
                                                                   nullptr, Transform::Identity(), 0, nullptr, false)
                               : nullptr;
    if (!target) {
      const StringView name = GetName();
      CORE_LOG(LOG_ERROR, "Can't spawn a target for PracticeRange '%.*s' (wrong target_def?), skipping all", Len(name),
               Ptr(name));
      // The first failure ends the loop. With three names and the second unknown, the target on
      // `fire_01` stays and `fire_03` gets none.
      return;
    }
    char bone[16];
    MountingPoint(i, bone);
    AttachChildToBone(target, NameTable::Intern(StringView(bone)));
  }
}

void PracticeRange::SpawnPreview(EngineEntity& entity, const ScriptTable& definition, i32) {
  Vector<String> names;
  if (entity.World() && ReadTargetDefs(definition, names))
    for (u32 i = 0; i < names.Size(); ++i) {
      EngineEntity* target =
          SpawnPreviewEntity(NameOf(names[i]), *entity.World(), entity.m_layerMask, Transform::Identity());
      // Only this bone stays empty; the index still advances, so later targets keep the bones they
      // have in the game.
      if (!target) continue;
      char bone[16];
      MountingPoint(i, bone);
      entity.AttachChildToBone(target, NameTable::Intern(StringView(bone)));
    }
  Vec3 min, max;
  // Both corners must be given, otherwise the entity keeps its bounds. This runs even when no
  // target was read.
  if (definition.GetVec3("preview_bbox_min", min) && definition.GetVec3("preview_bbox_max", max)) {
    entity.m_localBoundsMin = min;
    entity.m_localBoundsMax = max;
  }
}

void PracticeRange::PrecachePreview(PreservedAssetSet& set, const EntityDef& def) {
  Vector<String> names;
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!def.scriptTable || !def.scriptTable->IsValid() || !defs || !ReadTargetDefs(*def.scriptTable, names)) return;
  SortDistinct(names);
  for (const String& name : names) {
    const EntityDef* target = defs->Find(NameOf(name));
    if (!target) continue;
    // The model is added here in addition to what the target's precache handler collects. The
    // stand's own model is not touched.
    if (target->model) set.AddModel(target->model);
    PrecacheHandlerTable::Precache(set, *target, nullptr);
  }
}

bool PracticeRange::EditorBounds(EngineEntity& entity, const EntityDef& def) {
  AttractionPhysics* physics = AttractionPhysics::Get();
  if (!physics || !def.scriptTable || !def.scriptTable->IsValid()) return false;
  Vec3 min, max;
  // An explicit box wins over one derived from the targets, and needs neither the name list nor a
  // pose.
  if (def.scriptTable->GetVec3("editor_bbox_min", min) && def.scriptTable->GetVec3("editor_bbox_max", max))
    return physics->SetupBoxPhysics(entity, def, min, max);
  Vector<String> names;
  if (!ReadTargetDefs(*def.scriptTable, names)) return false;
  // The mounting points stand where the stand's working pose puts them.
  if (entity.IsA(AnimatedEntity::s_class)) {
    AnimatedEntity& stand = static_cast<AnimatedEntity&>(entity);
    stand.StartActivity(kRangeActivity, true);
    // The pose is brought up to date at once, because the bones are used below and not after the
    // next think.
    stand.UpdatePoseNow();
  }
  Vector<String> bones;
  // Builds a list parallel to `names`: the bone at an index belongs to the target at the same
  // index.
  for (u32 i = 0; i < names.Size(); ++i) {
    char bone[16];
    MountingPoint(i, bone);
    bones.EmplaceBack().Assign(StringView(bone));
  }
  return physics->SetupAttractionPhysics(entity, def, names, bones);
}

Aabb PracticeRange::Bounds() const {
  const Transform& t = GetTransform();
  // The result is in the stand's axes about its position but in world units: its own box is
  // multiplied by its scale here, while the children's corners below keep their world size. At
  // scale 2 a local maximum of 1 becomes 2, and a child corner 3 units away along x extends it to
  // 3.
  Aabb box{m_localBoundsMin * t.scale, m_localBoundsMax * t.scale};
  for (const EngineEntity* c = FirstChild(); c; c = c->NextSibling()) {
    const Transform& ct = c->GetTransform();
    // Each bit chooses minimum or maximum on one axis: corner 5 (binary 101) is max x, min y, max
    // z. All eight are needed, since a child turned against the stand can have its extreme at a
    // different corner.
    for (u32 corner = 0; corner < 8; ++corner) {
      const Vec3 local((corner & 1) ? c->m_localBoundsMax.x : c->m_localBoundsMin.x,
                       (corner & 2) ? c->m_localBoundsMax.y : c->m_localBoundsMin.y,
                       (corner & 4) ? c->m_localBoundsMax.z : c->m_localBoundsMin.z);
      Grow(box, t.rotation.InverseRotate(ct.TransformPoint(local) - t.position));
    }
  }
  return box;
}

f32 PracticeRange::FadeDistance() const {
  const Aabb box = Bounds();
  return ImportantGroupFadeDistance(box.min, box.max);
}

void PracticeRange::Think() {
  AnimatedEntity::Think();
  // Done once, in the first think, when the targets attached by `Spawn` already count in the
  // bounds. The flag is set even without a scene service, so the work is not tried again; children
  // attached later do not change the distance.
  if (m_boundsDone) return;
  m_boundsDone = true;
  if (SceneFadeServices* scene = SceneFadeServices::Get()) {
    const f32 d = FadeDistance();
    FadeTree(*scene, this, d * d);
  }
}

void PracticeRange::Remove() {
  // The channel is silenced before the base class takes the entity out.
  StopChannelSounds(kWorkSoundChannel);
  AnimatedEntity::Remove();
}

void PracticeRange::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  AnimatedEntity::WriteNetState(context, stream);
  // `ReadNetState` must read in this order and with the same flag, or the fields after this one
  // are misread.
  WriteActivityState(stream, false);
}

bool PracticeRange::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!AnimatedEntity::ReadNetState(context, stream)) return false;
  ReadActivityState(stream, false);
  // The activity reader's result shows only in the stream's failure flag, so that flag is the
  // answer here.
  return !stream.failed;
}

// ---- target ----

void PracticeRangeTarget::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  if (HealthComponentType::StorageOf(this)) {
    // True when a component was there already; such a one keeps its values, and only one added
    // here is filled from the definition.
    const bool made = HealthComponentType::Get(this) != nullptr;
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    if (!made) health->InitFromDef();
    health->damagedListeners.Add(Handle(), &PracticeRangeTarget::OnDamaged);
    health->diedListeners.Add(Handle(), &PracticeRangeTarget::OnDied);
  }
  if (!IsReplica()) {
    // Only the deciding side reads the knock-down values; a replica follows the state it is sent.
    // A missing table or field leaves 1 for both.
    const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
    f32 damage = 1.0f, duration = 1.0f;
    if (t) {
      t->GetFloat("knockdown_damage", damage);
      t->GetFloat("knockdown_duration", duration);
    }
    // Negative values (and values that are no number) are 0.
    m_knockdownDamage = damage >= 0.0f ? damage : 0.0f;
    // NaN fails the comparison and infinity the finite test, so the stand-up time computed from
    // this is finite and a fallen target does rise. Zero lets it rise in the next think.
    m_knockdownDuration = duration >= 0.0f && std::isfinite(duration) ? duration : 0.0f;
    if (!std::isfinite(m_knockdownDamage)) m_knockdownDamage = 0.0f;
    SetState(kStanding);
  }
  PlayDefSound(PracticeRange::kWorkSoundChannel, "work_sound");
}

void PracticeRangeTarget::InitPhysics() {
  // The base call comes first, so that the bodies it sets up are there to be switched. Main body
  // and bone bodies are both changed, because either can be the one touched.
  AnimatedEntity::InitPhysics();
  RigidObjectComponent* c = GetRigidObject();
  if (!c) return;
  if (c->mainBody) SwitchBodyToSensor(*c->mainBody);
  for (const RigidObjectComponent::BoneBody& b : c->boneBodies)
    if (b.body) SwitchBodyToSensor(*b.body);
}

void PracticeRangeTarget::OnTriggerEnter(EngineEntity* other) {
  if (!other || IsReplica() || IsRemoved()) return;
  RigidObjectComponent* c = other->GetRigidObject();
  const RigidObject* o = c ? c->mainBody : nullptr;
  if (!o) return;
  // Turns the single group bit into its index: 0x20, 0x40 and 0x80 give 5, 6 and 7, the groups
  // that may touch a target without effect. Contact with a body of another group destroys it at
  // once, whatever its health.
  const u32 group = static_cast<u32>(std::countr_zero(o->groupBit));
  if (group >= 5 && group <= 7) return;
  BlowUp(nullptr);
}

void PracticeRangeTarget::SetDamageable(bool on) {
  if (on)
    m_setupFlags |= kEntityDamageable;
  else
    m_setupFlags &= static_cast<u8>(~kEntityDamageable);
}

void PracticeRangeTarget::SetState(i32 state) {
  // A repeated state does nothing. Replicas rely on this, as they call here every think and would
  // otherwise restart the animation each time.
  if (state == m_state) return;
  switch (state) {
    case kStanding:
      SetDamageable(true);
      m_remaining = m_knockdownDamage;
      SetActivityPose(kStandActivity, kPoseAtEnd);
      break;
    case kStandingUp:
      // A rising target can be hit at once and starts with a full counter, so it may be knocked
      // down again before the animation ends.
      SetDamageable(true);
      m_remaining = m_knockdownDamage;
      StartActivity(kStandActivity, false);
      break;
    case kDown:
      SetDamageable(false);
      m_remaining = 0.0f;
      StartActivity(kFallActivity, false);
      // Falling at game time 10 with a duration of 1 lets `Think` raise the target from time 11
      // on.
      m_standUpTime = g_FrameTimer.gameTime + m_knockdownDuration;
      break;
    default: break;
  }
  m_state = state;
}

void PracticeRangeTarget::OnDamage(f32 amount) {
  m_remaining -= amount;
  // Strictly below zero: with a knock-down damage of 10, hits of 4 and 6 leave 0 and the target
  // stands; the next hit of 1 drops it. With 0 the first positive damage does.
  if (m_remaining < 0.0f && !IsRemoved() && m_state != kDown) SetState(kDown);
}

void PracticeRangeTarget::OnDamaged(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  // Counts the amount in the request, not the last parameter. The class is checked first, since
  // the listener arrives as a plain entity.
  if (listener->IsA(PracticeRangeTarget::s_class))
    static_cast<PracticeRangeTarget*>(listener)->OnDamage(request.amount);
}

// The damage record carries no impulse here: the target blows up without a hit.
void PracticeRangeTarget::OnDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  if (listener->IsA(PracticeRangeTarget::s_class) && !listener->IsRemoved())
    static_cast<PracticeRangeTarget*>(listener)->BlowUp(nullptr);
}

void PracticeRangeTarget::Think() {
  AnimatedEntity::Think();
  if (IsReplica()) {
    // `ReadNetState` only stores the state; the pose, flags and counter change here, after the
    // base think. Timers and the obstruction test are left to the deciding side.
    SetState(m_replicatedState);
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  if (now >= m_standUpTime && m_state == kDown) SetState(kStandingUp);
  if (now >= m_nextObstructionTest) {
    PhysicsBodyMaker* maker = BodyMaker();
    const PhysicsWorld* world = maker ? maker->World() : nullptr;
    // Cleared before each test, so a missing physics world counts as not obstructed.
    m_obstructed = false;
    if (world) {
      const i32 found = GetBoneIndex(NameTable::Intern(StringView("target")));
      // The local bounds are placed by the matrix of the `target` bone, so the tested box moves
      // with the animation as the target falls or rises. Without such a bone, index 0 is used.
      const OrientedBox box = OrientedBox::FromAabbAndMatrix(Aabb{m_localBoundsMin, m_localBoundsMax},
                                                             BoneWorldMatrix(found > 0 ? found : 0));
      OverlapQuery query(box.centre, box.halfExtents, box.rotation);
      SelfFilter filter(this);
      m_obstructed = query.Test(world, 1u, &filter);
    }
    // Counted from now and not from the planned time, so one long frame does not cause a run of
    // tests to catch up.
    m_nextObstructionTest = now + kObstructionInterval;
  }
  if (m_obstructed) BlowUp(nullptr);
}

void PracticeRangeTarget::BlowUp(const BlowEffectParams* hit) {
  // Several causes can meet, such as a death and a contact; the first one removes the target and
  // later calls do nothing, so the effect plays once.
  if (IsRemoved()) return;
  BlowEffectParams params;
  if (hit) params = *hit;
  // The target's own velocity replaces whatever the hit carried; the change is made in a copy,
  // leaving the caller's record as it was. The effect is played before `Remove`, while the entity
  // is still in place.
  params.velocity = GetLinearVelocity();
  PlayEntityBlowEffect(this, params);
  Remove();
}

void PracticeRangeTarget::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  AnimatedEntity::WriteNetState(context, stream);
  stream.WriteU8(static_cast<u8>(m_state));
}

bool PracticeRangeTarget::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!AnimatedEntity::ReadNetState(context, stream)) return false;
  const u8 state = stream.ReadU8();
  // A failed read leaves the last replicated state in force, so the next think does not act on a
  // bad byte.
  if (stream.failed) return false;
  m_replicatedState = state;
  return true;
}
