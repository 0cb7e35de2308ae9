/*
 * Turns the shapes of a collision model into rigid bodies placed on the source's bones, and links
 * them with joints. If the definition has a "ragdoll_constraint" table, the joints come from there
 * and only bones it names get bodies; otherwise the model's own joints are used. BuildRagdoll runs
 * the whole path: read the table, make the bodies with their volume as a first mass, share out the
 * solid's mass, make the joints, copy the result. Until that copy everything sits in a Building,
 * so a failed build leaves `out` as it was.
 */
#include "Engine/Physics/Ragdoll.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Physics/ShapeDesc.h"

namespace {

// Pi / 180: 90 degrees gives about 1.5708.
constexpr f32 kDegreesToRadians = 3.1415927f * 0.0055555557f;

// "ypr" as a script Vec3, or a table with x, y and z.
bool ReadYpr(const ScriptTable& entry, Vec3& out) {
  lua_State* L = entry.State();
  if (!L) return false;
  entry.Push();
  lua_getfield(L, -1, "ypr");
  bool ok = ScriptValueAccess::ReadVec3(L, -1, out);
  // Takes off both the field's value and the entry pushed before it, so the Lua stack ends as it
  // began.
  lua_pop(L, 2);
  if (ok) return true;
  ScriptTable t;
  if (!entry.GetTable("ypr", t)) return false;
  // A table that lacks z gives false though x and y may already be written, so `out` counts only
  // when the result is true.
  ok = t.GetFloat("x", out.x) && t.GetFloat("y", out.y) && t.GetFloat("z", out.z);
  t.Release();
  return ok;
}

// The translation sits in the fourth row, so points are row vectors; Rx, Ry and Rz follow suit,
// and a quarter turn by Rz takes x to y.
Matrix4 Rows(const Vec3& r0, const Vec3& r1, const Vec3& r2, const Vec3& t = Vec3(0, 0, 0)) {
  return Matrix4(Vec4(r0, 0), Vec4(r1, 0), Vec4(r2, 0), Vec4(t, 1));
}
Matrix4 Rx(f32 a) { return Rows(Vec3(1, 0, 0), Vec3(0, std::cos(a), std::sin(a)), Vec3(0, -std::sin(a), std::cos(a))); }
Matrix4 Ry(f32 a) { return Rows(Vec3(std::cos(a), 0, -std::sin(a)), Vec3(0, 1, 0), Vec3(std::sin(a), 0, std::cos(a))); }
Matrix4 Rz(f32 a) { return Rows(Vec3(std::cos(a), std::sin(a), 0), Vec3(-std::sin(a), std::cos(a), 0), Vec3(0, 0, 1)); }

Matrix4 Ortho(Matrix4 m) { return m.Orthonormalize(); }

// Expects a matrix without scale, which is why bone matrices go through Ortho before they get
// here.
Pose PoseOf(const Matrix4& m) {
  const Transform t = Transform::FromRigidMatrix(m);
  return Pose{t.position, t.rotation};
}

bool Near(f32 a, f32 b, f32 tolerance) { return std::fabs(a - b) <= tolerance; }

// The bodies and joints made so far; each failure destroys them.
struct Building {
  RagdollBody bodies[MaxRagdollBodies];
  i32 bones[MaxRagdollBodies] = {};
  u32 count = 0;
  // Leaving scope destroys nothing, because on success the pointers live on in `out`. Each error
  // return after a body is made must therefore call Destroy or Fail first.
  ~Building() = default;
  void Destroy() {
    for (u32 i = 0; i < count; ++i) {
      if (bodies[i].joint) bodies[i].joint->Destroy();
      if (bodies[i].body) bodies[i].body->Destroy();
      bodies[i] = RagdollBody{};
    }
    count = 0;
  }
  // Returns false every time, so a caller can clean up and leave in one statement.
  bool Fail(const char* message) {
    CORE_LOG(LOG_ERROR, "%s", message);
    Destroy();
    return false;
  }
};

// An empty list names no bone: a definition whose entries were all skipped makes no bodies, and
// BuildRagdoll can still return true with a count of 0.
bool NamedByJoints(const RagdollConstraintList& joints, i32 bone) {
  for (u32 i = 0; i < joints.count; ++i)
    if (joints.items[i].parentBone == bone || joints.items[i].childBone == bone) return true;
  return false;
}

}  // namespace

// BuildRagdoll overwrites `out` without destroying what it held, so a ragdoll must go through here
// before it is built again. The collision group goes back to 7 as well, and BuildRagdoll reads it,
// so another group has to be set after this call.
void RagdollPhysics::Destroy() {
  for (u32 i = 0; i < count; ++i) {
    if (bodies[i].joint) bodies[i].joint->Destroy();
    if (bodies[i].body) bodies[i].body->Destroy();
    bodies[i] = RagdollBody{};
    boneIndex[i] = 0;
  }
  count = 0;
  collisionGroup = 7;
}

// Volume before bone scale, used only as a weight for sharing out mass. Boxes hold half extents,
// hence the 8; a capsule of radius 0.5 and cylinder length 1 gives (0.667 + 1) * 0.25 * pi, about
// 1.31.
f32 RagdollShapeVolume(const CollisionShapeRecord& record) {
  const f32* f = record.m_params.m_floats;
  switch (record.m_type) {
    case kCollisionSphere: return f[0] * f[0] * f[0] * 4.1887903f;
    case kCollisionBox: return 8.0f * f[0] * f[1] * f[2];
    case kCollisionCapsule: return (f[0] * 1.3333334f + f[1]) * f[0] * f[0] * 3.1415927f;
    // A hull counts as its whole bounding box, so it weighs more than its true volume would.
    case kCollisionConvexHull: {
      const Vec3 h = CollisionShapeRecord::GetGeometryStats(record).m_halfExtents;
      return 8.0f * h.x * h.y * h.z;
    }
    // An unknown type is logged but does not stop the build; it weighs 1 before scale.
    default:
      CORE_LOG(LOG_ERROR, "Can't calculate shape volume for shape %d for ragdoll", static_cast<int>(record.m_type));
      return 1.0f;
  }
}

// Makes no bodies or joints, only descriptions appended to `out`. True means the table exists,
// even if each entry was skipped, and that alone decides which joints BuildRagdoll uses.
bool RagdollCreateObjects(const RagdollSource& source, const ScriptTable& definition, RagdollConstraintList& out) {
  ScriptTable list;
  if (!definition.GetTable("ragdoll_constraint", list)) return false;
  const i32 length = list.Length();
  for (i32 i = 0; i < length; ++i) {
    ScriptTable entry;
    if (!list.GetTableAt(i, entry)) continue;  // Lua index i + 1
    const char* parent = "";
    const char* child = "";
    entry.GetString("parent_body", parent);
    entry.GetString("child_body", child);
    RagdollConstraintDesc d;
    d.parentBone = source.FindBone(parent);
    d.childBone = source.FindBone(child);
    if (d.parentBone == -1 || d.childBone == -1) {
      CORE_LOG(LOG_ERROR, "RagdollCreateObjects: '%s' unknown parent_body '%s' or child_body '%s' for ragdoll_joint",
               source.DefinitionName(), parent, child);
      entry.Release();
      continue;
    }
    const char* type = "coneTwist";
    entry.GetString("type", type);
    // Only the exact word "hinge" gives type 0; anything else, "Hinge" included, becomes a cone
    // twist.
    d.type = std::strcmp(type, "hinge") == 0 ? 0 : 1;
    entry.GetFloat("twist_limit_low", d.twistLimitLow);
    entry.GetFloat("twist_limit_high", d.twistLimitHigh);
    entry.GetFloat("twist_limit", d.twistLimit);
    entry.GetFloat("swing1_limit", d.swing1Limit);
    entry.GetFloat("swing2_limit", d.swing2Limit);
    // Unlike ypr, these two are not converted: they go straight into cos and sin, so the script
    // gives them in radians.
    entry.GetFloat("cone_rot_y", d.coneRotY);
    entry.GetFloat("cone_rot_z", d.coneRotZ);
    Vec3 ypr(0, 0, 0);
    if (ReadYpr(entry, ypr))
      d.ypr = Vec3(ypr.x * kDegreesToRadians, ypr.y * kDegreesToRadians, ypr.z * kDegreesToRadians);
    entry.Release();
    // Tested after the skips, so entries with unknown bones do not use up the limit. The entry is
    // already released, which leaves only `list` to release after the break.
    if (out.count == MaxRagdollConstraints) {
      CORE_LOG(LOG_ERROR,
               "RagdollCreateObjects: '%s' has more than %u ragdoll_constraint entries; the rest are ignored",
               source.DefinitionName(), MaxRagdollConstraints);
      break;
    }
    out.items[out.count++] = d;
  }
  list.Release();
  return true;
}

bool BuildRagdoll(const RagdollSource& source, const ScriptTable& definition, const SolidDesc& solid,
                  const Material* material, RagdollPhysics& out) {
  const CollisionModel* model = source.Model();
  PhysicsWorld* world = source.World();
  CORE_CHECK(model != nullptr && world != nullptr);
  RagdollConstraintList defJoints;
  const bool defMode = RagdollCreateObjects(source, definition, defJoints);
  // A shape adds at most one body, so this test keeps b.count inside Building's fixed arrays.
  if (model->ShapeCount() > MaxRagdollBodies) {
    CORE_LOG(LOG_ERROR, "Invalid model! To many ragdoll bodies '%d'. Maximum '%d'!", model->ShapeCount(),
             MaxRagdollBodies);
    return false;
  }
  if (model->JointCount() > MaxRagdollConstraints) {
    CORE_LOG(LOG_ERROR, "Invalid model! To many ragdoll constraints '%d'. Maximum '%d'!", model->JointCount(),
             MaxRagdollConstraints);
    return false;
  }
  // Masses are shares of the solid's: none can be made from a mass that is not above 0.
  if (!(solid.mass > 0.0f) || !std::isfinite(solid.mass)) {
    CORE_LOG(LOG_ERROR, "BuildRagdoll: model '%s' refused: solid mass %g is not above 0", source.ModelName(),
             solid.mass);
    return false;
  }
  Building b;
  // Body number for each bone, -1 for none. It catches two bodies on one bone, finds the bodies of
  // the definition's joints and sets the order of the result.
  i32 boneToBody[kRagdollBoneMapSize];
  for (i32& v : boneToBody) v = -1;
  f32 totalWeight = 0.0f;
  const i32 group = out.collisionGroup;
  for (u32 j = 0; j < model->ShapeCount(); ++j) {
    const CollisionShapeRecord& record = model->Shape(j);
    // This test and the bone tests come before the skips, so a bad shape refuses the whole ragdoll
    // even when its bone would have had no body.
    if (record.m_type == kCollisionTriangleMesh || record.m_type == kCollisionHeightfield)
      return b.Fail("Invalid model! Invalid shape type for dynamic object!");
    const char* boneName = record.m_boneName ? record.m_boneName : "";
    const i32 bone = source.FindBone(boneName);
    if (bone < 0) {
      CORE_LOG(LOG_ERROR, "Body %i binded on invalid bone '%s'! Such bone not exist! Check model %s!", j, boneName,
               source.ModelName());
      b.Destroy();
      return false;
    }
    if (bone >= static_cast<i32>(kRagdollBoneMapSize)) {
      CORE_LOG(LOG_ERROR, "BuildRagdoll: body %u of model '%s' is bound to bone %d; bones end at %u", j,
               source.ModelName(), bone, kRagdollBoneMapSize - 1);
      b.Destroy();
      return false;
    }
    if (defMode && !NamedByJoints(defJoints, bone)) continue;
    const Matrix4 current = source.PoseMatrix(bone);
    // Read before Ortho drops the scale from the pose; body creation and the weight both need it.
    const Vec3 s = current.GetScale();
    // A bone shrunk to 0.01 marks a hidden part.
    if (Near(s.x, 0.01f, 0.001f) && Near(s.y, 0.01f, 0.001f) && Near(s.z, 0.01f, 0.001f)) continue;
    if (boneToBody[bone] >= 0) {
      CORE_LOG(LOG_ERROR, "BuildRagdoll: bodies of model '%s' share bone '%s'", source.ModelName(), boneName);
      b.Destroy();
      return false;
    }
    const Pose bodyPose = PoseOf(Ortho(current));
    const Matrix4 recordMatrix = Transform{record.m_position, record.m_rotation}.ToMatrix();
    // The body's origin is the bone, so the shape needs its own offset inside the body, made from
    // its record pose and the bone's bind matrix.
    const Pose local = PoseOf(recordMatrix * Matrix4::ToTransposed3x4(Ortho(source.BindMatrix(bone))));
    // The absolute value keeps a mirrored bone's weight positive. A sphere of radius 1 at scale 2
    // on each axis weighs 4.19 * 8, about 33.5.
    const f32 w = RagdollShapeVolume(record) * std::fabs(s.x * s.y * s.z);
    // Also refuses NaN. With each accepted weight above 0, totalWeight is above 0 whenever a body
    // exists, and the mass division below relies on that.
    if (!(w > 0.0f) || !std::isfinite(w)) {
      CORE_LOG(LOG_ERROR, "BuildRagdoll: body %u of model '%s' has no volume (%g); ragdoll refused", j,
               source.ModelName(), w);
      b.Destroy();
      return false;
    }
    totalWeight += w;
    ShapeDesc desc;
    ShapeDesc::FromRecord(&desc, record, material, nullptr, 0);
    desc.m_position = local.position;
    desc.m_rotation = local.rotation;
    // The weight goes in as a provisional mass, which the mass loop reads back through GetMass.
    RigidObject* body =
        Physics::CreateRigidObjectFromDescs(world, bodyPose, Vec3(s.x, s.y, s.z), &desc, 1, static_cast<u32>(group),
                                            source.UserValue(), w, solid.damping, solid.rot_damping);
    if (!body) return b.Fail("Error while creating ragdoll body!");
    body->PresetDeactivationTimer();
    // Linear and angular speeds below which Bullet lets a body sleep; both are above its defaults
    // of 0.8 and 1.0, so the parts settle sooner.
    if (body->body) body->body->setSleepingThresholds(1.6f, 2.5f);
    PhysicsObjectInterface::SetGravityScale(body, 1.7f);
    boneToBody[bone] = static_cast<i32>(b.count);
    b.bodies[b.count] = RagdollBody{body, nullptr, -1};
    b.bones[b.count] = bone;
    ++b.count;
  }
  bool uniform = false;
  definition.GetBool("ragdoll_uniform_mass", uniform);
  for (u32 i = 0; i < b.count; ++i) {
    RigidObject* body = b.bodies[i].body;
    // With weights 1 and 3 and a solid mass of 80, the bodies get 20 and 60, or 40 each when
    // uniform. With no bodies the loop never runs, so b.count is not 0 here.
    const f32 mass = uniform ? solid.mass / static_cast<f32>(b.count) : body->GetMass() * solid.mass / totalWeight;
    body->SetMass(mass, nullptr);
  }
  if (defMode) {
    const Vec3 es = source.Scale();
    const Matrix4 S = Rows(Vec3(es.x, 0, 0), Vec3(0, es.y, 0), Vec3(0, 0, es.z));
    for (u32 i = 0; i < defJoints.count; ++i) {
      const RagdollConstraintDesc& d = defJoints.items[i];
      // RagdollCreateObjects rejects only -1, so the upper end is tested here before the bones
      // index boneToBody.
      if (d.parentBone >= static_cast<i32>(kRagdollBoneMapSize) || d.childBone >= static_cast<i32>(kRagdollBoneMapSize))
        continue;
      const i32 na = boneToBody[d.parentBone];
      const i32 nb = boneToBody[d.childBone];
      // A joint to a bone without a body, such as a hidden part, is dropped and the rest of the
      // ragdoll is still built.
      if (na < 0 || nb < 0) continue;
      const Matrix4 P = S * Ortho(source.BindMatrix(d.parentBone));
      const Matrix4 Q = S * Ortho(source.BindMatrix(d.childBone));
      // Carries a joint frame from the child's space to the parent's: below, the child gets R and
      // the parent R * K, so both describe the same joint.
      const Matrix4 K = Ortho(Q * Matrix4::ToTransposed3x4(P));
      Joint* joint = nullptr;
      if (d.type == 0) {
        // ypr.x, ypr.y and ypr.z are turns about the x, y and z axes in that order, whatever the
        // name suggests.
        const Matrix4 R = Rz(d.ypr.z) * Ry(d.ypr.y) * Rx(d.ypr.x);
        joint = Physics::CreateHinge(b.bodies[na].body, b.bodies[nb].body, PoseOf(R * K), PoseOf(R), d.twistLimitLow,
                                     d.twistLimitHigh);
      } else if (d.type == 1) {
        // A quarter turn about z: the frame's x axis points along the child body's y axis.
        const Matrix4 Z = Rz(1.5707964f);
        joint = Physics::CreateConeTwist(b.bodies[na].body, b.bodies[nb].body,
                                         PoseOf(Ry(d.coneRotY) * Rz(d.coneRotZ) * Z * K), PoseOf(Z), d.twistLimit,
                                         d.swing1Limit, d.swing2Limit);
      }
      if (!joint) return b.Fail("Error while creating ragdoll joint!");
      if (b.bodies[nb].joint) b.bodies[nb].joint->Destroy();  // a later joint to the same child wins
      b.bodies[nb].joint = joint;
      b.bodies[nb].parentBody = na;
    }
  } else {
    // Stricter than the definition's joints: one that names a body not made refuses the whole
    // ragdoll instead of being skipped.
    for (u32 i = 0; i < model->JointCount(); ++i) {
      const JointDesc& d = model->Joints()[i];
      // Body numbers count the bodies made: a skipped (hidden) shape leaves them pointing past the end.
      if ((d.m_kind != kJointHinge && d.m_kind != kJointConeTwist) || d.m_parentBody >= b.count ||
          d.m_childBody >= b.count || d.m_parentBody == d.m_childBody) {
        CORE_LOG(LOG_ERROR, "BuildRagdoll: joint %u of model '%s' (kind %u, bodies %u and %u of %u) is broken", i,
                 source.ModelName(), d.m_kind, d.m_parentBody, d.m_childBody, b.count);
        return b.Fail("Error while creating ragdoll joint!");
      }
      Joint* joint = Physics::CreateJointFromDesc(b.bodies[d.m_parentBody].body, b.bodies[d.m_childBody].body, d);
      if (!joint) return b.Fail("Error while creating ragdoll joint!");
      if (b.bodies[d.m_childBody].joint) b.bodies[d.m_childBody].joint->Destroy();
      b.bodies[d.m_childBody].joint = joint;
      b.bodies[d.m_childBody].parentBody = d.m_parentBody;
    }
  }
  out.count = b.count;
  u32 k = 0;
  // Walks the bones upwards, so bodies made for bones 9 and 4 come out with boneIndex 4, then 9.
  // Each body holds one entry of the map, so k ends at b.count.
  for (u32 bone = 0; bone < kRagdollBoneMapSize; ++bone) {
    const i32 n = boneToBody[bone];
    if (n < 0) continue;
    out.bodies[k] = b.bodies[n];
    out.boneIndex[k] = static_cast<i32>(bone);
    ++k;
  }
  return true;
}
