// The rope entity: definition keys, attaching and detaching, the end listeners, replication, the
// soft-body build over both ends' bodies, the coil and node passes, the break rules and the joint points.
#include "Game/Entity/FamilyTally.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/Rope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsRope.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"

// Non-zero makes `UpdateJoints` leave out its end corrections, so the joints sit on the bare
// simulated nodes.
CVar cl_drawPhysicsRope("cl_drawPhysicsRope", "0", 0, 1);
// Seconds the line between the ends must stay blocked before `IsObstructed` reports it.
CVar Car_Rope_IntersectBreakDelay("Car.Rope.IntersectBreakDelay", CVAR_FLOAT, "0.5");
// Debug shapes of the weapons, modules and emitters (the saws and the sonic emitter read it by name).
CVar cl_debugWeapons("cl_debugWeapons", CVAR_INT, "0", 0);

DURN_RTTI_CLASS(Rope, BaseEntity);

namespace ropes {
using namespace ModuleBodies;
constexpr u32 kRopeGroup = 17;
// The largest float stands for an immovable end, so the minimum of both masses in `InitPhysics`
// picks the other end.
constexpr f32 kNoMass = 3.4028235e38f;
// The spherical packing's code of a zero or broken direction.
constexpr u32 kNoDirectionCode = 0x3FFF7FFFu;

// The live ropes, per world (a removal moves the last rope into the gap).
struct WorldRopes {
  const EntityWorld* world;
  Vector<Rope*> ropes;
};
Vector<WorldRopes>& Registry() {
  static Vector<WorldRopes> lists;
  return lists;
}
Vector<Rope*>* ListOf(const EntityWorld* world, bool make) {
  for (WorldRopes& w : Registry())
    if (w.world == world) return &w.ropes;
  if (!make) return nullptr;
  Registry().PushBack(WorldRopes{world, {}});
  return &Registry()[Registry().Size() - 1].ropes;
}
// Searches the lists of all worlds, because the destructor has no world to give. The swap changes
// the order, so an index taken earlier may then name another rope.
void Unlist(Rope* rope, const EntityWorld* world) {
  for (WorldRopes& w : Registry())
    for (u32 i = 0; i < w.ropes.Size(); ++i)
      if (w.ropes[i] == rope) {
        w.ropes.EraseSwap(i);
        (void)world;
        return;
      }
}

BaseEntity* AsBase(EngineEntity* e) { return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr; }
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }


// The body stores its inverse mass, so 0.05 gives 20. A missing, static or kinematic body, or one
// with inverse mass 0, gives `kNoMass` and never reaches the division.
f32 MassOf(const RigidObject* body) {
  if (!body || !body->body || body->body->isStaticOrKinematicObject() || body->body->getInvMass() <= 0.0f) return kNoMass;
  return 1.0f / body->body->getInvMass();
}


// An anchored body going away: the rope named by the handle lets its physics go when it holds that body.
struct BodyWatch {
  EntityHandle rope;
  RigidObject* body;
};
// The watch holds a handle, not a pointer, since the rope may be gone before the body. The body is
// compared because the rope may meanwhile have been built again on other bodies. The watch was
// allocated in `InitPhysics` and is freed here, whether or not the rope was found.
void OnAnchoredBodyGone(void* user) {
  BodyWatch* w = static_cast<BodyWatch*>(user);
  Rope* rope = AsRope(EntityIdTable::Get(w->rope));
  Physics::Rope* p = rope ? rope->PhysicsRope() : nullptr;
  if (p && (p->AnchoredBody(0) == w->body || p->AnchoredBody(1) == w->body)) rope->ReleasePhysics();
  delete w;
}

// Lets the obstruction trace pass through both ends and what is related to them. Without it the
// trace would stop at the bodies it starts from and ends at.
struct IgnoreEnds final : TraceFilter {
  const EngineEntity* a;
  const EngineEntity* b;
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    for (EngineEntity* e : {owner, resolved})
      if (e && (Related(a, *e) || Related(b, *e))) return true;
    return false;
  }
};


bool DebugWeapons() {
  return cl_debugWeapons.Int() != 0;
}

// Drones and turrets sit above the rope among the modules: they are known here by their class names.
bool IsOfClass(const EngineEntity& e, const char* name) {
  const ClassDescriptor* c = ClassRegistry::FindByName(name);
  return c && e.IsA(*c);
}
}  // namespace ropes

using namespace ropes;
using namespace ModuleBodies;

Rope* AsRope(EngineEntity* e) { return e && e->IsA(Rope::s_class) ? static_cast<Rope*>(e) : nullptr; }

Rope::Rope() {
  SetClass(&s_class);
  SetThinkEnabled(true);
}

Rope::~Rope() {
  if (m_physicsRope) {
    m_physicsRope->Destroy();
    m_physicsRope = nullptr;
  }
  Unlist(this, nullptr);
}

// ---- spawn ----

void Rope::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // The rope joins its world's list here and leaves it in the destructor, not in `Remove`. `At`
  // and `Count` therefore still see a removed rope until it is destroyed.
  ListOf(World(), true)->PushBack(this);
  // Each one the battle sets going counts an activation of its kind.
  if (!IsReplica()) FamilyTally::CountActivationOf(this);
  const char* name = Def() ? NameTable::GetText(Def()->nameId) : "";
  // A key that is missing, or a missing table, leaves the fallback in place.
  auto f = [&](const char* key, f32 fallback) {
    f32 v = fallback;
    if (defTable) defTable->GetFloat(key, v);
    return v;
  };
  auto b = [&](const char* key) {
    bool v = false;
    if (defTable) defTable->GetBool(key, v);
    return v;
  };
  maxRelativeStretch = f("rope_max_relative_stretch", 1.0f);
  // `Think` allows the smaller of the relative and absolute stretch. With this fallback of 0 that
  // is min(rest * 1, 0) = 0, so a definition without the key tolerates no stretch past the rest
  // length once the hardness time is over.
  maxAbsoluteStretch = f("rope_max_absolute_stretch", 0.0f);
  massCoef = f("rope_mass_coef", 0.0f);
  minMass = f("rope_min_mass", 1.0f);
  maxMass = f("rope_max_mass", 1.0f);
  coilSpeed = f("rope_coil_speed", 0.0f);
  minAbsoluteLength = std::max(f("rope_min_absolute_length", 0.0f), 0.0f);
  FindJointBones();
  // Until this time `Think` skips the stretch test, while the time limit and the obstruction test
  // already apply.
  hardnessEnd = g_FrameTimer.gameTime + f("hardness_time", 0.0f);
  pullOnTtlDetach = b("pull_on_ttl_detach");
  const char* beam = nullptr;
  beamsEnabled = defTable && defTable->GetString("beam_effect", beam) && beam && beam[0];
  beamEffect = beamsEnabled ? NameTable::Intern(StringView(beam)) : 0u;
  breakWhenIntersected = b("break_when_intersected");
  useLimitsForBreak = b("use_limits_for_break");
  bool present = false;
  if (defTable && defTable->GetBool("use_limits_for_break", present)) {
    limitForBreakDelay = f("limit_for_break_delay", 0.0f);
    limitForBreak = f("limit_for_break", 0.0f);
    breakDelay = f("break_delay", 1.0f);
  }
  if (maxMass < minMass) CORE_LOG(LOG_ERROR, "rope_min_mass should not be more than rope_max_mass for %s", name);
}

// The model may come after the spawn (a streamed model): the bones are looked up once it is there.
void Rope::FindJointBones() {
  // Without a model the check stays open and a later call tries again. Once a model has been
  // searched the result stands, good or refused.
  if (m_jointsChecked || !m_renderModel) return;
  m_jointsChecked = true;
  jointBones.Clear();
  bool zeroBone = false;
  char bone[32];
  // The bones are named joint1, joint2 and so on, and the search ends at the first gap. A model
  // with joint1, joint2 and joint4 yields two bones and is refused below.
  for (u32 i = 1;; ++i) {
    std::snprintf(bone, sizeof(bone), "joint%u", i);
    const i32 index = m_renderModel->FindBone(NameTable::Intern(StringView(bone)));
    if (index < 0) break;
    zeroBone |= index == 0;
    jointBones.PushBack(static_cast<u32>(index));
    // One bit per bone in words of 64: bone 70 sets bit 6 of word 1. A bone from 256 up is still
    // posed but has no bit here.
    if (index < 256) jointBoneMask[index >> 6] |= u64(1) << (index & 63);
  }
  // Two joint bones leave one node (the lay-out divides by its last index), fewer none, and bone 0 is
  // the model's root: such a rope is never simulated.
  if (jointBones.Size() < 3 || zeroBone) {
    CORE_LOG(LOG_ERROR, "'%s': not enough joints for rope.", Def() ? NameTable::GetText(Def()->nameId) : "");
    m_refused = true;
  }
}

// ---- attach and detach ----

void Rope::Attach(EngineEntity& src, const RopeHit& hit, const Vec3& direction, i32 hookDefinition, f32 bonus) {
  // Runs on the authority only, with both ends alive and the hit entity a `BaseEntity`, which the
  // cast further down relies on. The end listeners are added under the rope's own handle, so that
  // `UnlinkEnds` can take them off again.
  CORE_CHECK(!IsReplica() && !IsRemoved());
  CORE_CHECK(!src.IsRemoved() && hit.entity && !hit.entity->IsRemoved() && hit.entity->IsA(BaseEntity::s_class));
  source = ReferenceOf(src);
  if (BaseEntity* base = AsBase(&src)) base->m_destroyCallbacks.Add(Handle(), &Rope::OnEndRemoved);
  EngineEntity& hitEntity = *hit.entity;
  surface = hit.surface;
  // An entity without a network id cannot be named to the clients, so the hit is kept in world
  // space with no target. Otherwise point, normal and direction go into the target's frame and
  // move with it: for an unrotated, unscaled target at (10, 0, 0), a hit at (12, 0, 0) is stored
  // as (2, 0, 0). `GetTargetPoint` turns it back.
  if (hitEntity.NetworkId() == kNoNetworkId) {
    target = Game::kNoEntityReference;
    attachPoint = hit.point;
    hitNormal = hit.normal;
    hitDirection = direction;
  } else {
    target = Game::EntityReference{0, GameRpcManager::LevelSerial(), static_cast<i32>(hitEntity.NetworkId())};
    static_cast<BaseEntity&>(hitEntity).m_destroyCallbacks.Add(Handle(), &Rope::OnEndRemoved);
    // A target that dies (a car turned wreck) is not removed yet: its death lets the rope go too.
    if (HealthComponent* health = HealthComponentType::Get(&hitEntity)) health->diedListeners.Add(Handle(), &Rope::OnTargetDied);
    const Transform& t = hitEntity.GetTransform();
    attachPoint = t.InverseTransformPoint(hit.point);
    hitNormal = t.rotation.InverseRotate(hit.normal);
    hitDirection = t.rotation.InverseRotate(direction);
  }
  // Bits 6 and 12 of the hit's flags are kept, so 0x1040 sets both. `State` hands them back at the
  // same positions.
  hitFlagA = (hit.flags >> 6) & 1u;
  hitFlagB = (hit.flags >> 12) & 1u;
  RigidObject* body = hit.body ? hit.body : BodyUp(&hitEntity);
  // An end with no body at all counts as fixed to the world, just like a static or kinematic one.
  attachedToWorld = !body || !body->body || body->body->isStaticOrKinematicObject();
  hookDef = hookDefinition;
  coilBonus = bonus;
  // Called after the target, point and flags are set, so a hook that asks `State` gets the values
  // of this attachment.
  if (s_hooks.attached) s_hooks.attached(&src, ResolveTarget());
  // This frame's think pass skips the rope: it has just thought here.
  m_lastThinkFrame = static_cast<i32>(g_FrameTimer.frameCounter);
  Think();
}

void Rope::OnTargetDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  Rope* rope = AsRope(listener);
  // The listener is the rope itself. A replica does nothing here, since its detach effects come
  // with the authority's notification.
  if (rope && !rope->IsRemoved() && !rope->IsReplica()) rope->Detach(false, false);
}

void Rope::OnEndRemoved(EngineEntity* listener, EngineEntity* subject) {
  Rope* rope = AsRope(listener);
  if (!rope || rope->IsRemoved() || rope->IsReplica()) return;
  // Without a subject the handler cannot compare entities, so it judges by the stored reference:
  // an empty source index means the source is the end that went.
  if (!subject) {
    rope->Detach(rope->source.index == -1, false);
    return;
  }
  rope->Detach(subject == rope->ResolveSource(), false);
}

// Ends the rope on the authority. The order matters: `Remove` clears both references, so the ends
// are resolved first, and the notification, the hooks and the effects all come before it. A second
// call finds the rope removed and returns.
void Rope::Detach(bool sourceGone, bool pull) {
  CORE_CHECK(!IsReplica());
  if (IsRemoved()) return;
  // Worked out from the deadline, not from the caller's reason, so a rope that breaks for another
  // cause after its time ran out also counts as expired. A deadline of 0 means no time limit.
  const bool ttlExpired = ttlDeadline != 0.0 && ttlDeadline <= g_FrameTimer.gameTime;
  EngineEntity* tgt = ResolveTarget();
  EngineEntity* src = ResolveSource();
  if (NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteBool(sourceGone);
    payload.WriteBool(pull);
    payload.WriteBool(ttlExpired);
    SendNotification(0, &payload);
  }
  if (s_hooks.detached) s_hooks.detached(src, tgt);
  if (ttlExpired && tgt && src && s_hooks.ttlExpired) s_hooks.ttlExpired(*src, *this);
  DoDetachEffects(sourceGone, pull, ttlExpired);
  Remove();
}

// A pulled rope jerks its target towards the source's rope bone as it lets go.
void Rope::PullTarget(bool ttlExpired) {
  EngineEntity* tgt = ResolveTarget();
  EngineEntity* src = ResolveSource();
  if (!tgt || !src) return;
  const Vec3 at = GetTargetPoint();
  Vec3 d = RopeBonePoint(*src) - at;
  // Ends that lie on the same spot have no direction. The zero vector avoids a division by zero
  // and results in no push.
  d = d.LengthSq() > 1e-12f ? d.Normalized() : Vec3();
  const ScriptTable* defTable = Def() ? Def()->scriptTable : nullptr;
  f32 magnitude = 0.0f, ttlScale = 1.0f;
  if (defTable) {
    defTable->GetFloat("detach_impulse", magnitude);
    defTable->GetFloat("ttl_detach_impulse_scale", ttlScale);
  }
  // The scales multiply: a `detach_impulse` of 1000 with a time-limit scale of 0.5 gives 500, and
  // a drone whose `impulse_scale` is 0.4 then takes 200.
  if (ttlExpired) magnitude *= ttlScale;
  // A drone takes its own share of pushes, as it does for every other impulse.
  if (IsOfClass(*tgt, "Quadrocopter")) {
    f32 scale = 1.0f;
    if (const ScriptTable* t = tgt->Def() ? tgt->Def()->scriptTable : nullptr) t->GetFloat("impulse_scale", scale);
    // The drone's share is held within 0 to 1, so it can weaken the pull but not strengthen or
    // reverse it. A value that is not finite counts as 1.
    magnitude *= std::isfinite(scale) ? std::clamp(scale, 0.0f, 1.0f) : 1.0f;
  }
  // Written as a negation so that NaN is turned away too. A definition without `detach_impulse`
  // leaves 0 and stops here.
  if (!(magnitude > 0.0f) || !std::isfinite(magnitude)) return;
  // The target's own body, or (a part without one) the body of what carries it.
  RigidObject* body = BodyUp(tgt);
  btRigidBody* rb = body ? body->body : nullptr;
  if (!rb || rb->isStaticOrKinematicObject() || rb->getInvMass() == 0.0f) return;
  const Vec3 impulse = d * magnitude;
  rb->activate(true);
  // Bullet takes the point of application relative to the centre of mass, hence the subtraction. A
  // pull beside the centre therefore also turns the target.
  rb->applyImpulse(btVector3(impulse.x, impulse.y, impulse.z), btVector3(at.x, at.y, at.z) - rb->getCenterOfMassPosition());
}

void Rope::UnlinkEnds() {
  // Takes back the listeners added by `Attach`. The references must still resolve here, so they
  // are cleared after the loop. Once they are empty, `GetTargetPoint` reads the attach point as a
  // world position.
  for (EngineEntity* e : {ResolveSource(), ResolveTarget()}) {
    if (BaseEntity* base = AsBase(e)) base->m_destroyCallbacks.Remove(Handle());
    if (HealthComponent* health = e ? HealthComponentType::Get(e) : nullptr) health->diedListeners.Remove(Handle());
  }
  source = target = Game::kNoEntityReference;
}

// May run more than once: the base removal is guarded, the hook handle is emptied after use and
// `ReleasePhysics` returns when nothing is built. The ends are unlinked last, so the steps before
// can still resolve them.
void Rope::Remove() {
  ReleaseEffects();
  if (!IsRemoved()) BaseEntity::Remove();
  if (EngineEntity* hook = EntityIdTable::Get(hookEntity)) hook->Remove();
  hookEntity = kNoEntityHandle;
  ReleasePhysics();
  UnlinkEnds();
}

void Rope::OnEntityNotification(u32 number, BitStream& payload) {
  if (number != 0) {
    StaticString512_t text;
    CORE_LOG(LOG_WARNING, "Unknown entity notification %d for '%s'.", static_cast<int>(number), Describe(text));
    return;
  }
  // The three flags are read in the order in which `Detach` writes them. They are used only after
  // the stream reports that all reads succeeded, so a short payload plays no effect.
  const bool sourceGone = payload.ReadBool();
  const bool pull = payload.ReadBool();
  const bool ttlExpired = payload.ReadBool();
  if (!payload.m_allReadOk) {
    CORE_LOG(LOG_ERROR, "Rope: a short detach notification; dropped");
    return;
  }
  DoDetachEffects(sourceGone, pull, ttlExpired);
}

// ---- queries ----

bool Rope::IsAttachedTo(const EngineEntity& entity) const { return Related(ResolveTarget(), entity); }

Vec3 Rope::GetTargetPoint() const {
  const EngineEntity* t = ResolveTarget();
  return t ? t->GetTransform().TransformPoint(attachPoint) : attachPoint;
}

// The point where a rope leaves its source: the bone named "rope_bone", or the entity's own
// position when it has no model or no such bone.
Vec3 Rope::RopeBonePoint(const EngineEntity& e) {
  if (e.m_renderModel) {
    const i32 bone = e.m_renderModel->FindBone(NameTable::Intern(StringView("rope_bone")));
    if (bone >= 0) return e.BoneWorldMatrix(bone).Translation();
  }
  return e.GetTransform().position;
}

namespace {
struct SnapPrefix {
  const char* text;
  u32 length;
};
// Each length must equal its text's length. One more would draw the terminating zero into the
// comparison, and "joint" would no longer match "joint3".
constexpr SnapPrefix kSnapPrefixes[] = {{"wheel_center", 12}, {"joint", 5}, {"rot", 3},
                                        {"fire", 4},          {"yaw", 3},   {"pitch", 5}};

bool IsSnapBone(const char* name, bool jiggles) {
  // "jiggle" may stand anywhere in the name, while the prefixes below must start it.
  if (jiggles && std::strstr(name, "jiggle")) return true;
  for (const SnapPrefix& p : kSnapPrefixes)
    if (std::strncmp(name, p.text, p.length) == 0) return true;
  return false;
}


bool AnimationLive(const AnimatedEntity& e) {
  const Game::EntityAnimationComponent* c = e.Controller();
  return e.CurrentActivity() != kActivityNone || (c && (c->Current() || c->Overlay()));
}

bool DefFlag(const EngineEntity& e, const char* key) {
  bool v = false;
  if (const ScriptTable* t = e.Def() ? e.Def()->scriptTable : nullptr) t->GetBool(key, v);
  return v;
}
}  // namespace

// The two results may name different bones: `point` moves to the nearest bone of all, `bone` is
// the nearest one with a snap name, or 0 if there is none. With squared distances 9 for the root,
// 4 for an unlisted bone 1 and 6 for "joint1" as bone 2, the point lands on bone 1 and `bone` is
// 2. An entity that fails the checks keeps its point and gets bone 0.
void Rope::SnapToBone(EngineEntity* entity, Vec3& point, i32& bone) {
  bone = 0;
  if (!entity || !(entity->IsA(Car::s_class) || entity->IsA(CarPart::s_class) ||
                   IsOfClass(*entity, "Quadrocopter") || IsOfClass(*entity, "Turret")))
    return;
  // The cast relies on the class test above having let through only cars, car parts, drones and
  // turrets.
  if (!AnimationLive(static_cast<const AnimatedEntity&>(*entity)) || DefFlag(*entity, "disable_rope_snap")) return;
  const bool jiggles = !DefFlag(*entity, "disable_rope_jiggle_bone_snap");
  const i32 count = entity->PoseBoneCount();
  // Only a mesh model names its bones; any other names every bone "__World__", which no rule takes.
  const RenderModel* model = entity->m_renderModel && !entity->m_renderModel->hasTreeData ? entity->m_renderModel : nullptr;
  const u32 named = model ? model->BoneCount() : 0;
  auto position = [entity](i32 i) { return entity->BoneWorldMatrix(i).Translation(); };
  Vec3 best = position(0);
  f32 bestDistance = (best - point).LengthSq();
  f32 eligibleDistance = 3.4028235e38f;
  for (i32 i = 1; i < count; ++i) {
    const Vec3 at = position(i);
    const f32 v = (at - point).LengthSq();
    // On equal distance the bone found first is kept.
    if (v >= eligibleDistance) continue;
    // Past the nearest eligible bone nothing can be nearer than the best already held, so the point
    // ends on the nearest bone of the whole skeleton.
    if (v < bestDistance) {
      best = at;
      bestDistance = v;
    }
    const char* name = static_cast<u32>(i) < named ? NameTable::GetText(model->boneNames[static_cast<u32>(i)]) : nullptr;
    if (!name || !IsSnapBone(name, jiggles)) continue;
    bone = i;
    eligibleDistance = v;
  }
  point = best;
}

// Finds the first rope in the entity's world with either end related to it, or -1. The index
// serves `At` in the same world and should not be kept, since destroying a rope reorders the list.
i32 Rope::FindRopeIndex(const EngineEntity& entity) {
  const Vector<Rope*>* list = ListOf(entity.World(), false);
  for (u32 i = 0; list && i < list->Size(); ++i) {
    const Rope* r = (*list)[i];
    if (Related(r->ResolveTarget(), entity) || Related(r->ResolveSource(), entity)) return static_cast<i32>(i);
  }
  return -1;
}

// Any index outside the list gives null, so the -1 of `FindRopeIndex` can be passed straight in.
Rope* Rope::At(const EntityWorld* world, i32 index) {
  const Vector<Rope*>* list = ListOf(world, false);
  return list && index >= 0 && static_cast<u32>(index) < list->Size() ? (*list)[static_cast<u32>(index)] : nullptr;
}

u32 Rope::Count(const EntityWorld* world) {
  const Vector<Rope*>* list = ListOf(world, false);
  return list ? list->Size() : 0;
}

void Rope::RefreshAnchors(const EngineEntity& entity) {
  const Vector<Rope*>* list = ListOf(entity.World(), false);
  for (u32 i = 0; list && i < list->Size(); ++i) {
    Rope* r = (*list)[i];
    EngineEntity* src = r->ResolveSource();
    // A rope that is not simulated has no anchors to move. It takes its end points fresh when
    // `InitPhysics` builds it.
    if (!r->m_physicsRope || !src) continue;
    if (!Related(r->ResolveTarget(), entity) && !Related(src, entity)) continue;
    r->m_physicsRope->SetAnchorPoints(RopeBonePoint(*src), r->GetTargetPoint());
  }
}

// ---- replication ----

void Rope::WriteNetState(const SnapshotContext&, BitStreamDelta& s) {
  // The order and width of these writes must match `ReadNetState`. No hook definition is -1, which
  // travels as 0xFFFFFFFF and is recognised there.
  s.WriteVarUInt32(static_cast<u32>(hookDef));
  // Clients read every id as a network id: a source known only by its handle goes as none.
  u32 src = 0;
  if (source.kind == 0 && source.index >= 0) {
    // Ids travel raised by one so that 0 can mean none: index 41 is sent as 42. The target below
    // is written the same way.
    src = static_cast<u32>(source.index) + 1;
  } else if (source.index >= 0) {
    CORE_LOG(LOG_ERROR, "Rope: source without network id written as none");
  }
  s.WriteVarUInt32(src);
  s.WriteVarUInt32(target.index >= 0 ? static_cast<u32>(target.index) + 1 : 0);
  s.WriteDelta64(ShortVec3::Pack(attachPoint));
  s.WriteUInt32(PackDirectionSpherical(hitNormal));
  s.WriteUInt32(PackDirectionSpherical(hitDirection));
  s.WriteVarUInt32(static_cast<u32>(surface));
  s.WriteFloat(ttlDuration);
  // Sent as a time on the server's clock. The reader moves it onto its own.
  s.WriteFloat(static_cast<f32>(ttlDeadline));
}

bool Rope::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const u32 hook = s.ReadVarUInt32();
  const u32 src = s.ReadVarUInt32();
  const u32 tgt = s.ReadVarUInt32();
  const Vec3 point = s.ReadNormalizedVec();
  const u32 normal = s.ReadUInt32();
  const u32 dir = s.ReadUInt32();
  const u32 surf = s.ReadVarUInt32();
  const f32 duration = s.ReadFloat();
  const f32 deadline = s.ReadFloat();
  // All fields are read into locals first, so a state that ends early or holds bad numbers leaves
  // the rope as it was.
  if (s.failed) return false;
  if (!Finite(point) || !std::isfinite(duration) || !std::isfinite(deadline)) {
    CORE_LOG(LOG_ERROR, "Rope: a state with values that are not finite; kept the old one");
    return false;
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  // A hook index outside the local table is replaced by -1, so that later lookups stay in range.
  // The rest of the state is still taken.
  if (hook != 0xFFFFFFFFu && (!defs || hook >= defs->Count())) {
    CORE_LOG(LOG_ERROR, "Rope: hook definition %u outside the %u definitions; none kept", hook, defs ? defs->Count() : 0u);
    hookDef = -1;
  } else {
    hookDef = static_cast<i32>(hook);
  }
  source = ReferenceFromWire(context, src);
  target = ReferenceFromWire(context, tgt);
  attachPoint = point;
  auto direction = [](u32 code, const Vec3& fallback) {
    if (code != kNoDirectionCode) return UnpackDirectionSpherical(code);
    CORE_LOG(LOG_ERROR, "Rope: a direction without length; (0, 0, -1) taken");
    return fallback;
  };
  hitNormal = direction(normal, Vec3(0, 0, -1));
  hitDirection = direction(dir, Vec3(0, 0, -1));
  surface = static_cast<i32>(surf);
  ttlDuration = duration;
  // Shifts the deadline from the server's clock to the local one: deadline 105 at server time 100
  // leaves 5 seconds, which at local time 40 becomes 45. Zero is kept apart because it means no
  // limit and must not turn into a real time.
  ttlDeadline = deadline == 0.0f ? 0.0 : static_cast<f64>(deadline) - context.serverTime + g_FrameTimer.gameTime;
  return true;
}

// ---- physics ----

void Rope::InitPhysics() {
  // Builds the simulated rope once the joints are known and the ends have live bodies. No target
  // is fine and gives a rope to a fixed point, but a target without a body stops the build. The
  // early returns change no physics state, so the call can be repeated later.
  FindJointBones();
  if (m_physicsRope || m_refused || !m_jointsChecked || IsRemoved()) return;
  EngineEntity* src = ResolveSource();
  if (!src) return;
  EngineEntity* tgt = ResolveTarget();
  RigidObject* sourceBody = BodyUp(src);
  RigidObject* targetBody = tgt ? BodyUp(tgt) : nullptr;
  if (!sourceBody || (tgt && !targetBody)) return;
  if (!sourceBody->body || sourceBody->IsDestroyed() || (targetBody && (!targetBody->body || targetBody->IsDestroyed())))
    return;
  const f32 sourceMass = MassOf(sourceBody);
  const f32 targetMass = targetBody ? MassOf(targetBody) : kNoMass;
  // The lighter end sets the mass. Ends of 2000 and 500 with a coefficient of 0.1 give 50, which
  // limits of 1 and 40 cut to 40. The upper limit is applied last, so it wins if the two are
  // crossed.
  const f32 mass = std::min(std::max(std::min(sourceMass, targetMass) * massCoef, minMass), maxMass);
  Physics::RopeDesc d;
  d.source = sourceBody;
  d.target = targetBody;
  d.sourceAnchor = RopeBonePoint(*src);
  d.targetAnchor = GetTargetPoint();
  // One node fewer than joints. With the three joints that `FindJointBones` demands there are at
  // least two nodes, as `UpdateJoints` needs.
  d.nodeCount = jointBones.Size() - 1;
  d.totalMass = mass;
  d.group = kRopeGroup;
  d.layerMask = m_layerMask;
  d.owner = this;
  m_physicsRope = Physics::Rope::Create(sourceBody->world, d);
  if (!m_physicsRope) return;
  if (!IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::RopesAttached);
  EntityPhysicsPrePostUpdateComponent::Add(this);
  // The bonus is a fraction added to the speed: a coil speed of 4 with a bonus of 0.25 runs at 5.
  m_physicsRope->SetParameters(coilSpeed * (1.0f + coilBonus), minAbsoluteLength, maxRelativeStretch, maxAbsoluteStretch);
  // Each watch is its own allocation, which its callback frees. If both ends hang from one body a
  // single watch is enough, because the callback checks both anchors.
  sourceBody->AddDestroyCallback(&OnAnchoredBodyGone, new BodyWatch{Handle(), sourceBody});
  if (targetBody && targetBody != sourceBody)
    targetBody->AddDestroyCallback(&OnAnchoredBodyGone, new BodyWatch{Handle(), targetBody});
}

void Rope::ReleasePhysics() {
  // Safe to repeat. While the rope is not removed, the next `Think` finds no simulation, calls
  // `SpawnHook` and hides the entity.
  if (!m_physicsRope) return;
  EntityPhysicsPrePostUpdateComponent::Remove(this);
  // The bodies' watches find no rope holding them any more and free themselves when they run.
  m_physicsRope->Destroy();
  m_physicsRope = nullptr;
}

void Rope::PrePhysicsStep(f32 dt) {
  if (m_physicsRope) m_physicsRope->CoilStep(dt);
}

void Rope::PostPhysicsStep() {
  if (!m_physicsRope) return;
  m_physicsRope->StoreNodePositions();
  m_physicsRope->Interpolate(1.0f);
}

// ---- think and break rules ----

void Rope::Think() {
  if (!m_physicsRope && !IsRemoved()) SpawnHook();
  SetHidden(m_physicsRope == nullptr);
  if (!m_physicsRope) return;
  // The break rules run on the authority alone. Each one returns right after `Detach`, because
  // that has released the physics rope which `UpdateJoints` below uses without a check.
  if (!IsReplica()) {
    const f64 now = g_FrameTimer.gameTime;
    if (now >= hardnessEnd) {
      const f32 rest = m_physicsRope->RestLength();
      const f32 d = m_physicsRope->EndDistance();
      // With a rest length of 10, a relative limit of 0.5 and an absolute one of 3, min(5, 3) = 3
      // is allowed, so the rope gives way once its ends are more than 13 apart. If the definition
      // uses impulse limits, the stretch alone is not enough and `CheckImpulseBreak` must agree.
      if (d - rest > std::min(rest * maxRelativeStretch, maxAbsoluteStretch) && (!useLimitsForBreak || CheckImpulseBreak())) {
        ModuleEffects::Count(ModuleEffects::Effect::RopesBroken);
        Detach(false, false);
        return;
      }
    }
    if (ttlDeadline != 0.0 && now >= ttlDeadline) {
      // Of the detaches in this method, this is the one that can ask for a pull on the target.
      Detach(false, pullOnTtlDetach);
      return;
    }
    if (IsObstructed()) {
      ModuleEffects::Count(ModuleEffects::Effect::RopesBroken);
      Detach(false, false);
      return;
    }
    if (useLimitsForBreak && breakTimer != 0.0 && breakTimer <= now) {
      ModuleEffects::Count(ModuleEffects::Effect::RopesBroken);
      Detach(false, false);
      return;
    }
  }
  UpdateJoints();
  UpdateEffects();
}

bool Rope::CheckImpulseBreak() {
  CORE_CHECK(!IsReplica());
  EngineEntity* tgt = ResolveTarget();
  EngineEntity* src = ResolveSource();
  if (!useLimitsForBreak || !tgt || !src) return false;
  // A target mounted on another entity is carried by it, so speed and mass are taken from the
  // parent's body.
  EngineEntity* mover = AsBase(tgt->Parent()) ? tgt->Parent() : tgt;
  RigidObject* body = BodyUp(mover);
  if (!body || !body->body) return false;
  const btVector3 lv = body->body->getLinearVelocity();
  const Vec3 v(lv.x(), lv.y(), lv.z());
  // The dot product is positive only while the target moves away from the source. Movement towards
  // it or straight across does not strain the rope.
  if (Dot(v, tgt->GetTransform().position - src->GetTransform().position) <= 0.0f) return false;
  const f32 mass = MassOf(body);
  // The speed is scaled by 3.6 before it meets the mass, and the definition's limits are compared
  // on that scale: a velocity of 10 and a mass of 1500 give 36 * 1500 = 54000.
  const f32 speed = v.Length() * 3.6f;
  const f32 impulse = speed * mass;
  const f64 now = g_FrameTimer.gameTime;
  if (impulse > limitForBreak) {
    if (DebugWeapons()) CORE_LOG(LOG_INFO, "Destroy rope speed: %.2f mass: %.2f curImpulse: %.2f", speed, mass, impulse);
    return true;
  }
  if (impulse > limitForBreakDelay && now >= breakTimer) {
    breakTimer = now + breakDelay;
    if (DebugWeapons()) CORE_LOG(LOG_INFO, "Set break timer: %.1f sec", static_cast<double>(breakDelay));
  }
  return false;
}

bool Rope::IsObstructed() {
  CORE_CHECK(!IsReplica());
  if (!breakWhenIntersected || !World() || !m_physicsRope) return false;
  EngineEntity* src = ResolveSource();
  EngineEntity* tgt = ResolveTarget();
  if (!src || !tgt) return false;
  PhysicsQueryWorld query;
  query.physicsWorld = m_physicsRope->Object() ? m_physicsRope->Object()->world : nullptr;
  if (!query.physicsWorld) return false;
  IgnoreEnds filter;
  filter.a = src;
  filter.b = tgt;
  const f64 now = g_FrameTimer.gameTime;
  // A clear line pushes the deadline ahead of the present, and a blocked one leaves it alone. If
  // the line was last clear at 20.0 with a delay of 0.5, the rope counts as obstructed from 20.5
  // on, and one clear trace before that starts the wait again.
  if (!Physics::TraceLineAny(query, RopeBonePoint(*src), GetTargetPoint(), &filter, 0xFFFFFFFFu, m_layerMask))
    intersectionDeadline = now + Car_Rope_IntersectBreakDelay.Float();
  return now >= intersectionDeadline;
}

void Rope::UpdateJoints() {
  const u32 n = m_physicsRope->NodeCount();
  const u32 joints = jointBones.Size();
  // At least two nodes are needed, since the blend below divides by the last node's index.
  if (n < 2 || joints == 0) return;
  const u32 last = n - 1;
  Vec3 l, h;
  if (cl_drawPhysicsRope.Int() == 0) {
    // `l` is the gap between the source's rope bone and the first node, `h` the gap at the other
    // end, measured to the hook if there is one and else to the attach point. Spreading both over
    // the rope makes the drawn ends meet what they hang from, though the simulation may lag
    // behind.
    if (EngineEntity* src = ResolveSource()) l = RopeBonePoint(*src) - m_physicsRope->NodeDisplayPosition(0);
    const u32 k = std::min(joints - 1, last);
    if (EngineEntity* hook = EntityIdTable::Get(hookEntity))
      h = hook->GetTransform().position - m_physicsRope->NodeDisplayPosition(k);
    else if (ResolveTarget())
      h = GetTargetPoint() - m_physicsRope->NodeDisplayPosition(k);
  }
  m_points.Resize(joints);
  m_jointMatrices.Resize(joints);
  for (u32 i = 0; i < joints; ++i) {
    // The extra joint shares the last node: four joints on three nodes take nodes 0, 1, 2 and 2.
    const u32 m = std::min(i, last);
    // The correction fades from `l` to `h` along the rope. With five nodes, node 1 gets three
    // quarters of `l` and one quarter of `h`.
    m_points[i] = m_physicsRope->NodeDisplayPosition(m) + (h - l) * (static_cast<f32>(m) / static_cast<f32>(last)) + l;
  }
  m_boundsMin = m_boundsMax = m_points[0];
  for (const Vec3& p : m_points) {
    m_boundsMin = Vec3(std::min(m_boundsMin.x, p.x), std::min(m_boundsMin.y, p.y), std::min(m_boundsMin.z, p.z));
    m_boundsMax = Vec3(std::max(m_boundsMax.x, p.x), std::max(m_boundsMax.y, p.y), std::max(m_boundsMax.z, p.z));
  }
  // The margin gives a box with some thickness even to a perfectly straight rope along one axis.
  m_boundsMin = m_boundsMin - Vec3(0.05f, 0.05f, 0.05f);
  m_boundsMax = m_boundsMax + Vec3(0.05f, 0.05f, 0.05f);
  PoseJointBones();
}

// Each joint bone sits on its point, its Z axis along the rope from the point before. The points are
// world positions and the pose holds the model's own frame: the rope stands where it was spawned.
void Rope::PoseJointBones() {
  const u32 joints = jointBones.Size();
  const Matrix4 toLocal = Matrix4::Inverse(GetTransform().ToMatrixWithScale());
  for (u32 j = 0; j < joints; ++j) {
    // The first joint has no point before it and looks towards the second instead.
    const Vec3 d = j == 0 ? (joints > 1 ? m_points[1] - m_points[0] : Vec3()) : m_points[j] - m_points[j - 1];
    Matrix4 world = Matrix4::Identity();
    // Points no more than 0.1 apart give no dependable direction, so the joint keeps the world's
    // axes. This holds for the last joint whenever it shares its node with the one before.
    if (d.LengthSq() > 0.01f) {
      const Vec3 z = d.Normalized();
      const f32 lift = Dot(z, Vec3(0, 1, 0));
      // For a nearly vertical rope the usual up vector is almost parallel to z and the cross
      // product would shrink towards zero, so a horizontal one replaces it.
      const Vec3 up = std::fabs(lift) > 0.99f ? Vec3(0, 0, lift < 0.0f ? -1.0f : 1.0f) : Vec3(0, 1, 0);
      const Vec3 x = Cross(z, up);
      // Crossing in this order keeps the axes right-handed: z (0, 0, 1) with up (0, 1, 0) gives x
      // (-1, 0, 0) and y (0, -1, 0).
      const Vec3 y = Cross(z, x);
      world.SetAxis(0, x.Normalized(), 0.0f);
      world.SetAxis(1, y.Normalized(), 0.0f);
      world.SetAxis(2, z, 0.0f);
    }
    world.SetAxis(3, m_points[j], 1.0f);
    m_jointMatrices[j] = world * toLocal;
  }
  // The box the renderer culls by is the model's own: the corners of the world box taken back.
  const Vec3 lo = m_boundsMin, hi = m_boundsMax;
  Vec3 localMin, localMax;
  for (u32 c = 0; c < 8; ++c) {
    // The bits of c pick the corner: 5 is high x, low y, high z. All eight are needed, because
    // after a rotation any of them can be the outermost.
    const Vec3 corner = toLocal.TransformPoint(Vec3(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z));
    localMin = c == 0 ? corner : Vec3(std::min(localMin.x, corner.x), std::min(localMin.y, corner.y), std::min(localMin.z, corner.z));
    localMax = c == 0 ? corner : Vec3(std::max(localMax.x, corner.x), std::max(localMax.y, corner.y), std::max(localMax.z, corner.z));
  }
  m_localBoundsMin = localMin;
  m_localBoundsMax = localMax;
  if (ModelPose* pose = m_pose) {
    // A joint bone beyond the pose's bones is skipped, so a shorter pose is not written past its
    // end.
    for (u32 j = 0; j < joints; ++j)
      if (jointBones[j] < pose->bones.Size()) pose->bones[jointBones[j]] = m_jointMatrices[j];
    pose->changed = true;
  }
  // What hangs from the joints (the contact particles) moves with them.
  if (FirstChild()) UpdateChildTransforms(true);
}

// ---- start-up ----

Rope::Hooks Rope::s_hooks;

// Takes a plain entity so that callers need not know the rope class. Anything that is not a rope,
// and any replica, is left alone.
void Rope::Release(EngineEntity& e, bool a, bool b) {
  if (Rope* r = AsRope(&e); r && !r->IsReplica()) r->Detach(a, b);
}

bool Rope::State(EngineEntity& e, EngineEntity** held, Vec3* hookPoint, f64* expiry, bool* anchored, u32* keptFlags) {
  Rope* r = AsRope(&e);
  // The outputs are written only when the entity is a rope. All the pointers must then be valid,
  // since none is checked.
  if (!r) return false;
  *held = r->ResolveTarget();
  *hookPoint = r->GetTargetPoint();
  *expiry = r->ttlDeadline;
  *anchored = r->attachedToWorld;
  *keptFlags = (r->hitFlagA ? 1u << 6 : 0u) | (r->hitFlagB ? 1u << 12 : 0u);
  return true;
}

namespace ropes {
// The visitor ends the walk by returning false and may get null for either end. It must not
// destroy or spawn ropes in this world, as that changes the list being walked.
void ForEachRope(const EntityWorld* world, bool (*visit)(EngineEntity*, EngineEntity*, void*), void* context) {
  if (const Vector<Rope*>* list = ListOf(world, false))
    for (Rope* r : *list)
      if (!visit(r->ResolveSource(), r->ResolveTarget(), context)) return;
}
}  // namespace ropes

void RegisterRopeClass() {
  Rtti::RegisterClass(&Rope::s_class);
  PrecacheHandlerTable::Register(Rope::s_class, &Rope::Precache);
  // A car's refreshed body moves its centre of mass: the ropes at the car take their ends again.
  if (!CarThink().reattachRopes) CarThink().reattachRopes = [](Car& car) { Rope::RefreshAnchors(car); };
  Gameplay().forEachRope = &ropes::ForEachRope;
}
