// The car parts' attraction bodies (AttractionPhysics.h): one static body of the collision shapes of a
// definition's model and of named definitions hung at bones, or one box. The shapes must all be convex
// hulls; a bone whose matrix carries scale or mirroring is reported once and its axes are
// orthonormalised, so that no shape is ever placed by a scaled frame.
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/WorldEntities/Services/AttractionPhysics.h"
#include "Game/WorldEntities/Services/AttractionBodies.h"
#include "Game/WorldEntities/Services/DefPreviewHooks.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"

namespace {
const char* DefName(const EntityDef& def) {
  const char* text = NameTable::GetText(def.nameId);
  return text ? text : "";
}

// A negative material index, or one whose lookup gives null, falls back to the default material.
// An invalid or absent script table skips the parse, so the solid's initial index decides.
const Material* DefMaterial(const EntityDef& def) {
  SolidDesc solid;
  if (def.scriptTable && def.scriptTable->IsValid()) Physics::ParseSolidFromDefTable(solid, *def.scriptTable, DefName(def));
  const Material* m = solid.material >= 0 ? Physics::GameMaterialPhysics(solid.material) : nullptr;
  return m ? m : Physics::DefaultMaterial();
}

// The bone's frame relative to the entity, as a rotation and a position; axes with scale are
// normalised (and reported), a mirrored frame loses its mirror.
void BoneFrame(const EngineEntity& entity, i32 bone, Quat& rotation, Vec3& position) {
  const Matrix4 world = entity.BoneWorldMatrix(bone);
  const Transform& t = entity.GetTransform();
  Vec3 x = world.Axis(0), y = world.Axis(1);
  const f32 lx = std::sqrt(Dot(x, x)), ly = std::sqrt(Dot(y, y));
  const Vec3 z0 = world.Axis(2);
  const f32 lz = std::sqrt(Dot(z0, z0));
  // Each axis may differ from unit length by 0.01 before it counts as scaled. A mirror can keep
  // all lengths at 1, so handedness is tested too: axes (1,0,0), (0,1,0), (0,0,-1) give Cross(x,
  // y) = (0,0,1), whose dot product with z0 is -1.
  const bool scaled = std::fabs(lx - 1.0f) > 0.01f || std::fabs(ly - 1.0f) > 0.01f || std::fabs(lz - 1.0f) > 0.01f ||
                      Dot(Cross(x, y), z0) < 0.0f;
  if (scaled) {
    // One flag serves all bones and entities, so only the first bad bone is logged; the axes are
    // rebuilt below in every case.
    static bool reported = false;
    if (!reported)
      CORE_LOG(LOG_ERROR, "Attraction: bone %d of '%s' is scaled or mirrored; its axes are normalised", bone,
               entity.Def() ? DefName(*entity.Def()) : "");
    reported = true;
  }
  // x keeps its direction, z is rebuilt from x and y, and y from z and x. The third axis of the
  // matrix is not used, which is what drops a mirror and any skew. The fixed axes stand in where a
  // length is zero, so nothing is divided by zero.
  x = lx > 0.0f ? x * (1.0f / lx) : Vec3(1, 0, 0);
  Vec3 z = Cross(x, y);
  const f32 zl = std::sqrt(Dot(z, z));
  z = zl > 0.0f ? z * (1.0f / zl) : Vec3(0, 0, 1);
  y = Cross(z, x);
  const Vec3 at = world.Translation();
  const Matrix4 axes(Vec4(x, 0.0f), Vec4(y, 0.0f), Vec4(z, 0.0f), Vec4(0, 0, 0, 1));
  Quat q = Quat::FromMatrix(axes);
  q = q.LengthSq() > 1e-12f ? q.Normalized() : Quat::Identity();
  // For a unit quaternion the conjugate is the inverse, so this takes the entity's rotation out of
  // the bone's world rotation.
  rotation = t.rotation.Conjugate() * q;
  const Vec3 local = t.rotation.InverseRotate(at - t.position);
  // The entity's scale is divided out because MakeBody hands t.scale to the maker beside the
  // shapes. With scale 2, a bone 4 units along x gives 2. An axis of zero scale gives 0.
  position = Vec3(t.scale.x != 0.0f ? local.x / t.scale.x : 0.0f, t.scale.y != 0.0f ? local.y / t.scale.y : 0.0f,
                  t.scale.z != 0.0f ? local.z / t.scale.z : 0.0f);
}

// Makes the entity's main body from shapes given in the entity's frame. An entity without a rigid
// object component, or with a main body already, gets none: an existing body is not replaced. The
// box path passes false for logFailure and so fails silently.
bool MakeBody(EngineEntity& entity, const EntityDef& def, const Vector<ShapeDesc>& shapes, bool logFailure) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  RigidObjectComponent* c = entity.GetRigidObject();
  RigidObject* body = nullptr;
  if (maker && c && !c->mainBody) {
    const Transform& t = entity.GetTransform();
    body = maker->MakeShapeBody(shapes.Data(), shapes.Size(), Pose{t.position, t.rotation}, t.scale,
                                PhysicsBodyMaker::kMakerCollisionGroup, 0);
  }
  if (!body) {
    if (logFailure)
      CORE_LOG(LOG_ERROR, "Failed to initialize physics for Attraction '%s'.",
               entity.Def() ? DefName(*entity.Def()) : DefName(def));
    return false;
  }
  // The links between body and component are set only after the body exists, so a failure leaves
  // the component as it was.
  body->owner = &entity;
  c->mainBody = body;
  return true;
}

// Keeps no data of its own, so the single instance below can serve any number of entities.
class CarPartAttractionPhysics final : public AttractionPhysics {
 public:
  // Gathers all shapes in one list, the definition's own first, then moves each hung definition's
  // shapes into the entity's frame before one body is made of them all.
  bool SetupAttractionPhysics(EngineEntity& entity, const EntityDef& def, const Vector<String>& shapeDefs,
                              const Vector<String>& bones) override {
    CORE_CHECK(shapeDefs.Size() == bones.Size());
    if (!entity.m_renderModel) return false;
    const Material* material = DefMaterial(def);
    Vector<ShapeDesc> shapes;
    shapes.Reserve(256);
    if (!CollectDefShapes(def, material, shapes)) return false;
    const EntityDefTable* defs = EntityDefTable::Get();
    for (u32 i = 0; i < shapeDefs.Size(); ++i) {
      const EntityDef* hung = defs ? defs->Find(NameTable::Intern(shapeDefs[i].View())) : nullptr;
      const u32 before = shapes.Size();
      // One unknown or unusable definition gives up the whole set-up, not just its entry. No body
      // exists yet, so there is nothing to undo. Hung shapes take the material of the main
      // definition, not of their own.
      if (!hung || !CollectDefShapes(*hung, material, shapes)) return false;
      // Collision data with no shapes is accepted; there is then nothing to place and the bone is
      // not looked up.
      if (shapes.Size() == before) continue;
      i32 bone = entity.GetBoneIndex(NameTable::Intern(bones[i].View()));
      // A bone that is not found falls back to bone 0, so the shapes are still placed.
      if (bone < 0) bone = 0;
      Quat r;
      Vec3 p;
      BoneFrame(entity, bone, r, p);
      // Only the shapes just appended are moved. With 3 shapes before and 2 added, k runs over 3
      // and 4; starting lower would move earlier shapes twice.
      for (u32 k = before; k < shapes.Size(); ++k) {
        // The offset is rotated first and then shifted, and the bone's rotation goes on the left
        // so that it applies after the shape's own. With a quarter turn about z and p = (0,0,1), a
        // shape at (1,0,0) lands at (0,1,1).
        shapes[k].m_position = r.Rotate(shapes[k].m_position) + p;
        shapes[k].m_rotation = r * shapes[k].m_rotation;
      }
    }
    if (shapes.Empty()) {
      CORE_LOG(LOG_ERROR, "Attraction '%s' should contains at least 1 shape!", DefName(def));
      return false;
    }
    return MakeBody(entity, def, shapes, true);
  }

  bool SetupBoxPhysics(EngineEntity& entity, const EntityDef& def, const Vec3& min, const Vec3& max) override {
    Vector<ShapeDesc> shapes;
    ShapeDesc& box = shapes.EmplaceBack();
    box.m_kind = kShapeBox;
    box.m_material = DefMaterial(def);
    // The corners become a centre and half sizes: min (-1,0,-2) and max (3,2,2) give position
    // (1,1,0) and half extents (2,1,2).
    box.m_position = (min + max) * 0.5f;
    box.m_position.w = 0.0f;
    box.m_rotation = Quat::Identity();
    box.m_halfExtents = (max - min) * 0.5f;
    return MakeBody(entity, def, shapes, false);
  }
};
CarPartAttractionPhysics g_attractions;
}  // namespace

bool CollectDefShapes(const EntityDef& def, const Material* material, Vector<ShapeDesc>& out) {
  ModelManager* models = ModelManager::Get();
  if (!def.model || !models) return false;
  RenderModel* model = models->GetModel(def.model, true);
  if (!model) return false;
  bool ok = model->collision != nullptr;
  if (ok) {
    const CollisionModel& collision = *model->collision;
    // All shapes are checked before the first is appended, so a wrong type found late cannot leave
    // part of the model in `out`. The loop stops at the first wrong one.
    for (u32 i = 0; i < collision.ShapeCount() && ok; ++i)
      if (collision.Shape(i).m_type != kCollisionConvexHull) {
        CORE_LOG(LOG_ERROR, "Incorrect collision type for %s model'%s'!", DefName(def), NameTable::GetText(model->name));
        ok = false;
      }
    for (u32 i = 0; i < collision.ShapeCount() && ok; ++i)
      ShapeDesc::FromRecord(&out.EmplaceBack(), collision.Shape(i), material, nullptr, 0);
  }
  // Pairs with GetModel on success and failure alike, and comes last because the collision records
  // are read through the model.
  models->Release(model);
  return ok;
}

void InstallAttractionPhysics() {
  if (!AttractionPhysics::Get()) AttractionPhysics::Install(&g_attractions);
}

namespace {
// Shrinks the box on each side for the slot check, so slots on or near its faces are not reported.
// A box from -1 to 1 reports slots from -0.825 to 0.825 on that axis.
constexpr f32 kSlotMargin = 0.175f;

bool ClassNamed(const ClassDescriptor* cls, const char* name) {
  const char* n = cls ? cls->Name() : nullptr;
  return n && std::strcmp(n, name) == 0;
}

// The definition's script table must be present, which the caller checks. Both the centre and the
// half extents are needed, or no box is made.
bool CheckpointBox(EngineEntity& part, const EntityDef& def, AttractionPhysics& physics) {
  const ScriptTable& t = *def.scriptTable;
  Vec3 centre, half;
  if (!t.GetVec3("editor_bbox_center", centre) || !t.GetVec3("editor_bbox_half_ext", half)) return false;
  const Vec3 min = centre - half, max = centre + half;
  if (const RenderModel* model = part.m_renderModel)
    for (const RenderModel::SlotMarker& slot : model->slotMarkers) {
      // The slot's position is compared with the box as it stands, with no transform between them.
      // A slot inside is only logged; the box is made all the same.
      const Vec3 p = slot.frame.Translation();
      const bool inside = min.x + kSlotMargin <= p.x && p.x <= max.x - kSlotMargin && min.y + kSlotMargin <= p.y &&
                          p.y <= max.y - kSlotMargin && min.z + kSlotMargin <= p.z && p.z <= max.z - kSlotMargin;
      if (inside)
        CORE_LOG(LOG_ERROR, "slot %s (%f, %f, %f) inside box physic of %s", NameTable::GetText(slot.name),
                 static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), DefName(def));
    }
  return physics.SetupBoxPhysics(part, def, min, max);
}
}  // namespace

bool SetupReplaceableSpawnPhysics(EngineEntity& part) {
  const EntityDef* own = part.Def();
  const char* name = nullptr;
  if (!own || !own->scriptTable || !own->scriptTable->IsValid() ||
      !own->scriptTable->GetString("replaceable_spawn_def", name) || !name || !*name)
    return false;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  AttractionPhysics* physics = AttractionPhysics::Get();
  if (!def || !physics) return false;
  // Walks from the definition's class up through its parents, so a derived class is handled like
  // the named base. The first match decides and its result is returned, even when it is false.
  for (const ClassDescriptor* cls = def->classRecord; cls; cls = cls->parent) {
    if (ClassNamed(cls, "TargetDummy") || ClassNamed(cls, "PracticeRange")) {
      // Their own set-up: the class's editor-bounds hook (no hook: no body).
      const DefPreviewHookRow* row = DefPreviewHooks::Find(*cls);
      return row && row->editorBounds && row->editorBounds(part, *def);
    }
    if (ClassNamed(cls, "HighStriker") || ClassNamed(cls, "DpsMeter")) {
      const char* sensor = nullptr;
      if (!def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString("sensor_def", sensor) ||
          !sensor || !*sensor)
        return false;
      Vector<String> names, bones;
      names.EmplaceBack().Assign(StringView(sensor));
      bones.EmplaceBack().Assign(StringView("sensor"));
      // The shapes come from the level entity's definition, while the bone, the transform and the
      // body belong to the part.
      return physics->SetupAttractionPhysics(part, *def, names, bones);
    }
    if (ClassNamed(cls, "SkillTestCheckpoint"))
      return def->scriptTable && def->scriptTable->IsValid() && CheckpointBox(part, *def, *physics);
  }
  return false;
}
