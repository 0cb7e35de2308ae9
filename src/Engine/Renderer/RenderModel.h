// The render models that entities show and the model manager that hands them out, as far as the
// entity tables use them: names, bones, skins, the model-space box, tree data and the load state.
//
// The model manager is an interface: the model streaming installs the real one; tests install a fake
// whose models and load results they set. References are counted by the manager (`AddRef` /
// `Release`). Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"

enum RenderModelState : u32 {
  RENDER_MODEL_LOADING = 0,
  RENDER_MODEL_LOADED = 1,
  RENDER_MODEL_FAILED = 2,
};

struct RenderTexture;
class AnimModel;
class CollisionModel;

// A material of a skin: its name and the textures it samples, counted references that the model
// manager takes with the skin and releases with the model (null where a slot is empty).
struct RenderMaterial {
  u32 name = 0;  // NameTable id
  Vector<RenderTexture*> textures;
};

struct GpuBuffer;

// One vertex element of a mesh: its stream (0..7), usage (VertexSemantic), format code and size in
// bytes. A stream's elements lie one after the other in declaration order, from offset 0.
struct RenderMeshElement {
  u8 stream = 0;
  u8 usage = 0;
  u8 format = 0;
  u8 size = 0;
};

// A mesh of a model as the GPU holds it: vertex streams (one buffer and stride each, present where
// their bit in the mask is set) and an index buffer. The buffers belong to whoever built the mesh.
struct RenderMesh {
  static constexpr u32 kMaxStreams = 8;
  static constexpr u32 kMaxElementsPerStream = 15;
  static constexpr u32 kTriangleList = 3;
  u32 primitiveType = kTriangleList;
  u32 streamMask = 0;
  u32 strides[kMaxStreams] = {};
  GpuBuffer* streams[kMaxStreams] = {};
  Vector<RenderMeshElement> elements;
  u32 vertexCount = 0;
  u32 indexFormat = 0;  // 0 16-bit, 1 32-bit
  u32 indexCount = 0;
  GpuBuffer* indices = nullptr;
};

struct RenderModel {
  u32 name = 0;                 // NameTable id
  // The model's meshes, in the model's order (the model streaming fills them).
  Vector<RenderMesh> meshes;
  Vector<u32> boneNames;        // NameTable ids, one per bone
  Vector<Matrix4> inverseBind;  // one per bone (may be empty: identity)
  Vector<u32> skinNames;        // NameTable ids, one per skin
  // Per skin, one material per material slot; shorter than skinNames for skins not loaded yet.
  Vector<Vector<RenderMaterial>> skinMaterials;
  Vec3 boundsMin{-1.0f, -1.0f, -1.0f};
  Vec3 boundsMax{1.0f, 1.0f, 1.0f};
  bool hasTreeData = false;
  // The model's hit collision takes the largest scale component on every axis (a property the model
  // loader sets from the model's data; code-built models set it themselves).
  bool uniformScaleHitCollision = false;
  // Where a mirrored copy of the model sits off its own origin (parts placed with a negative scale);
  // the model loader sets it from the model's data.
  bool hasMirrorOffset = false;
  Vec3 mirrorOffset;
  // From the tree data: the two distances that the billboard distance scale multiplies for the model's
  // tree type.
  f32 treeBillboardDistances[2] = {0.0f, 0.0f};
  // The model's occluder geometry, in model space: 16-byte vertices, 16-bit indices and their box.
  // None while both lists are empty; vertices without indices are a broken model.
  Vector<Vec4> occluderVertices;
  Vector<u16> occluderIndices;
  Vec3 occluderMin;
  Vec3 occluderMax;
  RenderModelState state = RENDER_MODEL_LOADED;
  // The model's animation sequences, for the game's animated entities (null: the model does not
  // animate). Whoever builds the model's animation sets it and keeps it alive as long as the model;
  // nothing here reads it.
  const AnimModel* animation = nullptr;
  // The sequences the model's description names, in its order, from which the game builds the
  // animation: a name and the activity it plays (NameTable ids), its length, how its time runs (its
  // control kind: 12 holds it where its owner puts it, 0 lets the clock move it), its frame count (0:
  // none given), its weight among the sequences of its activity and the animation files it samples.
  struct SequenceDesc {
    u32 name = 0;
    u32 activity = 0;
    f32 duration = 1.0f;
    u8 controlKind = 0;
    u32 frames = 0;
    f32 weight = 1.0f;
    Vector<u32> files;
    // The pose parameters the sequence blends along ("poseParameter" or "poseParameterX", and
    // "poseParameterY"): the parameter's name id (0: none) and its range, which only a parameter given
    // with both bounds has.
    struct PoseAxis {
      u32 name = 0;
      f32 min = 0.0f;
      f32 max = 0.0f;
      bool ranged = false;
    };
    PoseAxis poseX, poseY;
    // Its timed frame commands ("fc"), in file order: the time in seconds, or a cycle position (0..1)
    // stored negated; the command type's name and its parameter text (NameTable ids, 0: none).
    struct FrameCommandDesc {
      f32 time = 0.0f;
      u32 type = 0;
      u32 parameters = 0;
    };
    Vector<FrameCommandDesc> frameCommands;
  };
  Vector<SequenceDesc> sequences;
  // The model's collision model (the model file's physics chunk): the hit shapes of entities that show
  // the model and the bone bodies of its ragdolls. Whoever reads the chunk keeps it alive as long as
  // the model; null: the model has no collision data.
  const CollisionModel* collision = nullptr;
  // What the model file says for the content checks: the GUIDs of the first mesh's materials (empty:
  // the model has no mesh), each tree bone's start and end point (tree models), and the jiggle chains
  // (root bone and link bones, by bone index).
  Vector<Guid> firstMeshMaterials;
  struct TreeBone {
    Vec3 start;
    Vec3 end;
  };
  Vector<TreeBone> treeBones;
  struct JiggleChain {
    u32 rootBone = 0;
    Vector<u32> linkBones;
  };
  Vector<JiggleChain> jiggleChains;
  // The range over which the model's animation blends each pose parameter it carries (a running-gear
  // unit's suspension travel, a leg's reach); a parameter the animation does not blend is absent. The
  // model loader fills it from the sequences' pose parameters (`CollectPoseRanges`).
  struct PoseRange {
    u32 name = 0;  // NameTable id
    f32 min = 0.0f;
    f32 max = 0.0f;
  };
  Vector<PoseRange> poseRanges;
  // The model's slot markers, where other parts weld on and by which this one welds: a name (NameTable
  // id; its prefix says the slot's kind) and a frame in model space (rows X, Y, Z axes and translation),
  // in file order.
  struct SlotMarker {
    u32 name = 0;
    Matrix4 frame;
  };
  Vector<SlotMarker> slotMarkers;

  u32 BoneCount() const { return boneNames.Size(); }
  u32 SkinCount() const { return skinNames.Size(); }
  // The index of a bone or skin by name id, -1 when the model has none of that name.
  i32 FindBone(u32 nameId) const;
  i32 FindSkin(u32 nameId) const;
  // The pose parameter's range; false (both left alone) when the animation does not blend it.
  bool FindPoseRange(u32 nameId, f32& min, f32& max) const;
  // Replaces `poseRanges` by the ranges of the sequences' pose parameters: each bound pair put in
  // order (the smaller first), and a parameter that several sequences blend spans all their ranges.
  void CollectPoseRanges();
  // The model's triangles against a ray in model space (origin, unit direction) up to `maxDistance`:
  // true with the nearest hit point in `localHit`. Only triangle-list meshes whose first position
  // element is three floats are tested, as their buffers hold them; a mesh whose buffers are missing or
  // shorter than its counts say is skipped whole, and so is an index outside its vertices.
  bool RayTest(const Vec3& origin, const Vec3& direction, f32 maxDistance, Vec3* localHit) const;
  // The same for a world ray (unit direction) against the model placed by `frame`: the ray is brought
  // into the frame (its length measured in the world whatever the scale) and the hit point taken back
  // out. False for a frame with a zero scale.
  bool RayTestPlaced(const Transform& frame, const Vec3& origin, const Vec3& direction, f32 maxDistance,
                     Vec3* worldHit) const;
};

class ModelManager {
 public:
  virtual ~ModelManager() = default;
  // A counted reference to the model of that name; `block` waits for the load. Null when the name is
  // unknown and no load can start.
  virtual RenderModel* GetModel(u32 nameId, bool block) = 0;
  // Starts loading one skin of a model in the background.
  virtual void LoadSkin(RenderModel* model, u32 skinIndexOrName, bool byName, u32 flags) = 0;
  virtual void AddRef(RenderModel* model) = 0;
  virtual void Release(RenderModel* model) = 0;
  // The model shown when a load fails ("models/misc/no_model").
  virtual RenderModel* Fallback() = 0;
  // Unloads every model that nobody references any more (a level stop asks for it).
  virtual void UnloadUnreferenced() {}
  // A counted reference to the model of that name, loading in the background; when no load can start,
  // an ERROR naming it and a reference to the fallback model (null only without a fallback).
  RenderModel* LoadOrFallback(u32 nameId);

  // The installed manager, or null.
  static ModelManager* Get();
  static void Set(ModelManager* manager);
};
