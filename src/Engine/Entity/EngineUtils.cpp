/*
 * Helpers that keep no state between calls and work on what the caller passes in. The two shape
 * queries translate between Bullet's math types and the engine's. An input without an answer gives
 * a neutral result, such as false, an identity placement or an empty view, whereas a callback
 * entry that breaks its invariant stops at a check.
 */
#include "Engine/Entity/EngineUtils.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/RenderModel.h"

// Returns true only when the stored value really changed, so a caller can use the result as a
// change signal.
bool ReplicationSettings::SetChannelValue(i32 index, u32 value) {
  if (index < 0 || index >= channelCount) {
    CORE_LOG(LOG_ERROR, "ReplicationSettings. Channel index out of range: index=%d, count=%d", index, channelCount);
    return false;
  }
  const u32 i = static_cast<u32>(index);
  if (i >= channels.Size()) {
    // A channel not stored yet counts as 0, so writing 0 to it changes nothing and the table need
    // not grow. With two channels stored, writing 7 to index 5 first pads with zeros to six.
    if (value == 0) return false;
    while (channels.Size() <= i) channels.PushBack(0);
  } else if (channels[i] == value) {
    return false;
  }
  channels[i] = value;
  return true;
}

void FormatRenderMask(u32 mask, StaticString512_t& text) {
  struct Row {
    u32 value;
    const char* name;
  };
  static const Row kRows[] = {{3, "All"}, {1, "Dynamic"}, {2, "Cinematic"}};
  text.Clear();
  for (const Row& r : kRows) {
    if (r.value == mask) {
      // Assign discards what earlier rows appended. Mask 1 first collects "All", because 3 shares
      // its bit, and then becomes "Dynamic" on the exact match. Mask 5 matches no row exactly and
      // ends as "All|Dynamic"; mask 4 gives an empty text.
      text.Assign(StringView(r.name));
      return;
    }
    if (r.value & mask) {
      if (!text.Empty()) text.Append('|');
      text.Append(StringView(r.name));
    }
  }
}

ChildShapeTransform GetChildShapeTransform(const btCollisionShape* shape, const btCollisionShape* child) {
  ChildShapeTransform result{Vec3(0.0f, 0.0f, 0.0f), Quat(0.0f, 0.0f, 0.0f, 1.0f)};
  if (!shape || shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) return result;
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
  for (int i = 0; i < compound->getNumChildShapes(); ++i) {
    if (compound->getChildShape(i) != child) continue;
    const btTransform& t = compound->getChildTransform(i);
    btQuaternion q;
    t.getBasis().getRotation(q);
    q.normalize();
    result.position = Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
    result.rotation = Quat(q.x(), q.y(), q.z(), q.w());
    break;
  }
  return result;
}

Aabb GetShapeWorldBounds(const EngineEntity& entity, const btCollisionShape& shape) {
  const Transform& t = entity.GetTransform();
  // setRotation scales by 2 / |q|^2, so a rotation that is not of unit length still gives a rotation.
  btMatrix3x3 basis;
  basis.setRotation(btQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w));
  const btTransform placement(basis, btVector3(t.position.x, t.position.y, t.position.z));
  btVector3 min, max;
  shape.getAabb(placement, min, max);
  return Aabb{Vec3(min.x(), min.y(), min.z()), Vec3(max.x(), max.y(), max.z())};
}

void EngineUtils::CallbackList::Destroy() {
  for (Entry& e : entries) {
    if (!e.userData) continue;
    CORE_CHECK(context && e.callback);
    e.callback(e.userData, context);
    // Cleared after its call, so the entry no longer carries user data and would be skipped if met
    // again.
    e = Entry{nullptr, nullptr, -1};
  }
  entries.Free();
}

StringView GetNameView(const RenderModel& model) {
  if (model.name == 0) return StringView();
  return StringView(NameTable::GetText(model.name), NameTable::GetLength(model.name));
}
