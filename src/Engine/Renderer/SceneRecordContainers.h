// The record-only item containers of a scene: lights, mesh items (static and dynamic) and tree items.
// Each keeps one plain record per item, indexed by dense position like the base arrays, and does no
// drawing; the renderer's passes and the tests read the records.
//
// Every operation takes a handle and traps on one that is not valid for the container (removal is the
// base's and ignores invalid handles).
#pragma once
#include <utility>

#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Engine/Renderer/SceneContainer.h"

struct RenderModel;
struct RenderTexture;

// A container whose items each hold one record `R`, default-constructed on allocation and reset on
// release.
template <class R>
class RecordContainer : public SceneContainer {
 public:
  using SceneContainer::SceneContainer;

  R& Record(SceneItemHandle handle) { return m_records[Resolve(handle)]; }
  const R& Record(SceneItemHandle handle) const { return m_records[Resolve(handle)]; }
  R& RecordAt(u32 dense) { return m_records[dense]; }

 protected:
  void OnRelease(u32 dense) override { m_records[dense] = R(); }
  void OnResize(u32 capacity) override { GrowSceneArray(m_records, capacity, R()); }
  void OnSwap(u32 a, u32 b) override { std::swap(m_records[a], m_records[b]); }

 private:
  Vector<R> m_records;
};

// One light as the light entities describe it. The defaults are those of a record before the light
// fills it in.
struct LightDesc {
  u32 userFlags = 0;  // the layer bits views test
  u32 lodClass = 0;
  i32 presetId = -1;
  u32 shape = 0;  // 0 point or directional, 1 projector
  Vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
  Quat rotation = Quat::Identity();
  Vec3 extents{0.0f, 0.0f, 0.0f};  // by light type: see the light entities
  f32 aspect = 0.0f;               // projectors
  u32 color = 0xFFFFFFFFu;
  f32 intensity = 0.0f;  // illuminance of a directional light, power of the others
  f32 volumetricScatteringScale = 1.0f;
  u8 specularDisabled = 0;
  u8 isDirectional = 0;
  u8 angleAffectsBrightness = 0;
  u8 linearFalloff = 0;
  u8 shadowsEnabled = 0;
  u8 enableSSCS = 1;
  u8 castDynamicShadows = 0;
};

class LightContainer : public RecordContainer<LightDesc> {
 public:
  explicit LightContainer(const u32* lockWord = nullptr) : RecordContainer(SCENE_KIND_LIGHTS, lockWord) {}
  // Stores the record, enables the item and sets its box: the sphere of a point light's radius, the
  // sphere of a projector's far plane; a directional light is never culled by distance.
  void SetLight(SceneItemHandle handle, const LightDesc& desc);
  void GetLight(SceneItemHandle handle, LightDesc& out) const { out = Record(handle); }
};

// What a mesh or tree item is made from.
struct ModelItemDesc {
  RenderModel* model = nullptr;
  void* pose = nullptr;
  u32 layerMask = 3;
  u32 fadeGroup = 0;
  u32 skinLoadFlags = 0;
  u32 skinIndex = 0;
  bool mirrored = false;
  Matrix4 world = Matrix4::Identity();
};

// The numbered flags of a model item (the render pins, the fade attribute …).
constexpr u32 kSceneItemFlagCount = 29;
// The item flag that picks a mesh item's material effect (the look its effect data describes).
constexpr u32 kSceneItemMaterialEffectFlag = 15;

// A block of words in a mesh item's 128-byte custom record: at row × 16 + column × 4 bytes.
struct SceneItemDataSlot {
  u32 row = 0;
  u32 column = 0;
  u32 count = 0;
};
constexpr u32 kSceneItemCustomWords = 32;
// The material effect's four words: packed colour, intensity and two words of shading halves.
constexpr SceneItemDataSlot kSceneItemMaterialEffectData{1, 0, 4};
// The material-effect flag's value of a model that dissolves (0: no fade), and the dissolve's two
// parameters: its colour (four floats) and its progress (one float, 1 down to 0).
constexpr u32 kSceneItemFadeDissolve = 2;
constexpr SceneItemDataSlot kSceneItemDissolveColour{2, 0, 4};
constexpr SceneItemDataSlot kSceneItemDissolveProgress{3, 0, 1};
// The descriptor of a material effect's texture (kind 0x4a00, one texture).
constexpr u32 kSceneItemMaterialEffectTexture = 0x4a00;

// A 4-byte per-instance render parameter of a mesh item, known to the shaders by its descriptor.
struct SceneItemRenderParam {
  u32 descriptor = 0;  // 0: a free entry
  u32 word = 0;
};
constexpr u32 kSceneItemRenderParams = 4;

struct MeshItem {
  RenderModel* model = nullptr;
  void* pose = nullptr;
  u32 skinIndex = 0;
  u32 skinLoadFlags = 0;
  bool mirrored = false;
  bool dust = true;
  f64 dustStartTime = -1.0;       // game time the item's dust began (its parts' instance parameter 62), -1 none
  f32 instanceParams[3][4] = {};  // the model instance's parameters by group and index (group 1: use glow)
  bool nearFade = false;
  bool lodTransition = true;
  bool disableOccludee = false;
  bool translucent = false;
  bool highlight = false;
  bool forceFullDetail = false;
  bool cameraInside = false;  // the view's camera is inside the item's model
  bool changed = false;
  f32 opacity = 1.0f;
  u32 highlightWord = 0;
  u16 customHalves[4] = {};
  u32 customWords[2] = {};
  f32 overlay[12] = {};
  u32 itemFlags[kSceneItemFlagCount] = {};
  u32 customData[kSceneItemCustomWords] = {};
  // The one extra texture an item binds (its material effect's), not owned.
  u32 textureDescriptor = 0;
  RenderTexture* texture = nullptr;
  u32 sceneParam = 0;  // the entity class's word (EngineEntity::SetSceneItemParam)
  SceneItemRenderParam renderParams[kSceneItemRenderParams] = {};
};

// The tree type (index into the container's types) of an item that has none.
constexpr u16 kNoTreeType = 0xFFFF;

struct TreeItem {
  RenderModel* model = nullptr;
  void* pose = nullptr;
  bool dust = true;
  bool nearFade = false;
  bool highlight = false;
  u8 opacity = 255;
  u32 highlightWord = 0;
  u16 type = kNoTreeType;
  // The item's copy of its type's billboard distances, as the renderer reads them; taken again on
  // every refresh.
  f32 billboardDistances[2] = {};
  bool changed = false;
};

// Items of a model: the box is the model's box placed by the item's world matrix.
template <class R>
class ModelItemContainer : public RecordContainer<R> {
 public:
  using RecordContainer<R>::RecordContainer;
  // A new enabled item (growing once when full); a container still full is a broken invariant.
  SceneItemHandle MakeItem(const ModelItemDesc& desc, const Vec3& localMin, const Vec3& localMax);
  void SetWorld(SceneItemHandle handle, const Matrix4& world, const Vec3& localMin, const Vec3& localMax);
};

class MeshContainer : public ModelItemContainer<MeshItem> {
 public:
  MeshContainer(u32 kind, const u32* lockWord = nullptr) : ModelItemContainer(kind, lockWord) {}
  // One numbered flag of an item; a stale or foreign handle is ignored (reads 0), an index of
  // kSceneItemFlagCount or more is a broken invariant.
  void SetItemFlag(SceneItemHandle handle, u32 index, u32 value);
  u32 ItemFlag(SceneItemHandle handle, u32 index) const;
  // Copies `slot.count` words into the item's custom record; a stale handle is ignored, a block
  // past the record's end is a broken invariant.
  void SetItemCustomData(SceneItemHandle handle, SceneItemDataSlot slot, const u32* words);
  // Binds the texture under the descriptor (replacing the item's earlier one); a stale handle is ignored.
  void SetItemTexture(SceneItemHandle handle, u32 descriptor, RenderTexture* texture);
  // Sets the word of the item's parameter with that descriptor (taking a free entry for a new one);
  // a stale handle is ignored, descriptor 0 or more descriptors than the item holds are broken invariants.
  void SetItemRenderParam(SceneItemHandle handle, u32 descriptor, u32 word);
  // The word of that parameter, 0 when the item has none (or the handle is stale).
  u32 ItemRenderParam(SceneItemHandle handle, u32 descriptor) const;
};

// One tree model of the trees container: its items share the billboard distances it gives.
struct TreeType {
  RenderModel* model = nullptr;  // null: a free slot
  u32 items = 0;
  // The model's own distances, and those times the container's billboard distance scale.
  f32 configuredBillboardDistances[2] = {};
  f32 billboardDistances[2] = {};
};

class TreesContainer : public ModelItemContainer<TreeItem> {
 public:
  explicit TreesContainer(const u32* lockWord = nullptr) : ModelItemContainer(SCENE_KIND_TREES, lockWord) {}

  // A tree item: the first item of a model registers its type (in the lowest free slot), later ones
  // share it. A model without tree data is a broken invariant.
  SceneItemHandle MakeItem(const ModelItemDesc& desc, const Vec3& localMin, const Vec3& localMax);
  // Places the item and refreshes it.
  void SetWorld(SceneItemHandle handle, const Matrix4& world, const Vec3& localMin, const Vec3& localMax);
  // Takes the type's current values into the item again.
  void RefreshItem(u32 dense);

  // Stores the scale (above 0 and finite: a broken invariant otherwise), gives every type its
  // configured distances times it and refreshes every active item in set order. Hidden and disabled
  // items take the new distances at their next refresh.
  void SetBillboardDistanceScale(f32 scale);
  f32 BillboardDistanceScale() const { return m_billboardDistanceScale; }

  const Vector<TreeType>& Types() const { return m_types; }
  const TreeType& Type(u16 index) const { return m_types[index]; }
  u32 TypesInUse() const;

 protected:
  // The type of the last item of a model goes with it.
  void OnRelease(u32 dense) override;
  void OnCleared() override { m_types.Clear(); }

 private:
  u16 FindOrAddType(RenderModel* model);
  void ComputeDistances(TreeType& type) const;

  Vector<TreeType> m_types;
  f32 m_billboardDistanceScale = 1.0f;
};

// The world box of a local box placed by a matrix (rows 0-2 the scaled axes, row 3 the position).
Aabb PlaceBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax);
