/*
 * Turns placed props into physics objects and keeps them until release. AddProps walks the placed
 * and pending instances, finds each one's model by name and hands both to AddInstance, which
 * claims a slot and fills it with one hit object or static body per collision shape. Release
 * destroys everything through the worlds that made it, so it has to run while they still exist.
 */
#include "Game/App/StaticCollision.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/PropsContainer.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/PhysicsCreation.h"

namespace {
constexpr u32 kTickEvery = 32;

// The physics material of the shape's named game material; the default (warned about) when the name
// is unknown or names the default itself.
const Material* ShapeMaterial(const CollisionShapeRecord& shape, const RenderModel& model,
                              const GameMaterialManager* materials) {
  if (!materials) return nullptr;
  // A shape without a material name is looked up as the empty string, which also keeps the log
  // calls from getting a null pointer.
  const char* name = shape.m_materialName ? shape.m_materialName : "";
  const char* modelName = NameTable::GetText(model.name);
  i32 index = materials->FindByName(StringView(name));
  if (index < 0) {
    CORE_LOG(LOG_WARNING,
             "Prop: Collision shape in scene uses undefined material '%s'! Falling back to default material. Model "
             "'%s'",
             name, modelName);
    index = materials->DefaultIndex();
  } else if (index == materials->DefaultIndex()) {
    CORE_LOG(LOG_WARNING, "Prop: Collision shape in scene uses '%s' material. Model '%s'", name, modelName);
  }
  // The default index is range-checked too, so a manager without a usable default yields a null
  // material, not a read past its table.
  return index >= 0 && static_cast<u32>(index) < materials->Count()
             ? materials->At(static_cast<u32>(index)).physicsMaterial
             : nullptr;
}
}  // namespace

i32 StaticObjectTable::BodyGroupOf(u32 usage, u32 flags) {
  // Usage is tested before the flag, so a shape of usage 2 with flag 0x8 still gets group 3; with
  // any other usage, 0x8 gives 13 and no flag gives 2.
  if (usage == kShapeUsageSecondary) return kPropCollisionGroup;
  return (flags & kShapeInertFlag) ? kPropInertGroup : kPropGroundGroup;
}

StaticObjectTable& StaticObjectTable::Level() {
  static StaticObjectTable s_table;
  return s_table;
}

void StaticObjectTable::AddInstance(const PropInstanceDesc& instance, const RenderModel* model, const Worlds& worlds) {
  if (!model || !model->collision || model->collision->ShapeCount() == 0) return;
  Slot* slot = nullptr;
  for (Slot& s : m_slots)
    if (!s.used) {
      slot = &s;
      break;
    }
  if (!slot) {
    m_slots.PushBack(Slot{});
    // Taken after the push, since growing the vector may move its slots. Nothing below adds a
    // slot, so the pointer holds for the whole loop.
    slot = &m_slots.Back();
  }
  slot->used = true;
  // Kept so that Release can give the bodies back to the maker that created them; it is null only
  // when no bodies are made.
  slot->maker = worlds.bodies;
  ++m_used;

  Vec3 scale(instance.scale.x, instance.scale.y, instance.scale.z);
  // A tree scaled (1, 2, 1.5) is built at (2, 2, 2).
  if (model->hasTreeData) {
    const f32 s = std::max(scale.x, std::max(scale.y, scale.z));
    scale = Vec3(s, s, s);
  }
  const Pose frame{Vec3(instance.position.x, instance.position.y, instance.position.z),
                   Quat::FromYawPitchRoll(instance.yawPitchRoll.x, instance.yawPitchRoll.y, instance.yawPitchRoll.z)};
  const char* modelName = NameTable::GetText(model->name);
  const CollisionModel& collision = *model->collision;
  for (u32 i = 0; i < collision.ShapeCount(); ++i) {
    const CollisionShapeRecord& shape = collision.Shape(i);
    const Material* material = ShapeMaterial(shape, *model, worlds.materials);
    ShapeDesc desc;
    ShapeDesc::FromRecord(&desc, shape, material, nullptr, 0);
    if (shape.m_usage == kCollisionUsageHitCollision) {
      // A missing world skips only the shapes that need it; the loop goes on for the others.
      if (!worlds.hits) continue;
      CollisionObject* hit =
          Physics::CreateHitObjectFromDesc(worlds.hits, desc, frame, scale, kPropCollisionGroup, material);
      if (hit) {
        // The level owns a prop's objects: traces report its scene collision entity as what they met.
        hit->m_flags |= kSecondarySceneOwner;
        slot->hits.PushBack(hit);
      }
      else
        CORE_LOG(LOG_ERROR, "Prop: Failed create Collision::Object! See model '%s'!", modelName);
      continue;
    }
    if (!worlds.bodies) continue;
    RigidObject* body =
        worlds.bodies->MakeShapeBody(&desc, 1, frame, scale, BodyGroupOf(shape.m_usage, shape.m_filterMask), 0);
    if (body) {
      body->secondaryFlags |= kSecondarySceneOwner;
      slot->bodies.PushBack(body);
    }
    else
      CORE_LOG(LOG_ERROR, "Prop: Failed create Physics::RigidObject! See model '%s'!", modelName);
  }
}

// Instances are not compared with those added earlier, so call Release before adding the same
// props again, or each gets a second set of objects.
u32 StaticObjectTable::AddProps(const PropsContainer& props, const Worlds& worlds, void (*tick)()) {
  const Vector<RenderModel*>& models = props.HeldModels();
  u32 added = 0;
  for (const Vector<PropInstanceDesc>* list : {&props.Placed(), &props.Pending()}) {
    for (const PropInstanceDesc& instance : *list) {
      // Runs before an instance is added, once the count reaches a multiple of 32: 65 instances
      // tick twice, after 32 and after 64, while exactly 32 never tick.
      if (tick && added > 0 && added % kTickEvery == 0) tick();
      const RenderModel* model = nullptr;
      for (const RenderModel* m : models)
        if (m && m->name == instance.modelNameId) {
          model = m;
          break;
        }
      // With no held model of that name, the null model makes AddInstance return without taking a
      // slot, yet the instance is counted. The result can therefore exceed UsedSlots.
      AddInstance(instance, model, worlds);
      ++added;
    }
  }
  return added;
}

void StaticObjectTable::Release() {
  for (Slot& s : m_slots) {
    if (!s.used) continue;
    for (RigidObject* body : s.bodies)
      if (s.maker) s.maker->DestroyBody(body);
    for (CollisionObject* hit : s.hits) hit->Destroy();
    s.bodies.Clear();
    s.hits.Clear();
    s.used = false;
    s.maker = nullptr;
  }
  // With the slots gone, a repeated call finds nothing to destroy.
  m_slots.Clear();
  m_used = 0;
}

u32 StaticObjectTable::BodyCount() const {
  u32 n = 0;
  for (const Slot& s : m_slots) n += s.bodies.Size();
  return n;
}

u32 StaticObjectTable::HitObjectCount() const {
  u32 n = 0;
  for (const Slot& s : m_slots) n += s.hits.Size();
  return n;
}
