// The landscape renderer's terrain object as the level's landscape entity drives it: made from the
// object pool with a listener, linked into one program-wide list (newest first) that must be empty
// once a level has unloaded, placed at the entity's transform, initialised once with the entity's
// scene item (state 3: its collision is built), its tiles' GPU resources released when the entity's
// physics goes, and destroyed with the entity.
//
// What is built here is the object's life, placement and state; the tiles, their GPU resources and
// the collision belong to the landscape renderer, which fills them in behind these operations.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Guid.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/SceneContainer.h"

class LandscapeObject;
struct RenderTexture;

// What the landscape object calls back on its owner.
class LandscapeListener {
 public:
  virtual ~LandscapeListener() = default;
  // The landscape's local box changed.
  virtual void OnLandscapeBounds(const Vec3& min, const Vec3& max) = 0;
  // The object records its owner (the listener's entity).
  virtual void AttachLandscape(LandscapeObject& object) = 0;
  // The landscape asks for its owner to go.
  virtual void DestroyLandscapeOwner() = 0;
};

// What the landscape item is made from (the scene's landscape list hands it to the landscape's maker).
struct LandscapeCreateRecord {
  static constexpr u32 kKind = 3;
  u32 kind = kKind;
  i32 log2DimsInNodes = 1;         // 64 x 2^value units along x and z
  const void* levelData = nullptr;  // the entity's level element
  Guid guid;
  f32 noiseAmplitude = 1.0f;       // splat-map noise
  f32 noiseTilingInverse = 1.0f;   // 1 / tiling
  RenderTexture* noiseTexture = nullptr;  // null without a noise texture
};

class LandscapeObject {
 public:
  static constexpr u32 kStateInitialised = 3;

  // From the pool, linked at the head of the live list; `AttachLandscape` runs on the listener.
  static LandscapeObject* Create(LandscapeListener* listener);
  // Unlinks and returns the object to the pool (null does nothing).
  static void Destroy(LandscapeObject* object);
  static LandscapeObject* First() { return s_first; }
  LandscapeObject* Next() const { return m_next; }
  // Live objects: 0 once a level has unloaded.
  static u32 LiveCount();

  void SetOwner(void* owner) { m_owner = owner; }
  void* Owner() const { return m_owner; }
  LandscapeListener* Listener() const { return m_listener; }

  void SetTransform(const Vec3& position, const Quat& rotation);
  const Vec3& Position() const { return m_position; }
  const Quat& Rotation() const { return m_rotation; }

  // Initialising twice is a broken invariant.
  void Initialise(SceneItemHandle sceneItem, void* level, u32 state);
  bool IsInitialised() const { return m_initialised; }
  u32 State() const { return m_state; }
  SceneItemHandle SceneItem() const { return m_sceneItem; }
  // The tiles' GPU resources go; tile lists, state and placement (identity rotation) are reset and
  // the object may be initialised again.
  void ReleaseTiles();

 private:
  explicit LandscapeObject(LandscapeListener* listener) : m_listener(listener) {}

  static LandscapeObject* s_first;
  LandscapeObject* m_prev = nullptr;
  LandscapeObject* m_next = nullptr;
  LandscapeListener* m_listener = nullptr;
  void* m_owner = nullptr;
  void* m_level = nullptr;
  Vec3 m_position;
  Quat m_rotation;
  SceneItemHandle m_sceneItem = kNoSceneItem;
  u32 m_state = 0;
  bool m_initialised = false;
};
