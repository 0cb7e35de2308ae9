// Small routines of the engine's entity layer that other subsystems call: the channel table of
// replication settings (declared in ReplicationSettings.h), the text form of a render mask, two queries on an entity's collision shape and
// the teardown of a completion-callback list.
// Each is independent. Game thread, except where a type says otherwise.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Quat.h"
#include "Core/Memory/Allocator.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/ReplicationSettings.h"

class btCollisionShape;
class EngineEntity;
struct RenderModel;
class XmlNode;
struct Vec3;

// A level element's triple of hexadecimal words, each a float's bit pattern ("PosHex", "YPRHex",
// "ScaleHex"); `out` stays as it is without the attribute.
void ReadHexVec3(const XmlNode& element, const char* name, Vec3& out);

// "All" for 3, "Dynamic" for 1, "Cinematic" for 2; other masks join the names of the rows they share
// a bit with by "|"; cut at 512 characters.
void FormatRenderMask(u32 mask, StaticString512_t& text);

// The place of `child` inside a compound collision shape: the local origin of the first child entry
// that holds it and the normalised rotation of that entry's basis. Identity (origin (0, 0, 0, 0),
// rotation (0, 0, 0, 1)) when `shape` is null or not compound, or no entry holds the child.
struct ChildShapeTransform {
  Vec3 position;
  Quat rotation;
};
ChildShapeTransform GetChildShapeTransform(const btCollisionShape* shape, const btCollisionShape* child);

// The world box of the entity's collision shape placed at the entity's position and orientation (a
// rotation of any length is normalised; the entity's scale is the shape's own business).
Aabb GetShapeWorldBounds(const EngineEntity& entity, const btCollisionShape& shape);

// The name a model record holds (empty for a model without one); the ragdoll builder names bones with it.
StringView GetNameView(const RenderModel& model);

// Pending completion callbacks of a loader object, called once each when it is destroyed. In a
// namespace: the platform layer's event `CallbackList` is another type of the same name.
namespace EngineUtils {
struct CallbackList {
  using Callback = void (*)(void* userData, void* context);
  struct Entry {
    void* userData;
    Callback callback;
    i32 id;
  };

  explicit CallbackList(IAllocator* allocator = nullptr) : entries(allocator) {}
  // Calls every entry with user data (a set entry without a context or callback is a broken
  // invariant), clears it, then releases the storage. The list can be used again afterwards.
  void Destroy();

  Vector<Entry> entries;
  void* context = nullptr;
  CriticalSection lock;
};
}  // namespace EngineUtils
