/*
 * Fills the per-item records of lights, meshes and trees, and passes their boxes, flags and LOD
 * settings to the base container. Handles are turned into dense indices on every call, because
 * removals move items. The mesh setters ignore a stale handle, while SetLight and SetWorld go
 * straight to Resolve, which demands a valid one. Tree items also share counted type entries,
 * taken in MakeItem and given back in OnRelease.
 */
#include "Engine/Renderer/SceneRecordContainers.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Engine/Renderer/RenderModel.h"

// Transforms the centre as a point and sums the absolute axis components for the half size, so the
// result encloses the box under rotation or mirroring. A half size of (1, 2, 3) turned 90 degrees
// about z becomes (2, 1, 3).
Aabb PlaceBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax) {
  const Vec3 c = (localMin + localMax) * 0.5f;
  const Vec3 h = (localMax - localMin) * 0.5f;
  const Vec3 x = world.Axis(0), y = world.Axis(1), z = world.Axis(2);
  const Vec3 centre = world.Translation() + x * c.x + y * c.y + z * c.z;
  const Vec3 half(std::fabs(x.x) * h.x + std::fabs(y.x) * h.y + std::fabs(z.x) * h.z,
                  std::fabs(x.y) * h.x + std::fabs(y.y) * h.y + std::fabs(z.y) * h.z,
                  std::fabs(x.z) * h.x + std::fabs(y.z) * h.y + std::fabs(z.z) * h.z);
  return Aabb{centre - half, centre + half};
}

void LightContainer::SetLight(SceneItemHandle handle, const LightDesc& desc) {
  const u32 dense = Resolve(handle);
  RecordAt(dense) = desc;
  SetEnabled(dense, true);
  const f32 reach = desc.shape == 1 ? desc.extents.z : desc.extents.x;
  // A reach that is negative or NaN fails the comparison and becomes 0, shrinking the box to the
  // light's position. Directional lights get a huge box here and LOD class 4 below, so distance
  // never culls them.
  const f32 r = desc.isDirectional ? 1e30f : (reach > 0.0f ? reach : 0.0f);
  const Vec3 p(desc.position.x, desc.position.y, desc.position.z), half(r, r, r);
  SetBounds(dense, p - half, p + half);
  SetUserFlags(handle, desc.userFlags);
  SetLodClass(handle, desc.isDirectional ? 4u : desc.lodClass);
}

template <class R>
SceneItemHandle ModelItemContainer<R>::MakeItem(const ModelItemDesc& desc, const Vec3& localMin, const Vec3& localMax) {
  const SceneItemHandle h = this->AllocateOrGrow();
  const u32 dense = this->Resolve(h);
  R& r = this->RecordAt(dense);
  // Start from a default record, since an earlier item may have left values at this dense position
  // and only some fields are set below.
  r = R();
  r.model = desc.model;
  r.pose = desc.pose;
  // Decided at compile time: record types without a skinIndex member skip these assignments.
  if constexpr (requires { r.skinIndex; }) {
    r.skinIndex = desc.skinIndex;
    r.skinLoadFlags = desc.skinLoadFlags;
    r.mirrored = desc.mirrored;
  }
  this->SetEnabled(dense, true);
  this->SetUserFlags(h, desc.layerMask);
  this->SetFadeGroup(h, desc.fadeGroup);
  SetWorld(h, desc.world, localMin, localMax);
  return h;
}

template <class R>
void ModelItemContainer<R>::SetWorld(SceneItemHandle handle, const Matrix4& world, const Vec3& localMin,
                                     const Vec3& localMax) {
  const Aabb box = PlaceBox(world, localMin, localMax);
  this->SetBounds(this->Resolve(handle), box.min, box.max);
}

// The template bodies live in this source file, so a further record type needs its own
// instantiation here to link.
template class ModelItemContainer<MeshItem>;
template class ModelItemContainer<TreeItem>;

void MeshContainer::SetItemFlag(SceneItemHandle handle, u32 index, u32 value) {
  // The index is checked before the handle, so a bad index traps even when the item is already
  // gone.
  CORE_CHECK(index < kSceneItemFlagCount);
  if (!IsValidHandle(handle)) return;
  MeshItem& item = Record(handle);
  item.itemFlags[index] = value;
  item.changed = true;
}

u32 MeshContainer::ItemFlag(SceneItemHandle handle, u32 index) const {
  CORE_CHECK(index < kSceneItemFlagCount);
  return IsValidHandle(handle) ? Record(handle).itemFlags[index] : 0;
}

void MeshContainer::SetItemCustomData(SceneItemHandle handle, SceneItemDataSlot slot, const u32* words) {
  const u32 first = slot.row * 4 + slot.column;
  // The limit on first comes before the subtraction, which would otherwise wrap. Row 2, column 1
  // gives first = 9, and a count of 3 then writes words 9 to 11.
  CORE_CHECK(slot.column < 4 && first <= kSceneItemCustomWords && slot.count <= kSceneItemCustomWords - first);
  if (!IsValidHandle(handle)) return;
  MeshItem& item = Record(handle);
  for (u32 i = 0; i < slot.count; ++i) item.customData[first + i] = words[i];
  item.changed = true;
}

void MeshContainer::SetItemTexture(SceneItemHandle handle, u32 descriptor, RenderTexture* texture) {
  if (!IsValidHandle(handle)) return;
  MeshItem& item = Record(handle);
  // An item holds one texture override, so a second call replaces the first even under another
  // descriptor.
  item.textureDescriptor = descriptor;
  item.texture = texture;
  item.changed = true;
}

void MeshContainer::SetItemRenderParam(SceneItemHandle handle, u32 descriptor, u32 word) {
  // Descriptor 0 marks an empty entry, so it cannot be used as a key.
  CORE_CHECK(descriptor != 0);
  if (!IsValidHandle(handle)) return;
  MeshItem& item = Record(handle);
  SceneItemRenderParam* slot = nullptr;
  // An existing entry wins over an empty one, so the search goes on past the first gap. With
  // descriptors 7, 0, 9, setting 9 overwrites the third entry and setting 5 fills the second.
  for (SceneItemRenderParam& p : item.renderParams) {
    if (p.descriptor == descriptor) {
      slot = &p;
      break;
    }
    if (!slot && p.descriptor == 0) slot = &p;
  }
  // Fails when every entry is taken by another descriptor.
  CORE_CHECK(slot != nullptr);
  slot->descriptor = descriptor;
  slot->word = word;
  item.changed = true;
}

u32 MeshContainer::ItemRenderParam(SceneItemHandle handle, u32 descriptor) const {
  if (!IsValidHandle(handle)) return 0;
  for (const SceneItemRenderParam& p : Record(handle).renderParams)
    if (p.descriptor == descriptor) return p.word;
  // An absent descriptor reads the same as one whose stored word is 0.
  return 0;
}

SceneItemHandle TreesContainer::MakeItem(const ModelItemDesc& desc, const Vec3& localMin, const Vec3& localMax) {
  CORE_CHECK(desc.model != nullptr && desc.model->hasTreeData);
  const SceneItemHandle h = ModelItemContainer::MakeItem(desc, localMin, localMax);
  const u32 dense = Resolve(h);
  // The type is assigned after the base call because that call resets the whole record.
  RecordAt(dense).type = FindOrAddType(desc.model);
  RefreshItem(dense);
  return h;
}

void TreesContainer::SetWorld(SceneItemHandle handle, const Matrix4& world, const Vec3& localMin,
                              const Vec3& localMax) {
  ModelItemContainer::SetWorld(handle, world, localMin, localMax);
  RefreshItem(Resolve(handle));
}

void TreesContainer::RefreshItem(u32 dense) {
  TreeItem& item = RecordAt(dense);
  if (item.type != kNoTreeType) {
    const TreeType& type = m_types[item.type];
    item.billboardDistances[0] = type.billboardDistances[0];
    item.billboardDistances[1] = type.billboardDistances[1];
  }
  item.changed = true;
}

void TreesContainer::SetBillboardDistanceScale(f32 scale) {
  // The scene refuses a level's scale that is not above 0 before it gets here.
  CORE_CHECK(scale > 0.0f && std::isfinite(scale));
  m_billboardDistanceScale = scale;
  // Distances are recomputed from the configured values, so successive scales do not compound: 40
  // scaled by 2 and later by 0.5 ends at 20.
  for (TreeType& t : m_types)
    if (t.model) ComputeDistances(t);
  ActiveSet().ForEach([&](u32 dense) { RefreshItem(dense); });
}

u32 TreesContainer::TypesInUse() const {
  u32 n = 0;
  for (const TreeType& t : m_types) n += t.model != nullptr;
  return n;
}

void TreesContainer::ComputeDistances(TreeType& type) const {
  for (u32 i = 0; i < 2; ++i)
    type.billboardDistances[i] = type.configuredBillboardDistances[i] * m_billboardDistanceScale;
}

// Returns the model's entry with its item count raised by one, reusing the first vacant entry
// before growing the array. Each call must be matched by one OnRelease.
u16 TreesContainer::FindOrAddType(RenderModel* model) {
  u32 free = m_types.Size();
  for (u32 i = 0; i < m_types.Size(); ++i) {
    if (m_types[i].model == model) {
      ++m_types[i].items;
      return static_cast<u16>(i);
    }
    if (!m_types[i].model && free == m_types.Size()) free = i;
  }
  // The per-item type index is 16 bits with one value for none.
  CORE_CHECK(free < kNoTreeType);
  if (free == m_types.Size()) m_types.PushBack(TreeType{});
  TreeType& t = m_types[free];
  t = TreeType{};
  t.model = model;
  t.items = 1;
  t.configuredBillboardDistances[0] = model->treeBillboardDistances[0];
  t.configuredBillboardDistances[1] = model->treeBillboardDistances[1];
  ComputeDistances(t);
  return static_cast<u16>(free);
}

void TreesContainer::OnRelease(u32 dense) {
  const u16 index = RecordAt(dense).type;
  if (index != kNoTreeType) {
    TreeType& t = m_types[index];
    CORE_CHECK(t.model != nullptr && t.items > 0);
    // The last item blanks the entry instead of erasing it, because other items hold indices into
    // this array.
    if (--t.items == 0) t = TreeType{};
  }
  ModelItemContainer::OnRelease(dense);
}
