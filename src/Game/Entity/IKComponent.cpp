// [SECTION] constraint types and the shortest arc
// [SECTION] reading the definition
// [SECTION] link model transforms
// [SECTION] solving a chain
// [SECTION] constraints
// [SECTION] writing the pose, individual bones
#include "Game/Entity/IKComponent.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"

namespace {
// Bends chains of bones so that each chain's last bone reaches a target, and holds single bones to
// constraints, all on top of an animated pose. The definition script is read first into chains,
// whose links run from root to effector, and into a list of individually constrained bones. A pass
// then copies the pose into the links of each active chain, solves by turning one link after
// another towards the target, and writes the local transforms back. While a chain is solved,
// m_state holds the chain, its settings and the set of links whose model transforms are out of
// date. Angles are degrees in the script and radians from loading on.
constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;
// The largest finite float. LimitLinkRotationSpeed only limits links whose speed is below it.
constexpr f32 kNoSpeedLimit = 3.4028235e38f;
const Vec3 kUp(0, 1, 0);
const Vec3 kSide(1, 0, 0);

// Leaves the part of v that lies in the plane across n. n must have unit length, because the dot
// product is not divided by its squared length.
Vec3 Reject(const Vec3& v, const Vec3& n) { return v - n * Dot(v, n); }
// An exact test, meant for vectors left at zero to mean "not given"; a tiny vector still counts as
// a direction.
bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
f32 Dot4(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
}  // namespace

// ---- [SECTION] constraint types and the shortest arc

namespace {
// Null when the enum is not registered, so both callers check before using it.
const EnumInfo* ConstraintTypes() {
  const TypeInfo* t = TypeRegistry::Global().FindByName(StringView("EIKConstraintType"));
  return t ? t->Enum() : nullptr;
}
}  // namespace

// Null when the constraint enum is not registered.
const char* IKConstraintTypeName(EIKConstraintType type) {
  const EnumInfo* e = ConstraintTypes();
  return e ? e->NameOf(static_cast<i32>(type)) : nullptr;
}

// Looks the name up in the reflected enum and reads the entry's value, since an entry's position
// need not equal its value. An empty or unknown name, or an unregistered enum, gives None.
EIKConstraintType ParseIKConstraintType(StringView name) {
  const EnumInfo* e = ConstraintTypes();
  const i32 index = e && name.len ? e->FindIndex(name) : -1;
  if (index < 0) return EIKConstraintType::None;
  const i32 value = e->Entry(static_cast<u32>(index)).value;
  // "Num" is the count, never a constraint.
  return value >= 0 && value < static_cast<i32>(EIKConstraintType::Num) ? static_cast<EIKConstraintType>(value)
                                                                        : EIKConstraintType::None;
}

// The shortest turn from one direction to the other; the inputs need not have unit length. With h
// halfway between the unit vectors, the cross and dot products of from and h are already the sine
// and cosine of half the angle, so no trigonometry is needed. From (1,0,0) to (0,1,0), h is
// (0.707,0.707,0) and the result is (0,0,0.707,0.707), a quarter turn about z.
Quat QuaternionFromTo(const Vec3& fromIn, const Vec3& toIn) {
  const Vec3 from = fromIn.Normalized(), to = toIn.Normalized();
  // A zero direction has no arc (the half-vector form would give a zero quaternion).
  if (from.LengthSq() == 0.0f || to.LengthSq() == 0.0f) return Quat::Identity();
  const Vec3 diff = from - to, sum = from + to;
  if (std::fabs(diff.x) < 0.001f && std::fabs(diff.y) < 0.001f && std::fabs(diff.z) < 0.001f) return Quat::Identity();
  // A sum near zero means opposite directions: there is no usable halfway vector, and the code
  // below picks an axis for a half turn.
  if (std::fabs(sum.x) >= 0.001f || std::fabs(sum.y) >= 0.001f || std::fabs(sum.z) >= 0.001f) {
    const Vec3 h = sum.Normalized();
    const Vec3 c = Cross(from, h);
    return Quat(c.x, c.y, c.z, Dot(from, h));
  }
  // Any axis across from will do for a half turn. The helper c is chosen from components of from
  // that are not its largest, so it is never parallel to it and the cross product cannot vanish.
  // For (0,1,0), c is (1,0,0) and the axis is (0,0,-1).
  const f32 ax = std::fabs(from.x), ay = std::fabs(from.y), az = std::fabs(from.z);
  Vec3 c;
  if (az >= ax)
    c = Vec3(1, 0, 0);
  else if (ay <= az)
    c = Vec3(0, 1, 0);
  else
    c = Vec3(0, 0, 1);
  const Vec3 axis = Cross(from, c).Normalized();
  return Quat(axis.x, axis.y, axis.z, 0.0f);
}

// ---- [SECTION] reading the definition

namespace {
// A missing key gives -1; callers take a negative index as "no such bone".
i32 ResolveBone(const AnimSkeleton& skeleton, const ScriptTable& t, const char* key) {
  const char* name = nullptr;
  if (!t.GetString(key, name) || !name) return -1;
  return skeleton.FindBone(StringView(name));
}

// A vector is a script Vec3, or a table {x =, y =, z =} whose missing parts are 0; the default when
// the key holds neither.
Vec3 ReadVector(const ScriptTable& t, const char* key, const Vec3& fallback) {
  Vec3 direct;
  if (t.GetVec3(key, direct)) return Vec3(direct.x, direct.y, direct.z);
  ScriptTable v;
  if (!t.GetTable(key, v)) return fallback;
  f32 x = 0, y = 0, z = 0;
  v.GetFloat("x", x);
  v.GetFloat("y", y);
  v.GetFloat("z", z);
  return Vec3(x, y, z);
}

// A missing key quietly gives up, while a given vector with all parts below 0.001 is logged and
// replaced by up. The message must hold exactly one %s, for the definition name. The result is not
// normalized.
Vec3 ReadAxis(const ScriptTable& t, const char* key, const char* message, const char* defName) {
  Vec3 v = ReadVector(t, key, kUp);
  if (std::fabs(v.x) < 0.001f && std::fabs(v.y) < 0.001f && std::fabs(v.z) < 0.001f) {
    CORE_LOG(LOG_ERROR, message, defName);
    v = kUp;
  }
  return v;
}

// Stores each limit as a direction, so that solving can compare sides with cross products instead
// of extracting angles. A hinge turns about the side axis, so its limits lie in the y-z plane with
// 0 degrees at up: 90 becomes (0,0,1). Otherwise the twist is about up, and the limits lie in the
// x-z plane with 0 degrees at side. One limit alone switches limiting on, with the other at 0
// degrees.
void ReadTwist(const ScriptTable& t, IKConstraint& c, bool hinge) {
  f32 low = 0.0f, high = 0.0f;
  const bool hasLow = t.GetFloat("twist_limit_low", low), hasHigh = t.GetFloat("twist_limit_high", high);
  low *= kDegToRad;
  high *= kDegToRad;
  c.hasTwistLimits = hasLow || hasHigh;
  if (hinge) {
    c.lowTwistDirection = Vec3(0, std::cos(low), std::sin(low));
    c.highTwistDirection = Vec3(0, std::cos(high), std::sin(high));
  } else {
    c.lowTwistDirection = Vec3(std::cos(low), 0, std::sin(low));
    c.highTwistDirection = Vec3(std::cos(high), 0, std::sin(high));
  }
}

// A missing or unknown type becomes None, which the solver passes over. Parameters are read only
// for the type that uses them.
void ParseIKConstraint(const AnimSkeleton& skeleton, const ScriptTable& t, IKConstraint& c, const char* defName) {
  const char* typeName = nullptr;
  c.type =
      t.GetString("type", typeName) && typeName ? ParseIKConstraintType(StringView(typeName)) : EIKConstraintType::None;
  switch (c.type) {
    case EIKConstraintType::BallAndSocket: {
      f32 cone = 0.0f;
      if (t.GetFloat("cone_rot_limit", cone)) c.coneAngle = cone * kDegToRad;
      ReadTwist(t, c, false);
      break;
    }
    case EIKConstraintType::Hinge: ReadTwist(t, c, true); break;
    case EIKConstraintType::LookAt:
      c.targetBone = ResolveBone(skeleton, t, "bone");
      if (c.targetBone < 0) {
        // Falls back to bone 0, so the index stays usable after the error.
        c.targetBone = 0;
        CORE_LOG(LOG_ERROR, "Invalid bone for constraint `LookAt` in def: %s", defName);
      }
      break;
    case EIKConstraintType::AlignOnAxis:
      c.axis = ReadAxis(t, "axis",
                        "Invalid param `axis` for constraint `AlignOnAxis` in def: %s! `axis` can't be zero vector!",
                        defName);
      c.normal = ReadAxis(
          t, "normal", "Invalid param `normal` for constraint `AlignOnAxis` in def: %s! `axis` can't be zero vector!",
          defName);
      break;
    case EIKConstraintType::AlignOnExternalAxis:
      c.axis = ReadAxis(t, "axis",
                        "Invalid param `axis` for constraint `AlignOnAxis` in def: %s! `axis` can't be zero vector!",
                        defName);
      // For this type the normal is the direction that the axis is turned to, not a plane to
      // project onto; see ApplyLinkConstraints.
      c.normal = kUp;
      break;
    case EIKConstraintType::PoleVector:
      c.axis = ReadAxis(t, "axis",
                        "Invalid param `axis` for constraint `PoleVector` in def: %s! `axis` can't be zero vector!",
                        defName);
      break;
    default: break;
  }
}

// The bone index must be valid. The bind rotation is kept because the joint constraints measure
// their limits from it.
IKLink MakeLink(const AnimSkeleton& skeleton, i32 bone) {
  IKLink link;
  link.bone = bone;
  link.bindTranslation = skeleton.Bind(static_cast<u32>(bone)).translation;
  link.bindRotation = skeleton.Bind(static_cast<u32>(bone)).rotation;
  return link;
}
}  // namespace

// Replaces what an earlier load produced. Without a table the component has no chains or
// individual bones but still counts as loaded.
void Game::IKComponent::Load(const AnimSkeleton& skeleton, const ScriptTable* ikTable, const char* defName) {
  m_chains.Clear();
  m_individual.Clear();
  if (ikTable && ikTable->IsTable()) {
    m_hasIK = true;
    LoadChains(skeleton, *ikTable, defName);
    LoadIndividualBones(skeleton, *ikTable, defName);
  }
  m_loaded = true;
}

void Game::IKComponent::LoadFromDef(const AnimSkeleton& skeleton, const EntityDef* def) {
  const ScriptTable* table = def ? def->scriptTable : nullptr;
  ScriptTable ik;
  const bool hasIK = table && table->IsValid() && table->GetTable("IK", ik);
  const StringView defName = def ? def->Name() : StringView();
  // A StringView carries a length and need not end in a zero, while the log messages take %s,
  // hence the bounded copy. Names beyond 127 characters are cut.
  char name[128];
  std::snprintf(name, sizeof(name), "%.*s", static_cast<int>(defName.len), defName.ptr ? defName.ptr : "");
  Load(skeleton, hasIK ? &ik : nullptr, name);
}

// Walks from the effector up through the parents to the root, then reverses the links. The chain
// is added before its bones are checked, so an invalid entry stays in m_chains with no links;
// preparing, solving and writing all cope with such an empty chain.
void Game::IKComponent::LoadChains(const AnimSkeleton& skeleton, const ScriptTable& ik, const char* defName) {
  ScriptTable chains;
  if (!ik.GetTable("chains", chains)) return;
  for (i32 e = 0; e < chains.Length(); ++e) {
    ScriptTable entry;
    if (!chains.GetTableAt(e, entry)) continue;
    IKChain& chain = m_chains.EmplaceBack();
    chain.rootBone = ResolveBone(skeleton, entry, "root");
    chain.effectorBone = ResolveBone(skeleton, entry, "effector");
    if (chain.effectorBone < 0) {
      CORE_LOG(LOG_ERROR, "Invalid IK chain in entity def `%s`! Effector bone not found!", defName);
      continue;
    }
    if (chain.effectorBone == chain.rootBone) continue;
    bool broken = false;
    for (i32 bone = chain.effectorBone;;) {
      chain.links.PushBack(MakeLink(skeleton, bone));
      const i32 parent = skeleton.Parent(static_cast<u32>(bone));
      // Ends the walk when it runs past the top of the skeleton, meets bone 0 though the root is
      // another bone, or grows too long. A root name that was not found is -1 and also fails here,
      // because this test precedes the comparison with the root. At most 254 links pass, which
      // makes 255 with the root.
      if (parent < 0 || (parent == 0 && chain.rootBone != 0) || chain.links.Size() >= 255) {
        broken = true;
        break;
      }
      if (parent == chain.rootBone) break;
      bone = parent;
    }
    if (broken) {
      CORE_LOG(LOG_ERROR,
               "Invalid IK chain in entity def `%s`! Chain is broken: can't find link from effector to root!", defName);
      chain.links.Clear();
      continue;
    }
    entry.GetFloat("speed_factor", chain.speedFactor);
    entry.GetFloat("goal_threshold", chain.goalThreshold);
    entry.GetInt("solver_steps_num", chain.solverSteps);
    chain.links.PushBack(MakeLink(skeleton, chain.rootBone));
    // The walk stored the effector first, but a link's model transform is built from the link
    // before it, so the root must come first: bones 7, 5, 3 become 3, 5, 7.
    for (u32 a = 0, b = chain.links.Size() - 1; a < b; ++a, --b) {
      const IKLink t = chain.links[a];
      chain.links[a] = chain.links[b];
      chain.links[b] = t;
    }
    ScriptTable bonesDesc;
    if (!entry.GetTable("bones_desc", bonesDesc)) continue;
    for (IKLink& link : chain.links) {
      ScriptTable desc;
      // Descriptions are keyed by bone name; a link without one keeps its defaults.
      if (!bonesDesc.GetTable(skeleton.Name(static_cast<u32>(link.bone)), desc)) continue;
      bool disabled = false;
      desc.GetBool("modify_disabled", disabled);
      link.modifyDisabled = disabled;
      // A disabled link is never turned or written, so its remaining settings are not read.
      if (disabled) continue;
      bool mix = false;
      desc.GetBool("mix_with_animation", mix);
      link.mixWithAnimation = mix;
      f32 degPerSec = 0.0f;
      if (desc.GetFloat("deg_per_sec", degPerSec)) link.maxAngularSpeed = degPerSec * kDegToRad;
      ScriptTable constraints;
      if (!desc.GetTable("constraints_desc", constraints)) continue;
      // A link has two constraint slots; further entries are ignored here without a message.
      for (i32 c = 0; c < constraints.Length() && c < 2; ++c) {
        ScriptTable ct;
        if (constraints.GetTableAt(c, ct)) ParseIKConstraint(skeleton, ct, link.constraints[c], defName);
      }
    }
  }
}

// Bones that cannot be found are skipped without a message. The key here is "constraint_desc",
// while chain links use "constraints_desc".
void Game::IKComponent::LoadIndividualBones(const AnimSkeleton& skeleton, const ScriptTable& ik, const char* defName) {
  ScriptTable bones;
  if (!ik.GetTable("individual_bones_constraints", bones)) return;
  for (i32 e = 0; e < bones.Length(); ++e) {
    ScriptTable entry;
    if (!bones.GetTableAt(e, entry)) continue;
    const i32 bone = ResolveBone(skeleton, entry, "bone");
    if (bone < 0) continue;
    IKLink& link = m_individual.EmplaceBack(MakeLink(skeleton, bone));
    ScriptTable constraints;
    if (!entry.GetTable("constraint_desc", constraints)) continue;
    i32 count = constraints.Length();
    if (count > 2) {
      CORE_LOG(LOG_ERROR,
               "Too much constraints for bone %s, in entity def `%s`! Can use only two constraints per bone!",
               skeleton.Name(static_cast<u32>(bone)), defName);
      count = 2;
    }
    for (i32 c = 0; c < count; ++c) {
      ScriptTable ct;
      if (constraints.GetTableAt(c, ct)) ParseIKConstraint(skeleton, ct, link.constraints[c], defName);
    }
  }
}

// ---- [SECTION] link model transforms

void Game::IKComponent::MarkStale(u32 j) {
  // Every link's model transform builds on those before it, so a change at j outdates j and all
  // links after it, while earlier ones stay valid. Call it after each change to a local transform.
  const u32 n = m_state.chain->links.Size();
  for (u32 k = j; k < n; ++k) m_state.stale.Set(k);
}

// Recomputes on demand: it recurses towards the root until it meets a link that is up to date,
// then builds forward. Valid only while m_state.chain is set. Link 0 has no predecessor, and its
// local transform is already relative to bone 0.
const IKLink& Game::IKComponent::LinkModel(u32 j) {
  IKLink& link = m_state.chain->links[j];
  if (!m_state.stale.Test(j)) return link;
  if (j == 0) {
    link.modelPosition = link.localTranslation;
    link.modelRotation = link.localRotation;
  } else {
    const IKLink& parent = LinkModel(j - 1);
    link.modelRotation = parent.modelRotation * link.localRotation;
    link.modelPosition = parent.modelPosition + parent.modelRotation.Rotate(link.localTranslation);
  }
  m_state.stale.Clear(j);
  return link;
}

// Multiplying a model rotation on the left by this rotation's conjugate gives link j's local
// rotation.
Quat Game::IKComponent::ParentModelRotation(u32 j) {
  return j == 0 ? Quat::Identity() : LinkModel(j - 1).modelRotation;
}

// ---- [SECTION] solving a chain

void Game::IKComponent::PrepareChain(u32 i, const AnimPose& pose) {
  // Reads model transforms for the root, so the pose's must be up to date; RunPass updates them
  // first.
  IKChain& chain = m_chains[i];
  if (chain.links.Empty()) return;
  IKLink& root = chain.links[0];
  BoneTransform rootLocal;
  // The root may lie deep in the skeleton, so it is expressed relative to bone 0 instead of its
  // own parent. WriteChainPose undoes this. If the root is bone 0, the transform stays at its
  // default.
  if (root.bone != 0) rootLocal = pose.Model(0).Inverse() * pose.Model(static_cast<u32>(root.bone));
  root.localTranslation = rootLocal.translation;
  root.localRotation = rootLocal.rotation.Normalized();
  for (u32 j = 1; j < chain.links.Size(); ++j) {
    const BoneTransform& local = pose.Local(static_cast<u32>(chain.links[j].bone));
    chain.links[j].localTranslation = local.translation;
    chain.links[j].localRotation = local.rotation;
  }
}

bool Game::IKComponent::SolveChain(u32 i, const Transform& world, f32 dt) {
  IKChain& chain = m_chains[i];
  // A zero scale component cannot be inverted: the target has no place in model space.
  if (world.scale.x == 0.0f || world.scale.y == 0.0f || world.scale.z == 0.0f) return false;
  // The solver and the constraints read the settings from m_state. The threshold is squared so
  // that distances can be compared without square roots.
  m_state.speedMultiplier = chain.speedMultiplier;
  m_state.goalThresholdSq = chain.goalThreshold * chain.goalThreshold;
  m_state.steps = chain.solverSteps;
  m_state.poleVector = chain.poleVector;
  const Vec3 target = world.InverseTransformPoint(chain.targetPosition);
  const Vec3 direction = world.InverseTransformDirection(chain.externalDirection).Normalized();
  return SolveIKChain(target, direction, chain, dt);
}

// Cyclic coordinate descent: each step goes from the link before the effector back to the root,
// turning each link so that the effector's direction from it points at the target. The effector
// link itself is not turned. A chain already within the threshold takes no steps, so its
// constraints are not applied either.
bool Game::IKComponent::SolveIKChain(const Vec3& target, const Vec3& externalDirection, IKChain& chain, f32 dt) {
  if (chain.links.Empty()) return false;
  m_state.chain = &chain;
  MarkStale(0);
  for (IKLink& link : chain.links) {
    // Kept as the starting point for the speed limit, which blends from here to the solved
    // rotation.
    link.previousTranslation = link.localTranslation;
    link.previousRotation = link.localRotation;
  }
  const u32 last = chain.links.Size() - 1;
  Vec3 e = LinkModel(last).modelPosition;
  bool reached = (target - e).LengthSq() < m_state.goalThresholdSq;
  for (i32 step = 0; step < m_state.steps && !reached; ++step) {
    for (i32 j = static_cast<i32>(last) - 1; j >= 0 && !reached; --j) {
      IKLink& link = chain.links[static_cast<u32>(j)];
      if (link.modifyDisabled) continue;
      const IKLink& model = LinkModel(static_cast<u32>(j));
      const Vec3 p = model.modelPosition;
      const Vec3 d = target - p;
      // The target sits practically on this joint, within about 0.003 units, so there is no
      // reliable direction to turn to.
      if (d.LengthSq() < 1e-5f) continue;
      const Quat r = QuaternionFromTo(e - p, d);
      const Quat newModel = r * model.modelRotation;
      // The turn was worked out in model space; removing the parent's rotation makes it local
      // again.
      link.localRotation = ParentModelRotation(static_cast<u32>(j)).Conjugate() * newModel;
      MarkStale(static_cast<u32>(j));
      // Constraints apply right after each turn, so the next link compensates for where the
      // effector really ended up.
      ApplyLinkConstraints(static_cast<u32>(j), externalDirection);
      e = LinkModel(last).modelPosition;
      reached = (target - e).LengthSq() < m_state.goalThresholdSq;
    }
  }
  // Needs m_state.chain, so it must run before the chain is released below. It can pull the
  // effector back from the goal, which is why the result is measured again afterwards.
  LimitLinkRotationSpeed(dt);
  e = LinkModel(last).modelPosition;
  m_state.chain = nullptr;
  m_state.stale = BoneSet{};
  return (target - e).LengthSq() < m_state.goalThresholdSq;
}

void Game::IKComponent::LimitLinkRotationSpeed(f32 dt) {
  IKChain& chain = *m_state.chain;
  for (u32 j = 0; j < chain.links.Size(); ++j) {
    IKLink& link = chain.links[j];
    if (link.modifyDisabled) continue;
    // q and −q are one rotation: the angle between them comes from |dot|.
    f32 k = std::fabs(Dot4(link.previousRotation, link.localRotation));
    // Rounding can push the dot product just above 1, where acos gives NaN.
    k = k > 1.0f ? 1.0f : k;
    const f32 half = std::acos(k);
    f32 f = 1.0f;
    if (link.maxAngularSpeed < kNoSpeedLimit && half > 0.0f) {
      // The fraction of the turn allowed in this time: the permitted angle divided by the full
      // angle, which is twice half. At 90 degrees per second, 0.1 seconds and factors of 1, a 45
      // degree turn gets 9 / 45 = 0.2 of its way. The test on half avoids dividing by zero when
      // nothing turned.
      f = 0.5f / half * dt * chain.speedFactor * (link.maxAngularSpeed * m_state.speedMultiplier);
      f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    }
    link.localRotation = Quat::Slerp(link.previousRotation, link.localRotation, f);
    MarkStale(j);
  }
  for (IKLink& link : chain.links) link.localRotation = link.localRotation.Normalized();
}

// ---- [SECTION] constraints

namespace {
// The limit reached by direction g between the low and high directions about axis T, or null.
const Vec3* TwistLimit(const Vec3& g, const Vec3& high, const Vec3& low, const Vec3& t, Vec3& mid) {
  // The sign of each product tells on which side of g a limit lies about t, and the middle
  // direction decides which limit is nearer. With t along x, low at 0 degrees and high at 90, a g
  // at 120 is past both high and the middle and gives high; 45 gives null; -30 gives low. The
  // returned pointer refers to the caller's high or low, so those must outlive it.
  mid = (low + high).Normalized();
  const f32 sH = Dot(Cross(g, high), t), sM = Dot(Cross(g, mid), t), sL = Dot(Cross(g, low), t);
  if (sH < 0.0f && sM < 0.0f) return &high;
  if (sL > 0.0f && sM >= 0.0f) return &low;
  return nullptr;
}

// Limits the swing first, then the twist about the bind pose's up direction. q is the link's local
// rotation, and so is the result.
Quat ConstrainBallAndSocket(const IKLink& link, const IKConstraint& c, Quat q) {
  const Vec3 v = link.bindRotation.Rotate(kUp).Normalized();
  const Vec3 dir = q.Rotate(kUp);
  const f32 e = Dot(v, dir);
  if (e < std::cos(c.coneAngle)) {
    // u is the part of the current up direction across the bind direction, so w lies on the cone's
    // edge on the same side: with a 30 degree cone, a link tilted by 50 comes back to 30 without
    // changing its heading.
    const Vec3 u = (dir - v * e).Normalized();
    const Vec3 w = (u * std::sin(c.coneAngle) + v * std::cos(c.coneAngle)).Normalized();
    q = QuaternionFromTo(dir, w) * q;
  }
  if (c.hasTwistLimits) {
    // Twist angles run from x towards z, which is the opposite sense about up to the one
    // TwistLimit expects. Negating the side direction flips the signs to match; negating the
    // target as well puts the side direction itself on the limit.
    const Vec3 g = -q.Rotate(kSide);
    const Vec3 h = link.bindRotation.Rotate(c.highTwistDirection), l = link.bindRotation.Rotate(c.lowTwistDirection);
    Vec3 mid;
    if (const Vec3* x = TwistLimit(g, h, l, link.bindRotation.Rotate(kUp).Normalized(), mid))
      q = QuaternionFromTo(g, -*x) * q;
  }
  return q;
}

Quat ConstrainHinge(const IKLink& link, const IKConstraint& c, Quat q) {
  // Brings the side axis back to its bind direction first, so that only rotation about the hinge
  // is left for the limits to act on.
  q = QuaternionFromTo(q.Rotate(kSide), link.bindRotation.Rotate(kSide)) * q;
  if (c.hasTwistLimits) {
    const Vec3 y = q.Rotate(kUp);
    const Vec3 h = link.bindRotation.Rotate(c.highTwistDirection), l = link.bindRotation.Rotate(c.lowTwistDirection);
    Vec3 mid;
    if (const Vec3* x = TwistLimit(y, h, l, link.bindRotation.Rotate(kSide).Normalized(), mid))
      q = QuaternionFromTo(y, *x) * q;
  }
  return q;
}

// Flattens the pole and the link's axis onto the plane across up, so only their headings are
// compared. A zero pole means none was given. A pole straight along up flattens to zero, and
// QuaternionFromTo then turns nothing.
Quat ConstrainPoleVector(const Vec3& pole, const IKConstraint& c, const Quat& q) {
  if (IsZero(pole)) return q;
  const Vec3 p = Reject(pole, kUp).Normalized();
  const Vec3 a = Reject(q.Rotate(c.axis), kUp).Normalized();
  return QuaternionFromTo(a, p) * q;
}
}  // namespace

// Slots apply in order, the second acting on the first one's result; marking the link stale after
// each lets the next read a current model rotation. LookAt has no effect on chain links; only
// ApplyIndividualConstraints handles it.
void Game::IKComponent::ApplyLinkConstraints(u32 j, const Vec3& externalDirection) {
  IKLink& link = m_state.chain->links[j];
  for (const IKConstraint& c : link.constraints) {
    bool changed = true;
    switch (c.type) {
      case EIKConstraintType::BallAndSocket:
        link.localRotation = ConstrainBallAndSocket(link, c, link.localRotation);
        break;
      case EIKConstraintType::Pivot: {
        // Returns the link's up axis to its bind direction by the shortest arc.
        const Vec3 a = link.localRotation.Rotate(kUp), b = link.bindRotation.Rotate(kUp);
        link.localRotation = QuaternionFromTo(a, b) * link.localRotation;
        break;
      }
      case EIKConstraintType::Hinge: link.localRotation = ConstrainHinge(link, c, link.localRotation); break;
      case EIKConstraintType::AlignOnAxis:
      case EIKConstraintType::AlignOnExternalAxis: {
        const Quat model = LinkModel(j).modelRotation;
        Quat r = Quat::Identity();
        if (!IsZero(externalDirection)) {
          const Vec3 a = model.Rotate(c.axis).Normalized();
          // AlignOnAxis follows the external direction within the plane across the normal: with
          // normal up, (0.6,0.8,0) becomes (1,0,0). AlignOnExternalAxis aims at the normal itself.
          const Vec3 b =
              c.type == EIKConstraintType::AlignOnAxis ? Reject(externalDirection, c.normal).Normalized() : c.normal;
          r = QuaternionFromTo(a, b) * model;
        }
        link.localRotation = ParentModelRotation(j).Conjugate() * r;
        break;
      }
      case EIKConstraintType::PoleVector:
        link.localRotation = ConstrainPoleVector(m_state.poleVector, c, link.localRotation);
        break;
      default: changed = false; break;
    }
    if (changed) MarkStale(j);
  }
}

// ---- [SECTION] writing the pose, individual bones

void Game::IKComponent::WriteChainPose(u32 i, AnimPose& pose) const {
  const IKChain& chain = m_chains[i];
  const AnimSkeleton& skeleton = pose.Skeleton();
  for (u32 j = 0; j < chain.links.Size(); ++j) {
    const IKLink& link = chain.links[j];
    // The pose keeps its animated transform for this bone.
    if (link.modifyDisabled) continue;
    const u32 b = static_cast<u32>(link.bone);
    BoneTransform out{link.localTranslation, link.localRotation};
    if (j == 0 && b != 0) {
      // The root link was solved in bone 0's frame; the pose holds it relative to its own parent.
      const i32 parent = skeleton.Parent(b);
      const BoneTransform parentModel = parent >= 0 ? pose.Model(static_cast<u32>(parent)) : BoneTransform{};
      // Bone 0's model transform takes the root link to model space, and the parent's inverse then
      // makes it local to the real parent.
      out = parentModel.Inverse() * (pose.Model(0) * out);
    }
    if (link.mixWithAnimation) {
      const BoneTransform& animated = pose.Local(b);
      out.rotation = (out.rotation * animated.rotation.Conjugate()).Normalized();
      out.translation = animated.translation;
    }
    pose.Local(b) = {out.translation, out.rotation.Normalized()};
    pose.written.Set(b);
    pose.update.Set(b);
  }
}

void Game::IKComponent::ApplyIndividualConstraints(AnimPose& pose) {
  if (m_individual.Empty()) return;
  // The chains have just written local transforms, so the model transforms must catch up before
  // LookAt reads positions from them.
  pose.UpdateModel();
  const AnimSkeleton& skeleton = pose.Skeleton();
  // Individual bones share the first chain's pole vector, whether or not that chain is active.
  // With no chains it is zero, and PoleVector changes nothing.
  const Vec3 pole = m_chains.Empty() ? Vec3() : m_chains[0].poleVector;
  for (IKLink& link : m_individual) {
    const u32 b = static_cast<u32>(link.bone);
    Quat result = pose.Local(b).rotation;
    for (const IKConstraint& c : link.constraints) {
      // Reloaded from the pose for each constraint. The pose is written only after the loop, so
      // the last constraint that sets result decides the rotation.
      link.localTranslation = pose.Local(b).translation;
      link.localRotation = pose.Local(b).rotation;
      link.modelPosition = pose.Model(b).translation;
      link.modelRotation = pose.Model(b).rotation;
      switch (c.type) {
        case EIKConstraintType::BallAndSocket: result = ConstrainBallAndSocket(link, c, link.localRotation); break;
        case EIKConstraintType::Hinge: result = ConstrainHinge(link, c, link.localRotation); break;
        case EIKConstraintType::LookAt: {
          if (c.targetBone < 0 || static_cast<u32>(c.targetBone) >= skeleton.BoneCount()) break;
          const i32 parent = skeleton.Parent(b);
          const BoneTransform parentModel = parent >= 0 ? pose.Model(static_cast<u32>(parent)) : BoneTransform{};
          const BoneTransform targetModel{pose.Model(static_cast<u32>(c.targetBone)).translation, Quat::Identity()};
          // Brings the target's position into the parent's space, where the link's own translation
          // is, so their difference is the direction that the up axis must take.
          const Vec3 target = (parentModel.Inverse() * targetModel).translation;
          const Vec3 a = link.localRotation.Rotate(kUp);
          result = QuaternionFromTo(a, (target - link.localTranslation).Normalized()) * link.localRotation;
          break;
        }
        case EIKConstraintType::PoleVector: result = ConstrainPoleVector(pole, c, link.localRotation); break;
        // Pivot and the two align types have no effect on individual bones.
        default: break;
      }
    }
    pose.Local(b).rotation = result.Normalized();
    pose.written.Set(b);
    pose.update.Set(b);
  }
}

// Solves every active chain before writing any, so all are prepared from the same pose; where
// chains share a bone, the later one's write stands. SolveChain's result is not used: a chain that
// misses its target is still written, as close as it got. Individual constraints come last so that
// they act on the solved pose.
void Game::IKComponent::RunPass(AnimPose& pose, const Transform& world, f32 dt) {
  pose.UpdateModel();
  for (u32 i = 0; i < m_chains.Size(); ++i)
    if (m_chains[i].active) {
      PrepareChain(i, pose);
      SolveChain(i, world, dt);
    }
  for (u32 i = 0; i < m_chains.Size(); ++i)
    if (m_chains[i].active) WriteChainPose(i, pose);
  ApplyIndividualConstraints(pose);
  pose.UpdateModel();
}
