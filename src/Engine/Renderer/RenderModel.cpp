/*
 * Looks up names in a loaded model, merges the pose ranges of its sequences, and tests rays
 * against its triangles on the CPU. A placed test moves the ray into model space, runs RayTest
 * over the meshes and moves the hit back. One shrinking best distance passes through the meshes,
 * so the nearest hit wins whatever their order. The file also holds the process-wide model manager
 * pointer and the fallback used when a load fails.
 */
#include "Engine/Renderer/RenderModel.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Rend/GpuBuffer.h"
#include "Rend/VertexLayout.h"

namespace {
// Null until Set is called; Set only stores the pointer and does not delete the previous manager.
ModelManager* s_manager = nullptr;

i32 Find(const Vector<u32>& names, u32 nameId) {
  for (u32 i = 0; i < names.Size(); ++i)
    if (names[i] == nameId) return static_cast<i32>(i);
  // A miss is -1, so callers must test the sign before using the result as an index.
  return -1;
}
}  // namespace

i32 RenderModel::FindBone(u32 nameId) const { return Find(boneNames, nameId); }

bool RenderModel::FindPoseRange(u32 nameId, f32& min, f32& max) const {
  for (const PoseRange& r : poseRanges) {
    if (r.name != nameId) continue;
    min = r.min;
    max = r.max;
    return true;
  }
  return false;
}
i32 RenderModel::FindSkin(u32 nameId) const { return Find(skinNames, nameId); }

void RenderModel::CollectPoseRanges() {
  poseRanges.Clear();
  for (const SequenceDesc& s : sequences) {
    for (const SequenceDesc::PoseAxis* axis : {&s.poseX, &s.poseY}) {
      if (!axis->name || !axis->ranged) continue;
      // An axis may be stored with its ends swapped, so they are ordered first. Ranges of one name
      // then merge into their union: -45 to 45 and 90 to -10 give -45 to 90.
      const f32 lo = axis->min <= axis->max ? axis->min : axis->max;
      const f32 hi = axis->min <= axis->max ? axis->max : axis->min;
      PoseRange* known = nullptr;
      for (PoseRange& r : poseRanges)
        if (r.name == axis->name) known = &r;
      // The pointer into the vector is used only when nothing is pushed, so growth cannot leave it
      // dangling.
      if (known) {
        known->min = known->min < lo ? known->min : lo;
        known->max = known->max > hi ? known->max : hi;
      } else {
        poseRanges.PushBack(PoseRange{axis->name, lo, hi});
      }
    }
  }
}

namespace {
// Both faces count: a developer's ray may meet a model from inside.
bool RayTriangle(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c, f32& t) {
  // Möller-Trumbore: solves o + t*d = a + u*e1 + v*e2 and accepts the point when u and v are not
  // negative and their sum is at most 1.
  const Vec3 e1 = b - a, e2 = c - a;
  const Vec3 p = Cross(d, e2);
  const f32 det = Dot(e1, p);
  // A determinant near zero means the ray is parallel to the triangle or the triangle has no area.
  // Testing the absolute value keeps back faces.
  if (std::fabs(det) < 1e-12f) return false;
  const f32 inv = 1.0f / det;
  const Vec3 s = o - a;
  const f32 u = Dot(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const Vec3 q = Cross(s, e1);
  const f32 v = Dot(d, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  t = Dot(e2, q) * inv;
  // Hits behind the origin are dropped. t counts in lengths of d, so it is a distance only when d
  // is a unit vector.
  return t >= 0.0f;
}

// Where the mesh keeps its positions: the stream and the byte offset of its first position element.
bool PositionElement(const RenderMesh& mesh, u32& stream, u32& offset) {
  u32 offsets[RenderMesh::kMaxStreams] = {};
  for (const RenderMeshElement& e : mesh.elements) {
    if (e.stream >= RenderMesh::kMaxStreams) return false;
    if ((e.usage & 0x7F) == VERTEX_SEMANTIC_POSITION) {
      if (e.format != VERTEX_FORMAT_FLOAT3) return false;
      stream = e.stream;
      offset = offsets[e.stream];
      return true;
    }
    // Elements of a stream are packed in list order, so the offset is the sum of the sizes before
    // it: a position after one 8-byte element of the same stream starts at 8.
    offsets[e.stream] += e.size;
  }
  return false;
}

// The mesh's nearest hit closer than `best`; false (best unchanged) for none or a mesh it cannot read.
bool RayMesh(const RenderMesh& mesh, const Vec3& o, const Vec3& d, f32& best) {
  u32 stream = 0, offset = 0;
  if (mesh.primitiveType != RenderMesh::kTriangleList || !PositionElement(mesh, stream, offset)) return false;
  const GpuBuffer* vertices = mesh.streams[stream];
  const u64 stride = mesh.strides[stream];
  if (!vertices || !(mesh.streamMask & (1u << stream)) || stride < offset + 12u || mesh.vertexCount == 0) return false;
  // The last vertex need not fill its stride: 3 vertices of stride 32 with the position at 0 need
  // 32 * 2 + 12 = 76 bytes. The 64-bit product keeps large counts from wrapping.
  if (u64(vertices->bytes.Size()) < stride * (mesh.vertexCount - 1) + offset + 12u) return false;
  const bool indexed = mesh.indices != nullptr;
  const u32 indexSize = mesh.indexFormat == 1 ? 4u : 2u;
  const u32 count = indexed ? mesh.indexCount : mesh.vertexCount;
  if (indexed && u64(mesh.indices->bytes.Size()) < u64(count) * indexSize) return false;
  const auto index = [&](u32 i) -> u32 {
    if (!indexed) return i;
    const u8* at = mesh.indices->bytes.Data() + u64(i) * indexSize;
    if (indexSize == 4) {
      u32 v;
      // memcpy reads the bytes without needing the buffer to be aligned for the index type.
      std::memcpy(&v, at, 4);
      return v;
    }
    u16 v;
    std::memcpy(&v, at, 2);
    return v;
  };
  const auto position = [&](u32 v) {
    f32 xyz[3];
    std::memcpy(xyz, vertices->bytes.Data() + u64(v) * stride + offset, sizeof xyz);
    return Vec3(xyz[0], xyz[1], xyz[2]);
  };
  // Every index is checked before any position is read, so a bad one rejects the mesh while `best`
  // is still unchanged. Leftover indices that make no full triangle are ignored: 7 give two
  // triangles.
  for (u32 i = 0; i + 2 < count; i += 3)
    if (index(i) >= mesh.vertexCount || index(i + 1) >= mesh.vertexCount || index(i + 2) >= mesh.vertexCount)
      return false;
  bool hit = false;
  for (u32 i = 0; i + 2 < count; i += 3) {
    f32 t;
    // The strict comparison excludes a hit at exactly the maximum distance and keeps the first of
    // two equal hits.
    if (RayTriangle(o, d, position(index(i)), position(index(i + 1)), position(index(i + 2)), t) && t < best) {
      best = t;
      hit = true;
    }
  }
  return hit;
}
}  // namespace

bool RenderModel::RayTest(const Vec3& origin, const Vec3& direction, f32 maxDistance, Vec3* localHit) const {
  // The negated comparison also rejects NaN.
  if (!(maxDistance > 0.0f) || !std::isfinite(maxDistance)) return false;
  f32 best = maxDistance;
  bool hit = false;
  // RayMesh stands on the left of the || so that it runs even after a hit; a later mesh may be
  // nearer.
  for (const RenderMesh& mesh : meshes) hit = RayMesh(mesh, origin, direction, best) || hit;
  if (hit && localHit) *localHit = origin + direction * best;
  return hit;
}

bool RenderModel::RayTestPlaced(const Transform& frame, const Vec3& origin, const Vec3& direction, f32 maxDistance,
                                Vec3* worldHit) const {
  // A frame with a zero scale on an axis cannot be inverted.
  if (frame.scale.x == 0.0f || frame.scale.y == 0.0f || frame.scale.z == 0.0f) return false;
  // A scaled frame stretches the ray: a unit direction there, and the length in kind.
  const Vec3 along = frame.InverseTransformDirection(direction);
  const f32 stretch = along.Length();
  if (!(stretch > 0.0f) || !std::isfinite(stretch)) return false;
  Vec3 local;
  // In a frame scaled by 2, a unit direction becomes 0.5 long, so a reach of 10 world units is
  // tested as 5 local ones along the renormalised direction.
  if (!RayTest(frame.InverseTransformPoint(origin), along * (1.0f / stretch), maxDistance * stretch, &local))
    return false;
  if (worldHit) *worldHit = frame.TransformPoint(local);
  return true;
}

ModelManager* ModelManager::Get() { return s_manager; }
void ModelManager::Set(ModelManager* manager) { s_manager = manager; }

RenderModel* ModelManager::LoadOrFallback(u32 nameId) {
  if (RenderModel* model = GetModel(nameId, false)) return model;
  CORE_LOG(LOG_ERROR, "Failed to load model '%s', using fallback model.", nameId ? NameTable::GetText(nameId) : "");
  RenderModel* fallback = Fallback();
  // The fallback is shared, so this caller gets a reference of its own. The result is null when
  // there is no fallback either.
  if (fallback) AddRef(fallback);
  return fallback;
}
