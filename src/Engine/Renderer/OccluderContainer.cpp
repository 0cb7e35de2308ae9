/*
 * Keeps the world-space vertices and 16-bit indices of occluding polygons packed in byte arrays,
 * and fills them from a level's XML. ReadOccluders turns each valid quad into an OccluderGeometry
 * and passes it to AddGeometry, which reserves byte ranges and calls SetGeometry to transform,
 * copy, upload and set the bounds. Records hold byte offsets instead of pointers, so the arrays
 * may move; OnRelease closes the gap a removed item leaves and shifts the later offsets. The
 * vertex and scratch arrays grow and shrink in lockstep.
 */
#include "Engine/Renderer/OccluderContainer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Text/TextTime.h"
#include "Engine/Renderer/SceneRecordContainers.h"

namespace {
constexpr u32 kArrayStep = 4096;

// Reads three f32 values stored as hex bit patterns, so 3f800000 gives 1.0 with no decimal
// rounding. A missing attribute leaves `out` as it was, which keeps the caller's default; one that
// is present overwrites it even when the result is false.
bool ReadHex3(const XmlNode& e, const char* name, f32 out[3]) {
  const XmlAttribute a = e.Attribute(name);
  if (a.IsNull()) return false;
  u32 bits[3] = {0, 0, 0};
  const u32 n = ParseHexList(a.Value(), bits, 3);
  std::memcpy(out, bits, sizeof bits);
  return n == 3;
}
}  // namespace

OccluderContainer::OccluderContainer(const u32* lockWord) : SceneContainer(SCENE_KIND_OCCLUDERS, lockWord) {}

OccluderContainer::~OccluderContainer() {
  for (OccluderItem& r : m_records) {
    WaitFor(r);
    if (r.uploadFence) r.uploadFence->Release();
    r.uploadFence = nullptr;
  }
}

void OccluderContainer::WaitFor(OccluderItem& item) {
  // The upload writes nothing yet and has signalled its fence already; a fence that is not done here
  // would be a lost upload.
  if (item.uploadFence) CORE_CHECK(item.uploadFence->done.load());
}

// Only the capacity is rounded: a need of 5000 bytes reserves (5000 + 4095) / 4096 * 4096 = 8192,
// while the size becomes 5000. Growth may move the array, so earlier pointers into it must not be
// kept across the call.
u32 OccluderContainer::Append(Vector<u8>& array, u32 bytes) {
  const u32 at = array.Size();
  const u32 need = at + bytes;
  if (need > array.Capacity()) array.Reserve((need + kArrayStep - 1) / kArrayStep * kArrayStep);
  array.Resize(need, 0);
  return at;
}

// The item must have been given geometry, since its offset is all ones before that. The pointer
// holds only until geometry is next added, released or cleared.
const Vec4* OccluderContainer::WorldVertices(SceneItemHandle handle) const {
  return reinterpret_cast<const Vec4*>(m_vertices.Data() + m_records[Resolve(handle)].vertexOffset);
}

const u16* OccluderContainer::Indices(SceneItemHandle handle) const {
  return reinterpret_cast<const u16*>(m_indices.Data() + m_records[Resolve(handle)].indexOffset);
}

void OccluderContainer::AddGeometry(SceneItemHandle handle, const OccluderGeometry& g) {
  CheckUnlocked();
  const u32 dense = Resolve(handle);
  CORE_CHECK(g.vertexCount && g.indexCount);
  OccluderItem& r = m_records[dense];
  r.vertexCount = g.vertexCount;
  r.indexCount = g.indexCount;
  r.vertexOffset = Append(m_vertices, g.vertexCount * 16);
  r.scratchOffset = Append(m_scratch, g.vertexCount * 16);
  r.indexOffset = Append(m_indices, g.indexCount * 2);
  r.gpuVertices = r.gpuIndices = ~0ull;
  // The counts and offsets must be in the record by now: SetGeometry checks the counts against it
  // and writes through the offsets.
  SetGeometry(handle, g);
  SetEnabled(dense, true);
}

void OccluderContainer::SetGeometry(SceneItemHandle handle, const OccluderGeometry& g) {
  CheckUnlocked();
  const u32 dense = Resolve(handle);
  OccluderItem& r = m_records[dense];
  CORE_CHECK(g.vertexCount == r.vertexCount && g.indexCount == r.indexCount && g.vertexCount && g.indexCount);
  Vec4* world = reinterpret_cast<Vec4*>(m_vertices.Data() + r.vertexOffset);
  const Vec4* m = g.transform;
  for (u32 i = 0; i < g.vertexCount; ++i) {
    const Vec4& v = g.vertices[i];
    // Row-vector transform with the input w taken as 1: vertex (1, 2, 3) under identity axes and a
    // position row of (10, 0, 0, 1) becomes (11, 2, 3, 1).
    world[i] =
        Vec4(v.x * m[0].x + v.y * m[1].x + v.z * m[2].x + m[3].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y + m[3].y,
             v.x * m[0].z + v.y * m[1].z + v.z * m[2].z + m[3].z, v.x * m[0].w + v.y * m[1].w + v.z * m[2].w + m[3].w);
  }
  // Indices count from the item's own first vertex, so compaction can move the vertices without
  // rewriting them.
  std::memcpy(m_indices.Data() + r.indexOffset, g.indices, g.indexCount * 2u);
  Upload(dense);
  SetUserFlags(handle, g.userFlags);
  SetLodClass(handle, g.lodClass);
  const Aabb box = PlaceBox(Matrix4(m[0], m[1], m[2], m[3]), Vec3(g.localMin.x, g.localMin.y, g.localMin.z),
                            Vec3(g.localMax.x, g.localMax.y, g.localMax.z));
  SetBounds(dense, box.min, box.max);
}

void OccluderContainer::Upload(u32 dense) {
  OccluderItem& r = m_records[dense];
  WaitFor(r);
  m_uploading.Set(dense);
  OccluderUploadFence* fence = new OccluderUploadFence();
  if (r.uploadFence) r.uploadFence->Release();
  r.uploadFence = fence;
  // No GPU buffer to write yet: the copy is complete as soon as it is queued.
  fence->done.store(true);
}

void OccluderContainer::OnRelease(u32 dense) {
  OccluderItem& r = m_records[dense];
  WaitFor(r);
  m_uploading.Clear(dense);
  if (r.uploadFence) r.uploadFence->Release();
  r.uploadFence = nullptr;
  r.gpuVertices = r.gpuIndices = ~0ull;
  if (r.vertexOffset == ~0u) return;  // never given geometry
  const u32 vBytes = r.vertexCount * 16, iBytes = r.indexCount * 2;
  CORE_CHECK(vBytes && iBytes && r.vertexOffset + vBytes <= m_vertices.Size() &&
             r.scratchOffset + vBytes <= m_scratch.Size() && r.indexOffset + iBytes <= m_indices.Size());
  // Closes the gap by moving the tail down: cutting 64 bytes at offset 64 out of 192 moves the
  // last 64 bytes and leaves a size of 128.
  auto cut = [](Vector<u8>& a, u32 at, u32 n) {
    std::memmove(a.Data() + at, a.Data() + at + n, a.Size() - at - n);
    a.Resize(a.Size() - n);
  };
  cut(m_vertices, r.vertexOffset, vBytes);
  cut(m_scratch, r.scratchOffset, vBytes);
  cut(m_indices, r.indexOffset, iBytes);
  const u32 vAt = r.vertexOffset, iAt = r.indexOffset;
  for (OccluderItem& o : m_records) {
    // Ranges are neither empty nor shared, so only items stored after the cut lie above vAt.
    // Scratch ranges have the same sizes and order as vertex ranges, hence the same shift.
    if (o.vertexOffset != ~0u && o.vertexOffset > vAt) {
      o.vertexOffset -= vBytes;
      o.scratchOffset -= vBytes;
    }
    if (o.indexOffset != ~0u && o.indexOffset > iAt) o.indexOffset -= iBytes;
  }
  r = OccluderItem();
}

void OccluderContainer::OnResize(u32 capacity) {
  // Records hold raw fence pointers, so slots past a smaller capacity must give up their
  // references before they go.
  for (u32 i = capacity; i < m_records.Size(); ++i)
    if (m_records[i].uploadFence) m_records[i].uploadFence->Release();
  GrowSceneArray(m_records, capacity, OccluderItem());
  m_uploading.Resize(capacity, false);
}

void OccluderContainer::OnSwap(u32 a, u32 b) {
  // The geometry stays where it is; only the records that hold the offsets trade places.
  std::swap(m_records[a], m_records[b]);
  m_uploading.SwapBits(a, b);
}

void OccluderContainer::OnCleared() {
  for (OccluderItem& r : m_records) {
    WaitFor(r);
    if (r.uploadFence) r.uploadFence->Release();
    r = OccluderItem();
  }
  m_vertices.Clear();
  m_scratch.Clear();
  m_indices.Clear();
  m_uploading.ClearAll();
}

// ---- the level file ----

u32 ReadOccluders(const char* source, const XmlDocument& document, OccluderContainer& container) {
  XmlNode root = document.Root().Child("Occluders");
  if (root.IsNull()) root = document.Root();
  u32 added = 0, index = 0;
  for (XmlNode o = root.Child("Occluder"); !o.IsNull(); o = o.NextSibling("Occluder"), ++index) {
    f32 pos[3] = {0, 0, 0}, ypr[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    ReadHex3(o, "PosHex", pos);
    ReadHex3(o, "YPRHex", ypr);
    ReadHex3(o, "ScaleHex", scale);
    const char* sided = o.GetAttribute("DoubleSided");
    // strchr also matches the terminating zero, so without the last test an empty value would
    // count as yes.
    const bool doubleSided = sided && std::strchr("1tTyY", sided[0]) && sided[0];

    Vec4 corners[4];
    u32 count = 0;
    bool bad = false;
    for (XmlNode p = o.FirstChildElement(); !p.IsNull() && !bad; p = p.NextSiblingElement()) {
      if (std::strcmp(p.Name(), "Point") != 0 || !p.HasAttribute("local_hex")) continue;
      f32 v[3];
      // A fifth corner is refused before it could be written past the array.
      if (count == 4 || !ReadHex3(p, "local_hex", v)) {
        bad = true;
        break;
      }
      corners[count++] = Vec4(v[0], v[1], v[2], 1.0f);
    }
    // A quad has four corners: more, fewer or one that is not three numbers has no shape to occlude.
    if (bad || count != 4) {
      CORE_LOG(LOG_ERROR, "LoadOccluders: occluder %u of '%s' is not four corners of three numbers; skipped", index,
               source);
      continue;
    }

    const Matrix4 rot = Quat::FromYawPitchRoll(ypr[0], ypr[1], ypr[2]).ToMatrix();
    OccluderGeometry g;
    g.userFlags = 3;
    g.lodClass = 3;
    for (u32 r = 0; r < 3; ++r) {
      Vec3 row(rot.m[r][0], rot.m[r][1], rot.m[r][2]);
      const f32 sq = Dot(row, row);
      // Each row ends up as long as its scale; one too short to normalise becomes zero instead of
      // being divided by almost nothing.
      row = sq <= 1e-12f ? Vec3(0, 0, 0) : row * (1.0f / std::sqrt(sq));
      row = row * scale[r];
      g.transform[r] = Vec4(row, 0.0f);
    }
    g.transform[3] = Vec4(pos[0], pos[1], pos[2], 1.0f);
    g.localMin = Vec4(3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f);
    g.localMax = Vec4(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.0f);
    for (const Vec4& c : corners) {
      g.localMin = Vec4(std::fmin(g.localMin.x, c.x), std::fmin(g.localMin.y, c.y), std::fmin(g.localMin.z, c.z), 0.0f);
      g.localMax = Vec4(std::fmax(g.localMax.x, c.x), std::fmax(g.localMax.y, c.y), std::fmax(g.localMax.z, c.z), 0.0f);
    }
    g.vertices = corners;
    g.vertexCount = 4;
    static const u16 kFront[6] = {0, 3, 2, 2, 1, 0};
    // The same two triangles with the winding reversed: 0, 3, 2 becomes 2, 3, 0.
    static const u16 kBack[6] = {2, 3, 0, 0, 1, 2};
    g.indices = kFront;
    g.indexCount = 6;
    // The vertices and indices are copied during the call, so pointing at the local corners is
    // enough.
    container.AddGeometry(container.AllocateOrGrow(), g);
    ++added;
    if (doubleSided) {
      g.indices = kBack;
      container.AddGeometry(container.AllocateOrGrow(), g);
      ++added;
    }
  }
  return added;
}

u32 LoadOccluders(const char* path, OccluderContainer& container) {
  XmlDocument doc;
  if (!doc.LoadFile(StringView(path))) return 0;
  return ReadOccluders(path, doc, container);
}
