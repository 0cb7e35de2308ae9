/*
 * Keeps a scene's decals in parallel arrays: descriptions, changeable state, packed records for
 * the GPU and culling planes. Decals with the same preset share one material, whose textures load
 * in the background; a decal is enabled only once its material is ready. AddDecal links a decal to
 * its material, ActivateReadyMaterials finishes materials and enables their decals, and
 * OnPresetChanged sends a material back to waiting. Per-decal data sits at dense indices that
 * OnSwap may move, while the lists of decals per material use slots. Changes to decals that shape
 * the landscape are collected as ground rectangles.
 */
#include "Engine/Renderer/DecalContainer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/RenderTextures.h"

namespace {
constexpr u32 kNoSlot = ~0u;
constexpr u32 kNoPreset = ~0u;

Vector<DecalContainer*>& AllContainers() {
  static Vector<DecalContainer*> list;
  return list;
}

// A product truncated toward zero into [0, scale] (NaN gives 0).
u32 Scaled(f32 v, u32 scale) {
  // Scaled(0.5, 31) is 15.5 and gives 15. Both ends are clamped before the cast, since converting
  // an out-of-range float to an unsigned integer is undefined.
  const f32 p = v * static_cast<f32>(scale);
  if (!(p > 0.0f)) return 0;
  if (p >= static_cast<f32>(scale)) return scale;
  return static_cast<u32>(p);
}

// These helpers copy bytes because the record is a plain byte array and a direct write through a
// wider pointer would break aliasing rules.
void PutU16(DecalGpuRecord& r, u32 at, u16 v) { std::memcpy(r.bytes + at, &v, 2); }
void PutU32(DecalGpuRecord& r, u32 at, u32 v) { std::memcpy(r.bytes + at, &v, 4); }
void PutRow(DecalGpuRecord& r, u32 at, const Vec3& n, f32 d) {
  const f32 row[4] = {n.x, n.y, n.z, d};
  std::memcpy(r.bytes + at, row, sizeof row);
}

// Twice a half extent, kept away from 0 so that a flat box projects to finite values.
f32 Span(f32 halfExtent) {
  const f32 s = 2.0f * std::fabs(halfExtent);
  return s > 2e-6f ? s : 2e-6f;
}

// A decal's box in world space: its three rotated axes, its centre and its half extents as given,
// sign included.
struct Frame {
  Vec3 axis[3];
  Vec3 position;
  Vec3 half;
};
Frame FrameOf(const DecalDesc& d) {
  Frame f;
  f.axis[0] = d.rotation.Rotate(Vec3(1, 0, 0));
  f.axis[1] = d.rotation.Rotate(Vec3(0, 1, 0));
  f.axis[2] = d.rotation.Rotate(Vec3(0, 0, 1));
  f.position = Vec3(d.position[0], d.position[1], d.position[2]);
  f.half = Vec3(d.halfExtents[0], d.halfExtents[1], d.halfExtents[2]);
  return f;
}

bool IsUnitRotation(const Quat& q) { return q.IsFinite() && std::fabs(q.Length() - 1.0f) <= 1e-4f; }
}  // namespace

// Every step can be undone, so different ids never get the same 32-bit hash. Lookups still compare
// the id, because a hash table may put different hashes in one chain.
u32 DecalPresetHash(u32 x) {
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
  return x;
}

DecalContainer::DecalContainer(const u32* lockWord) : SceneContainer(SCENE_KIND_DECALS, lockWord) {
  // Joins the list that NotifyPresetChanged walks; the destructor must take the container out
  // again.
  AllContainers().PushBack(this);
}

DecalContainer::~DecalContainer() {
  for (DecalMaterial& m : m_materials) DropTextures(m);
  Vector<DecalContainer*>& all = AllContainers();
  u32 i = 0;
  while (i < all.Size() && all[i] != this) ++i;
  CORE_CHECK(i < all.Size());
  // The order of the list carries no meaning, so the last entry fills the gap.
  all[i] = all[all.Size() - 1];
  all.PopBack();
}

void DecalContainer::NotifyPresetChanged(u32 presetId) {
  for (DecalContainer* c : AllContainers()) c->OnPresetChanged(presetId);
}

u32 DecalContainer::Dense(SceneItemHandle handle) { return Resolve(handle); }

u32 DecalContainer::MaterialCount() const {
  u32 n = 0;
  // Freed materials stay in the array for reuse and are told apart by kNoPreset.
  for (const DecalMaterial& m : m_materials)
    if (m.presetId != kNoPreset) ++n;
  return n;
}

// ---- materials ----

void DecalContainer::DropTextures(DecalMaterial& m) {
  TextureManager* tm = TextureManager::Get();
  for (RenderTexture*& t : m.textures) {
    if (t && tm) tm->Release(t);
    // Clearing the pointer makes a repeated call harmless: the same reference is not released
    // twice.
    t = nullptr;
  }
}

bool DecalContainer::TexturesLoaded(const DecalMaterial& m) const {
  TextureManager* tm = TextureManager::Get();
  // An empty texture place counts as loaded, so a material without textures is ready at once. A
  // held texture with no manager counts as not loaded.
  for (const RenderTexture* t : m.textures)
    if (t && (!tm || !tm->IsLoaded(t))) return false;
  return true;
}

// Refills a material from its preset's current settings, for a new material as well as for a
// changed preset. The caller then has to set the pending and ready bits.
void DecalContainer::BuildMaterial(u32 index) {
  DecalMaterial& m = m_materials[index];
  // Has to come before the reset below, which would overwrite the pointers and lose the
  // references.
  DropTextures(m);
  m.ready = 0;
  // The preset id and the head of the decal list outlive the reset; without the head, the decals
  // already linked would be cut off from their material.
  const u32 presetId = m.presetId, first = m.firstDecal;
  m = DecalMaterial();
  m.presetId = presetId;
  m.firstDecal = first;
  DecalMaterialGpu& gpu = m_materialGpu[index];
  gpu = DecalMaterialGpu{};
  const DecalPresetSettings* p = DecalPresets::Find(presetId);
  // An unknown preset leaves a blank material without textures, so it does not wait for loading.
  if (!p) return;
  // The last flag is inverted: its bit is set when the preset does not fade by normal.
  m.flags = (p->albedoPath ? DECAL_MATERIAL_ALBEDO : 0u) | (p->specularPath ? DECAL_MATERIAL_SPECULAR : 0u) |
            (p->normalBlend == 1 ? DECAL_MATERIAL_NORMAL_BLEND_1 : 0u) |
            (p->normalBlend == 2 ? DECAL_MATERIAL_NORMAL_BLEND_2 : 0u) |
            (p->useBoxNormal ? DECAL_MATERIAL_BOX_NORMAL : 0u) | (p->useGlow ? DECAL_MATERIAL_GLOW : 0u) |
            (p->useGlowColorFromAlbedo ? DECAL_MATERIAL_GLOW_FROM_ALBEDO : 0u) |
            (p->useFadeByNormal ? 0u : DECAL_MATERIAL_NO_FADE_BY_NORMAL);
  m.colour = p->uniformAlbedo;
  m.glowColour = p->uniformGlow;
  m.gloss = Scaled(p->uniformGloss, 255);
  m.glowEv100 = p->glowLuminance;
  m.metalness = Scaled(p->uniformMetalness, 255);
  m.heightMid = p->heightMid;
  m.heightAmplitude = p->heightAmplitude;
  m.zFade = static_cast<u8>(Scaled(p->zFadeFactor, 255));
  // Opacities are scaled to 31 because PackParameters gives each of them five bits.
  m.normalOpacity = static_cast<u8>(Scaled(p->normalOpacity, 31));
  m.albedoOpacity = static_cast<u8>(Scaled(p->albedoOpacity, 31));
  m.specularOpacity = static_cast<u8>(Scaled(p->specularOpacity, 31));
  // The angle fade fills the low byte and the trait mask the four bits above it: factor 1.0 with
  // mask 5 gives 0x5FF.
  m.angleFadeAndTraits = Scaled(p->angleFadeFactor, 255) | (p->materialTraitDrawMask & 0xFu) << 8;
  m.drawMask = p->drawMask & 0xFu;
  m.sharpness = p->defaultSharpness;
  m.height = p->defaultHeight;
  for (u32 i = 0; i < 3; ++i) {
    const Vec4& r = p->rects[i];
    const f32 rect[4] = {r.x, r.y, r.z, r.w};
    std::memcpy(gpu.rects[i], rect, sizeof rect);
  }
  // A name the manager does not know is no texture (it would never load).
  if (TextureManager* tm = TextureManager::Get()) {
    const u32 names[3] = {p->normalPath, p->albedoPath, p->specularPath};
    for (u32 i = 0; i < 3; ++i)
      if (names[i]) m.textures[i] = tm->Request(names[i]);
  }
}

void DecalContainer::FinishMaterial(u32 index) {
  DecalMaterial& m = m_materials[index];
  m.ready = 1;
  TextureManager* tm = TextureManager::Get();
  DecalMaterialGpu& gpu = m_materialGpu[index];
  DecalMaterialTextures& tex = m_materialTextures[index];
  for (u32 i = 0; i < 3; ++i) {
    // All bits set stands for no texture, in both binding tables.
    const u32 binding = m.textures[i] && tm ? tm->BindingIndex(m.textures[i]) : ~0u;
    gpu.bindings[i] = binding;
    tex.indices[i] = binding;
    const f32 area = gpu.rects[i][2] * gpu.rects[i][3];
    // A rectangle with sides 0.5 and 0.25 has area 0.125 and stores 8. The floor of 1e-4 limits
    // the result to about 10000 for an empty rectangle.
    tex.inverseAreas[i] = 1.0f / (area > 1e-4f ? area : 1e-4f);
  }
  // A material in use is in either the pending or the ready set; this moves it across.
  m_materialPending.Clear(index);
  m_materialReady.Set(index);
}

u32 DecalContainer::FindOrCreateMaterial(u32 presetId) {
  const u32 hash = DecalPresetHash(presetId);
  for (u32 i = m_materialIndexByPreset.First(hash); i != HashIndex::kNone; i = m_materialIndexByPreset.Next(i))
    if (m_materials[i].presetId == presetId) return i;
  u32 index;
  // Reuses a freed index before growing. The three material arrays and the three bit sets grow
  // together, because one index addresses them all.
  const i64 free = m_materialFree.FindFirst();
  if (free != HierBitSet::kNone) {
    index = static_cast<u32>(free);
  } else {
    index = m_materials.Size();
    CORE_CHECK(index < 0xFFFFu);  // the decals keep 16-bit material indices
    m_materials.PushBack(DecalMaterial());
    m_materialGpu.PushBack(DecalMaterialGpu{});
    m_materialTextures.PushBack(DecalMaterialTextures{});
    for (HierBitSet* s : {&m_materialPending, &m_materialReady, &m_materialFree}) s->Resize(index + 1, false);
  }
  m_materialFree.Clear(index);
  m_materials[index] = DecalMaterial();
  m_materials[index].presetId = presetId;
  BuildMaterial(index);
  // Set first even when the textures are already there, since FinishMaterial is the step that
  // takes the bit away again.
  m_materialPending.Set(index);
  if (TexturesLoaded(m_materials[index])) FinishMaterial(index);
  m_materialIndexByPreset.Add(hash, index);
  return index;
}

void DecalContainer::FreeMaterial(u32 index) {
  DecalMaterial& m = m_materials[index];
  DropTextures(m);
  // The lookup entry is found by the preset id, so it goes before the material is reset. The
  // caller must have unlinked the last decal.
  m_materialIndexByPreset.Remove(DecalPresetHash(m.presetId), index);
  m_materialPending.Clear(index);
  m_materialReady.Clear(index);
  m_materialFree.Set(index);
  m = DecalMaterial();
}

// Puts the slot at the head of the material's doubly linked list. The links hold slots, not dense
// indices, so a swap of dense entries does not disturb them.
void DecalContainer::LinkSlot(u32 material, u32 slot) {
  DecalMaterial& m = m_materials[material];
  m_prevSlot[slot] = kNoSlot;
  m_nextSlot[slot] = m.firstDecal;
  if (m.firstDecal != kNoSlot) m_prevSlot[m.firstDecal] = slot;
  m.firstDecal = slot;
}

void DecalContainer::UnlinkSlot(u32 material, u32 slot) {
  DecalMaterial& m = m_materials[material];
  const u32 prev = m_prevSlot[slot], next = m_nextSlot[slot];
  // A slot without a predecessor is the head, so the material itself has to point to the next one.
  if (prev != kNoSlot)
    m_nextSlot[prev] = next;
  else
    m.firstDecal = next;
  if (next != kNoSlot) m_prevSlot[next] = prev;
  m_prevSlot[slot] = m_nextSlot[slot] = kNoSlot;
}

// ---- per-decal records ----

void DecalContainer::UpdateGeometry(u32 dense) {
  const Frame f = FrameOf(m_descs[dense]);
  DecalGpuRecords& g = m_gpu[dense];
  const f32 sx = Span(f.half.x), sy = Span(f.half.y), sz = Span(f.half.z);
  // Each row maps the box onto 0 to 1. With centre 10 and half extent 2 the span is 4: a point at
  // 12 gives 12/4 + 0.5 - 10/4 = 1, and one at 8 gives 0.
  PutRow(g.projectionA, 0, f.axis[0] * (1.0f / sx), 0.5f - Dot(f.axis[0], f.position) / sx);
  PutRow(g.projectionA, 16, f.axis[1] * (1.0f / sy), 0.5f - Dot(f.axis[1], f.position) / sy);
  // The third axis runs the other way: the face on its plus side maps to 0, the opposite one to 1.
  PutRow(g.projectionB, 0, f.axis[2] * (-1.0f / sz), 0.5f + Dot(f.axis[2], f.position) / sz);

  const f32 h[3] = {std::fabs(f.half.x), std::fabs(f.half.y), std::fabs(f.half.z)};
  // World half size of the rotated box: on each world axis the absolute shares of the three box
  // axes add up. A box of half extents 1 turned 45 degrees about y reaches about 1.414 in x and z.
  Vec3 reach(0, 0, 0);
  for (u32 i = 0; i < 3; ++i)
    reach = reach + Vec3(std::fabs(f.axis[i].x), std::fabs(f.axis[i].y), std::fabs(f.axis[i].z)) * h[i];
  SetBounds(dense, f.position - reach, f.position + reach);

  DecalCullPlanes& planes = m_cull[dense];
  DecalCullPlanesSoA& soa = m_cullSoA[dense];
  for (u32 i = 0; i < 3; ++i) {
    const Vec3 n = f.axis[i];
    const f32 c = Dot(n, f.position);
    // Two facing planes per axis, both giving values of 0 or less inside the box. With c = 10 and
    // h = 2, a point at 11 gives 11 - 12 = -1 and -11 + 8 = -3.
    planes.planes[2 * i] = Vec4(n, -(c + h[i]));
    planes.planes[2 * i + 1] = Vec4(n * -1.0f, c - h[i]);
  }
  // The same six planes again, grouped by component; both copies are written here so that they
  // agree.
  for (u32 k = 0; k < 6; ++k) {
    soa.nx[k] = planes.planes[k].x;
    soa.ny[k] = planes.planes[k].y;
    soa.nz[k] = planes.planes[k].z;
    soa.d[k] = planes.planes[k].w;
  }
}

void DecalContainer::PackClipPlanes(u32 dense) {
  const DecalDesc& d = m_descs[dense];
  const Frame f = FrameOf(d);
  DecalGpuRecord& out = m_gpu[dense].clipPlanes;
  // A plane with zero direction is skipped below and stays all zero, so old contents must be wiped
  // first.
  std::memset(out.bytes, 0, sizeof out.bytes);
  const DecalClipPlane* planes[2] = {&d.clipPlane0, &d.clipPlane1};
  const Vec3 span(Span(f.half.x), Span(f.half.y), Span(f.half.z));
  for (u32 p = 0; p < 2; ++p) {
    const Vec3 dir(planes[p]->direction[0], planes[p]->direction[1], planes[p]->direction[2]);
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) continue;
    // The two planes are shifted by the same small distance, the first against its direction and
    // the second along it.
    const f32 offset = p == 0 ? -0.0002f : 0.0002f;
    const Vec3 point = Vec3(planes[p]->point[0], planes[p]->point[1], planes[p]->point[2]) + dir.Normalized() * offset;
    const Vec3 rel = point - f.position;
    const Vec3 q(Dot(f.axis[0], rel) / span.x, Dot(f.axis[1], rel) / span.y, Dot(f.axis[2], rel) / span.z);
    // Box coordinates from 0 to 1 in the order x, reversed z, y. The normal below is reordered in
    // the same way, so the two can be combined in one dot product.
    const Vec3 stored(q.x + 0.5f, 0.5f - q.z, q.y + 0.5f);
    // A normal is multiplied by the spans where a point is divided by them; otherwise the plane
    // would tilt in a box with unequal sides.
    const Vec3 ld(Dot(f.axis[0], dir) * span.x, Dot(f.axis[1], dir) * span.y, Dot(f.axis[2], dir) * span.z);
    const Vec3 n = Vec3(ld.x, -ld.z, ld.y).Normalized();
    const f32 halves[4] = {n.x, n.y, n.z, Dot(n, stored)};
    // Each plane takes four half floats, so the second one starts at byte 8.
    for (u32 i = 0; i < 4; ++i) PutU16(out, (p * 4 + i) * 2, FloatToHalf(halves[i]));
  }
}

void DecalContainer::PackTrailer(u32 dense) {
  const DecalState& s = m_states[dense];
  PackDecalProjectionTrailer(m_gpu[dense].projectionB, s.height, s.sharpness, s.opacity, s.opacityFactors[0],
                             s.opacityFactors[1]);
}

void DecalContainer::PackAlbedo(u32 dense) {
  const DecalState& s = m_states[dense];
  // The material's colour shows again as soon as the override is off. Only the low three bytes are
  // packed, because byte 19 holds the z fade.
  const u32 c = s.albedoOverrideOn ? s.albedoOverride : m_materials[m_materialIndex[dense]].colour;
  DecalGpuRecord& p = m_gpu[dense].parameters;
  p.bytes[16] = static_cast<u8>(c);
  p.bytes[17] = static_cast<u8>(c >> 8);
  p.bytes[18] = static_cast<u8>(c >> 16);
}

void DecalContainer::PackGlow(u32 dense) {
  const DecalState& s = m_states[dense];
  const DecalMaterial& m = m_materials[m_materialIndex[dense]];
  // Colour and brightness are chosen separately, so one may be overridden while the other follows
  // the material.
  PutU32(m_gpu[dense].parameters, 28,
         PackDecalGlow(s.glowColourOverrideOn ? s.glowOverride : m.glowColour,
                       s.glowEv100OverrideOn ? s.glowEv100 : m.glowEv100));
}

// Writes the fields that mix material and decal values. It needs a finished material index, and
// runs when a decal is added to a ready material or when its material becomes ready.
void DecalContainer::PackParameters(u32 dense) {
  const DecalMaterial& m = m_materials[m_materialIndex[dense]];
  const DecalState& s = m_states[dense];
  const DecalDesc& d = m_descs[dense];
  DecalGpuRecord& b = m_gpu[dense].projectionB;
  b.bytes[16] = static_cast<u8>(m.gloss);
  b.bytes[17] = static_cast<u8>(m.flags);
  // Trait mask in the upper four bits, draw flags in the lower: traits 5 and flags 3 give 0x53.
  // SetDrawFlags later replaces just the lower half.
  b.bytes[18] = static_cast<u8>(((m.angleFadeAndTraits >> 8) & 0xFu) << 4 | (s.drawFlags & 0xFu));
  PackTrailer(dense);
  DecalGpuRecord& p = m_gpu[dense].parameters;
  PackAlbedo(dense);
  p.bytes[19] = m.zFade;
  PutU16(p, 20, FloatToHalf(d.shaderValueA));
  PutU16(p, 22, FloatToHalf(d.shaderValueB));
  // Metalness takes bits 0 to 7, the three opacities five bits each from 8, 13 and 18, and the
  // angle fade bits 23 to 30. With every field full the word is 0x7FFFFFFF.
  PutU32(p, 24,
         (m.metalness & 0xFFu) | (m.normalOpacity & 0x1Fu) << 8 | (m.albedoOpacity & 0x1Fu) << 13 |
             (m.specularOpacity & 0x1Fu) << 18 | (m.angleFadeAndTraits & 0xFFu) << 23);
  PackGlow(dense);
}

// Notes the decal's footprint on the ground as x, z, width and depth. It reads the current bounds,
// so they must be up to date, or still the old ones when the ground being left is meant.
void DecalContainer::ReportRect(u32 dense) {
  const Vec3 lo = BoundsMin(dense), hi = BoundsMax(dense);
  m_dirtyRects.PushBack(DecalGroundRect{lo.x, lo.z, hi.x - lo.x, hi.z - lo.z});
}

bool DecalContainer::UpdateLandscapeMembership(u32 dense) {
  // A decal counts only if it draws on the landscape and its material has a height amplitude. The
  // result is true when membership changed, and in that case the rectangle is already reported.
  const bool member =
      (m_states[dense].drawFlags & DECAL_DRAW_LANDSCAPE) && m_materials[m_materialIndex[dense]].heightAmplitude != 0.0f;
  if (member == m_landscapeDecals.Test(dense)) return false;
  m_landscapeDecals.Assign(dense, member);
  ReportRect(dense);
  return true;
}

// ---- decals ----

void DecalContainer::AddDecal(SceneItemHandle handle, const DecalDesc& desc) {
  CheckUnlocked();
  const u32 dense = Resolve(handle);
  // kNoPreset marks free materials, so a decal may not use it as its preset.
  CORE_CHECK(desc.presetId != kNoPreset);
  CORE_CHECK(IsUnitRotation(desc.rotation));
  m_descs[dense] = desc;
  SetLodClass(handle, desc.lodClass);
  m_layers[dense] = desc.layer;
  m_gpu[dense] = DecalGpuRecords{};
  // Sets the bounds, which the landscape report at the end of this method reads.
  UpdateGeometry(dense);
  const u32 material = FindOrCreateMaterial(desc.presetId);
  m_materialIndex[dense] = static_cast<u16>(material);
  LinkSlot(material, SceneItemSlot(handle));
  DecalState& s = m_states[dense];
  s = DecalState();
  const DecalMaterial& m = m_materials[material];
  // Sharpness, height and draw flags start from the preset's defaults; the setters change them per
  // decal afterwards.
  s.sharpness = m.sharpness;
  s.height = m.height;
  s.drawFlags = m.drawMask;
  PackClipPlanes(dense);
  SetUserFlags(handle, desc.userFlags);
  const bool ready = m_materialReady.Test(material);
  // With textures still loading the decal stays disabled, and ActivateReadyMaterials packs and
  // enables it later.
  if (ready) PackParameters(dense);
  SetEnabled(dense, ready);
  // A bit left at this index would make the membership look unchanged and suppress the first
  // report.
  m_landscapeDecals.Clear(dense);
  UpdateLandscapeMembership(dense);
}

void DecalContainer::SetTransform(SceneItemHandle handle, const Vec3& position, const Quat& rotation,
                                  const Vec3& halfExtents) {
  const u32 dense = Dense(handle);
  CORE_CHECK(IsUnitRotation(rotation));
  const bool landscape = m_landscapeDecals.Test(dense);
  // Reported before and after the move, so that the ground left behind is covered as well as the
  // new ground.
  if (landscape) ReportRect(dense);
  DecalDesc& d = m_descs[dense];
  d.position[0] = position.x;
  d.position[1] = position.y;
  d.position[2] = position.z;
  d.rotation = rotation;
  d.halfExtents[0] = halfExtents.x;
  d.halfExtents[1] = halfExtents.y;
  d.halfExtents[2] = halfExtents.z;
  UpdateGeometry(dense);
  // Clip planes are kept in world space but packed relative to the box, so moving the box means
  // packing them again.
  PackClipPlanes(dense);
  if (landscape) ReportRect(dense);
}

// Body shared by the setters of the trailer values: store the value, repack the trailer and report
// landscape decals. An assignment containing a comma needs its own parentheses to pass as one
// macro argument.
#define DURN_DECAL_TRAILER_SETTER(Fn, assign)             \
  void DecalContainer::Fn {                               \
    const u32 dense = Dense(handle);                      \
    DecalState& s = m_states[dense];                      \
    assign;                                               \
    PackTrailer(dense);                                   \
    if (m_landscapeDecals.Test(dense)) ReportRect(dense); \
  }
DURN_DECAL_TRAILER_SETTER(SetOpacity(SceneItemHandle handle, f32 value), s.opacity = value)
DURN_DECAL_TRAILER_SETTER(SetSharpness(SceneItemHandle handle, f32 value), s.sharpness = value)
DURN_DECAL_TRAILER_SETTER(SetHeight(SceneItemHandle handle, f32 value), s.height = value)
DURN_DECAL_TRAILER_SETTER(SetOpacityFactors(SceneItemHandle handle, f32 a, f32 b),
                          (s.opacityFactors[0] = a, s.opacityFactors[1] = b))
#undef DURN_DECAL_TRAILER_SETTER

void DecalContainer::SetAlbedoOverride(SceneItemHandle handle, bool on, u32 colour) {
  const u32 dense = Dense(handle);
  m_states[dense].albedoOverrideOn = on;
  m_states[dense].albedoOverride = colour;
  PackAlbedo(dense);
}

void DecalContainer::SetGlowColourOverride(SceneItemHandle handle, bool on, u32 colour) {
  const u32 dense = Dense(handle);
  m_states[dense].glowColourOverrideOn = on;
  m_states[dense].glowOverride = colour;
  PackGlow(dense);
}

void DecalContainer::SetGlowEv100Override(SceneItemHandle handle, bool on, f32 ev100) {
  const u32 dense = Dense(handle);
  m_states[dense].glowEv100OverrideOn = on;
  m_states[dense].glowEv100 = ev100;
  PackGlow(dense);
}

void DecalContainer::SetDrawFlags(SceneItemHandle handle, u32 flags) {
  const u32 dense = Dense(handle);
  m_states[dense].drawFlags = flags & 0xFu;
  u8& b = m_gpu[dense].projectionB.bytes[18];
  // Keeps the material's trait bits in the upper half of the byte.
  b = static_cast<u8>((b & 0xF0u) | (flags & 0xFu));
  UpdateLandscapeMembership(dense);
}

void DecalContainer::SetLayer(SceneItemHandle handle, u16 layer) {
  const u32 dense = Dense(handle);
  m_layers[dense] = layer;
  m_descs[dense].layer = layer;
}

void DecalContainer::SetShaderValueA(SceneItemHandle handle, f32 v) {
  const u32 dense = Dense(handle);
  // Stored in the description as well, because PackParameters writes the record again from there.
  m_descs[dense].shaderValueA = v;
  PutU16(m_gpu[dense].parameters, 20, FloatToHalf(v));
}

void DecalContainer::SetShaderValueB(SceneItemHandle handle, f32 v) {
  const u32 dense = Dense(handle);
  m_descs[dense].shaderValueB = v;
  PutU16(m_gpu[dense].parameters, 22, FloatToHalf(v));
}

void DecalContainer::SetClipPlane(SceneItemHandle handle, u32 which, const Vec3& point, const Vec3& direction) {
  const u32 dense = Dense(handle);
  DecalClipPlane& p = which == 0 ? m_descs[dense].clipPlane0 : m_descs[dense].clipPlane1;
  p = DecalClipPlane();
  p.point[0] = point.x;
  p.point[1] = point.y;
  p.point[2] = point.z;
  p.direction[0] = direction.x;
  p.direction[1] = direction.y;
  p.direction[2] = direction.z;
  PackClipPlanes(dense);
}

void DecalContainer::SetClipPlane0(SceneItemHandle handle, const Vec3& point, const Vec3& direction) {
  SetClipPlane(handle, 0, point, direction);
}
void DecalContainer::SetClipPlane1(SceneItemHandle handle, const Vec3& point, const Vec3& direction) {
  SetClipPlane(handle, 1, point, direction);
}

// Places a clip plane along a chord across the box's local x and z, where |x| is the chord's width
// divided by its length, the cosine of its slant. A negative x mirrors the chord to start from the
// other side; plane 1 starts at the opposite z edge. The result is stored in world space, so it
// does not follow a later SetTransform.
void DecalContainer::SetClipProgress(SceneItemHandle handle, u32 which, f32 x) {
  const u32 dense = Dense(handle);
  // Full progress, within 2^-23, and NaN switch the plane off through a zero direction.
  if (std::fabs(x - 1.0f) <= 1.0f / 8388608.0f || std::isnan(x)) {
    SetClipPlane(handle, which, Vec3(0, 0, 0), Vec3(0, 0, 0));
    return;
  }
  const DecalDesc& d = m_descs[dense];
  const f32 s = which == 0 ? 1.0f : -1.0f;
  const f32 b = d.halfExtents[0], c = d.halfExtents[1], e = d.halfExtents[2];
  // |x| is kept within [1e-4, 1]: 0 would put the chord's end at infinity, beyond 1 under a negative
  // square root.
  f32 m = std::fabs(x);
  m = m < 1e-4f ? 1e-4f : m > 1.0f ? 1.0f : m;
  // With b = 1, e = 1 and x = 0.5 for plane 0, w is 4 and wb is 2, so ed = 1 - sqrt(12), about
  // -2.46. The chord runs from z = 1 at the left side to -2.46 at the right, a slant of 60
  // degrees.
  const f32 w = 2.0f * b / m, wb = 2.0f * b;
  const f32 ed = s * e - s * std::sqrt(w * w - wb * wb > 0.0f ? w * w - wb * wb : 0.0f);
  const Vec3 from = x >= 0.0f ? Vec3(-b, c, s * e) : Vec3(-b, c, ed);
  const Vec3 to = x >= 0.0f ? Vec3(b, c, ed) : Vec3(b, c, s * e);
  const Vec3 mid = (from + to) * 0.5f;
  const Vec3 chord = (to - from).Normalized();
  // Turned by 90 degrees about the decal's local up axis.
  const Vec3 normal(chord.z, 0.0f, -chord.x);
  const Vec3 position(d.position[0], d.position[1], d.position[2]);
  SetClipPlane(handle, which, position + d.rotation.Rotate(mid), d.rotation.Rotate(normal));
}

void DecalContainer::SetClipProgress0(SceneItemHandle handle, f32 x) { SetClipProgress(handle, 0, x); }
void DecalContainer::SetClipProgress1(SceneItemHandle handle, f32 x) { SetClipProgress(handle, 1, x); }

void DecalContainer::OnPresetChanged(u32 presetId) {
  // The thread check is skipped while MainThreadId is 0.
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  const u32 hash = DecalPresetHash(presetId);
  u32 index = HashIndex::kNone;
  for (u32 i = m_materialIndexByPreset.First(hash); i != HashIndex::kNone; i = m_materialIndexByPreset.Next(i))
    if (m_materials[i].presetId == presetId) index = i;
  // No decal here uses the preset, so there is nothing to rebuild.
  if (index == HashIndex::kNone) return;
  BuildMaterial(index);
  m_materialReady.Clear(index);
  m_materialPending.Set(index);
  for (u32 slot = m_materials[index].firstDecal; slot != kNoSlot; slot = m_nextSlot[slot]) {
    const u32 dense = DenseOfSlot(slot);
    // The decals stay hidden until ActivateReadyMaterials finds the rebuilt material's textures
    // loaded.
    SetEnabled(dense, false);
    // The new height amplitude may change membership, which reports by itself; a decal that stays
    // a member is reported here, so each is reported at most once.
    if (!UpdateLandscapeMembership(dense) && m_landscapeDecals.Test(dense)) ReportRect(dense);
  }
}

void DecalContainer::ActivateReadyMaterials() {
  // Indices are gathered first because FinishMaterial clears bits in the very set being walked.
  Vector<u32> ready;
  m_materialPending.ForEach([&](u32 i) {
    if (TexturesLoaded(m_materials[i])) ready.PushBack(i);
  });
  for (u32 index : ready) {
    FinishMaterial(index);
    for (u32 slot = m_materials[index].firstDecal; slot != kNoSlot; slot = m_nextSlot[slot]) {
      const u32 dense = DenseOfSlot(slot);
      // A decal about to be removed must not be switched on again.
      if (IsPendingRemoval(dense)) continue;
      PackParameters(dense);
      SetEnabled(dense, true);
      if (m_landscapeDecals.Test(dense)) ReportRect(dense);
    }
  }
}

// ---- container slots ----

void DecalContainer::OnRelease(u32 dense) {
  const u32 slot = SceneItemSlot(HandleAt(dense));
  if (m_landscapeDecals.Test(dense)) {
    // Reported while the bounds still describe the decal that is leaving.
    ReportRect(dense);
    m_landscapeDecals.Clear(dense);
  }
  const u32 material = m_materialIndex[dense];
  // An entry that was never given a decal holds index 0xFFFF and fails this test, so it is not
  // unlinked.
  if (material < m_materials.Size() && m_materials[material].presetId != kNoPreset) {
    UnlinkSlot(material, slot);
    // The last decal of a material takes the material and its texture references with it.
    if (m_materials[material].firstDecal == kNoSlot) FreeMaterial(material);
  }
  m_materialIndex[dense] = 0xFFFFu;
}

void DecalContainer::OnResize(u32 capacity) {
  DecalDesc blank;
  std::memset(static_cast<void*>(&blank), 0, sizeof blank);
  blank.lodClass = 5;
  GrowSceneArray(m_descs, capacity, blank);
  GrowSceneArray(m_states, capacity, DecalState());
  // 0xFFFF means no material, which is why FindOrCreateMaterial stays below that index.
  GrowSceneArray(m_materialIndex, capacity, u16(0xFFFFu));
  GrowSceneArray(m_layers, capacity, u16(0));
  GrowSceneArray(m_gpu, capacity, DecalGpuRecords{});
  GrowSceneArray(m_cull, capacity, DecalCullPlanes{});
  GrowSceneArray(m_cullSoA, capacity, DecalCullPlanesSoA{});
  GrowSceneArray(m_sortEntries, capacity, u64(0));
  GrowSceneArray(m_nextSlot, capacity, kNoSlot);
  GrowSceneArray(m_prevSlot, capacity, kNoSlot);
  m_landscapeDecals.Resize(capacity, false);
}

// Every array read by dense index moves here; a new one has to be added. The slot links are left
// alone because slots keep their decal.
void DecalContainer::OnSwap(u32 a, u32 b) {
  std::swap(m_descs[a], m_descs[b]);
  std::swap(m_states[a], m_states[b]);
  std::swap(m_materialIndex[a], m_materialIndex[b]);
  std::swap(m_layers[a], m_layers[b]);
  std::swap(m_gpu[a], m_gpu[b]);
  std::swap(m_cull[a], m_cull[b]);
  std::swap(m_cullSoA[a], m_cullSoA[b]);
  m_landscapeDecals.SwapBits(a, b);
}

void DecalContainer::OnCleared() {
  // Texture references are given back first, while the materials still hold the pointers.
  for (DecalMaterial& m : m_materials) DropTextures(m);
  m_materials.Clear();
  m_materialGpu.Clear();
  m_materialTextures.Clear();
  for (HierBitSet* s : {&m_materialPending, &m_materialReady, &m_materialFree}) s->Resize(0);
  m_materialIndexByPreset.Clear();
  m_dirtyRects.Clear();
  m_landscapeDecals.ClearAll();
  // The materials are gone, so links and indices that still named them are reset to none.
  for (u32 i = 0; i < m_nextSlot.Size(); ++i) m_nextSlot[i] = m_prevSlot[i] = kNoSlot;
  for (u32 i = 0; i < m_materialIndex.Size(); ++i) m_materialIndex[i] = 0xFFFFu;
}
