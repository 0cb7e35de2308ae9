// Writes collision chunks (versions 19, 20 and 21) for tests, the fuzz target and its seed corpus:
// shape records, a string area and a geometry area of hull, mesh and heightfield blocks laid out as a
// model file stores them.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

namespace test {

// The input for one shape record. m_type decides which of the later fields Build writes: types 0
// to 2 take m_params, the others take m_block, with m_kept added for type 3 only and m_scales for
// type 5 only.
struct ChunkShape {
  u32 m_type = 0;
  Quat m_rotation;
  Vec3 m_position;
  u32 m_usage = 0;
  u32 m_filterMask = 0;
  std::string m_bone;
  std::string m_material = "default";
  f32 m_params[3] = {0, 0, 0};  // sphere radius / box half extents / capsule radius, height
  // The value returned by AddHull, AddMesh or AddHeightfield of the same writer, since offsets
  // count from the start of that writer's geometry area.
  u32 m_block = 0xFFFFFFFFu;    // geometry area offset, or none
  u64 m_kept = 0;               // hull bytes 72-79
  f32 m_scales[3] = {1, 1, 1};  // heightfield height, row and column scale
};

// Collects shapes, joints and geometry, then lays them out in Build. Geometry is added first
// because its returned offset has to go into the shape's m_block before AddShape copies the shape.
// Build leaves the collected data unchanged, so one writer can produce several versions.
class CollisionChunkWriter {
 public:
  void Put32(std::vector<u8>& v, u32 x) { Append(v, &x, 4); }
  void PutF(std::vector<u8>& v, f32 x) { Append(v, &x, 4); }
  void PutVec(std::vector<u8>& v, const Vec3& p, f32 w = 0) {
    PutF(v, p.x);
    PutF(v, p.y);
    PutF(v, p.z);
    PutF(v, w);
  }
  // Copies the bytes as they lie in memory, so numbers come out in the byte order of the machine
  // running the test.
  static void Append(std::vector<u8>& v, const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    v.insert(v.end(), b, b + n);
  }
  void Pad16(std::vector<u8>& v) {
    while (v.size() % 16) v.push_back(0);
  }

  // Appends a 64-byte header, then 16 bytes per vertex and 4 per index. With 4 vertices the
  // indices start at 64 + 4 * 16 = 128 from the block's start. Without vertices the bounds are
  // zero.
  u32 AddHull(const std::vector<Vec3>& vertices, const std::vector<u32>& indices) {
    Pad16(m_geometry);
    const u32 at = static_cast<u32>(m_geometry.size());
    Vec3 lo = vertices.empty() ? Vec3() : vertices[0], hi = lo;
    for (const Vec3& p : vertices) {
      lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    PutVec(m_geometry, lo);
    PutVec(m_geometry, hi);
    PutVec(m_geometry, Vec3());
    // Set32 overwrites bytes that already exist, so the zero vector has to be appended before the
    // count is patched into its first float. The index count below works the same way.
    Set32(at + 32, static_cast<u32>(vertices.size()));
    PutVec(m_geometry, Vec3());
    Set32(at + 48, static_cast<u32>(indices.size()));
    for (const Vec3& p : vertices) PutVec(m_geometry, p);
    for (u32 i : indices) Put32(m_geometry, i);
    return at;
  }

  // Triangles three indices each; `storedBounds` writes the flag and the box of the vertices.
  u32 AddMesh(const std::vector<Vec3>& vertices, const std::vector<u32>& indices, bool storedBounds,
              u32 treeBytes = 32) {
    Pad16(m_geometry);
    const u32 at = static_cast<u32>(m_geometry.size());
    // The zeroed 192-byte header is made first and its fields are patched in by offset; whatever
    // is not set below stays zero.
    m_geometry.resize(at + 192, 0);
    SetF(at + 16, 1);
    SetF(at + 20, 1);
    SetF(at + 24, 1);
    // An empty mesh has no box to store, so the flag at 56 stays 0 even when bounds were asked
    // for.
    if (storedBounds && !vertices.empty()) {
      Set32(at + 56, 1);
      Vec3 lo = vertices[0], hi = lo;
      for (const Vec3& p : vertices) {
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
      }
      SetF(at + 64, lo.x), SetF(at + 68, lo.y), SetF(at + 72, lo.z);
      SetF(at + 80, hi.x), SetF(at + 84, hi.y), SetF(at + 88, hi.z);
    }
    // A mesh stores its number of triangles, whereas a hull stores its number of indices.
    Set32(at + 160, static_cast<u32>(indices.size() / 3));
    Set32(at + 168, static_cast<u32>(vertices.size()));
    for (const Vec3& p : vertices) PutVec(m_geometry, p);
    for (u32 i : indices) Put32(m_geometry, i);
    // The tree starts on a 16-byte boundary: 4 vertices and 6 indices end at 192 + 64 + 24 = 280,
    // which is padded to 288.
    Pad16(m_geometry);
    // The stored tree follows; the loader builds its own, so any bytes will do.
    for (u32 i = 0; i < treeBytes; ++i) m_geometry.push_back(static_cast<u8>(0xA5 ^ i));
    return at;
  }

  // Samples are (height, first byte, second byte) packed as the block stores them.
  static u32 Sample(i16 height, u8 first, u8 second) { return u32(u16(height)) | u32(first) << 16 | u32(second) << 24; }
  // Appends a 32-byte header and the packed samples, aligned to 4 bytes instead of 16. The sample
  // count is stored as given and not compared with rows * columns, so a caller can write a
  // mismatch.
  u32 AddHeightfield(u32 rows, u32 columns, const std::vector<u32>& samples) {
    while (m_geometry.size() % 4) m_geometry.push_back(0);
    const u32 at = static_cast<u32>(m_geometry.size());
    m_geometry.resize(at + 32, 0);
    Set32(at + 0, 1);
    Set32(at + 4, rows);
    Set32(at + 8, columns);
    Set32(at + 16, static_cast<u32>(samples.size()));
    for (u32 s : samples) Put32(m_geometry, s);
    return at;
  }

  void AddShape(const ChunkShape& s) { m_shapes.push_back(s); }
  // A ragdoll joint record of 80 bytes, stored after the shape records (version 21 only).
  void AddJoint(const void* record80) {
    // Reads exactly 80 bytes from the caller's pointer, which keeps the buffer a multiple of 80
    // and lets Build get the joint count by division.
    const u8* p = static_cast<const u8*>(record80);
    m_joints.insert(m_joints.end(), p, p + 80);
  }

  // The whole chunk. Versions 19 and 20 store rotation matrices in 128-byte records.
  std::vector<u8> Build(u32 version, u32 headerWord = 0, u32 trailer = 0) {
    std::vector<u8> strings(1, 0);  // offset 0 is the empty text
    std::vector<u8> records;
    for (const ChunkShape& s : m_shapes) {
      const u32 bone = AddText(strings, s.m_bone);
      const u32 material = AddText(strings, s.m_material);
      // The transform takes 32 bytes here and 64 in the older versions. With 32 bytes of common
      // words and 32 of parameters, a record is 96 or 128 bytes long.
      if (version == 21) {
        PutF(records, s.m_rotation.x), PutF(records, s.m_rotation.y), PutF(records, s.m_rotation.z),
            PutF(records, s.m_rotation.w);
        PutVec(records, s.m_position);
      } else {
        const Matrix3 m = ToRows(s.m_rotation);
        for (u32 r = 0; r < 3; ++r) PutVec(records, m.row[r]);
        PutVec(records, s.m_position, 7.0f);  // the fourth float is ignored
      }
      Put32(records, s.m_type);
      Put32(records, 0xDEADBEEF);
      Put32(records, s.m_usage);
      Put32(records, s.m_filterMask);
      // Each text offset fills eight bytes, with the upper four zero.
      Put32(records, bone), Put32(records, 0);
      Put32(records, material), Put32(records, 0);
      // The parameter area is 32 bytes whatever the type, so all records of a version have the
      // same size. In version 21 it starts at byte 64, which puts the hull's m_kept at 72.
      std::vector<u8> params(32, 0);
      if (s.m_type <= 2) {
        memcpy(params.data(), s.m_params, 12);
      } else {
        memcpy(params.data(), &s.m_block, 4);
        if (s.m_type == 3) memcpy(params.data() + 8, &s.m_kept, 8);
        if (s.m_type == 5) memcpy(params.data() + 16, s.m_scales, 12);
      }
      records.insert(records.end(), params.begin(), params.end());
    }
    while (strings.size() % 16) strings.push_back(0);
    std::vector<u8> out;
    Put32(out, version);
    Put32(out, headerWord);
    // The counts are 16 bits wide, so a chunk can describe at most 65535 shapes.
    u16 counts[2] = {static_cast<u16>(m_shapes.size()), static_cast<u16>(m_joints.size() / 80)};
    Append(out, counts, 4);
    // Twelve bytes are written so far; zeros fill up to 20, and the three sizes that follow
    // complete a 32-byte header.
    out.resize(20, 0);
    Put32(out, static_cast<u32>(strings.size()));
    Put32(out, static_cast<u32>(m_geometry.size()));
    Put32(out, trailer);
    out.insert(out.end(), records.begin(), records.end());
    // Joints are written whatever the version, so the caller must add them only to a writer meant
    // for version 21.
    out.insert(out.end(), m_joints.begin(), m_joints.end());
    out.insert(out.end(), strings.begin(), strings.end());
    out.insert(out.end(), m_geometry.begin(), m_geometry.end());
    out.resize(out.size() + trailer, 0xEE);
    return out;
  }

  // This is the live buffer, so edits made through it appear in later Build calls.
  std::vector<u8>& Geometry() { return m_geometry; }

 private:
  struct Matrix3 {
    Vec3 row[3];
  };
  static Matrix3 ToRows(const Quat& q) {
    // The rows are the rotated x, y and z axes, which are the columns of the matrix that turns
    // column vectors.
    const Vec3 x = q.Rotate(Vec3(1, 0, 0)), y = q.Rotate(Vec3(0, 1, 0)), z = q.Rotate(Vec3(0, 0, 1));
    return {{x, y, z}};
  }
  // Appends the text with its terminating zero and returns its offset; empty text shares the zero
  // byte at 0. Repeated texts are stored again: "root" goes to 1, the first "default" to 6, the
  // next to 14.
  static u32 AddText(std::vector<u8>& strings, const std::string& text) {
    if (text.empty()) return 0;
    const u32 at = static_cast<u32>(strings.size());
    strings.insert(strings.end(), text.begin(), text.end());
    strings.push_back(0);
    return at;
  }
  // Needs four existing bytes at the offset. Offsets are used instead of pointers because the
  // buffer may move as it grows.
  void Set32(u32 at, u32 v) { memcpy(&m_geometry[at], &v, 4); }
  void SetF(u32 at, f32 v) { memcpy(&m_geometry[at], &v, 4); }

  std::vector<ChunkShape> m_shapes;
  std::vector<u8> m_geometry;
  std::vector<u8> m_joints;
};

}  // namespace test

namespace test {

// Small valid chunks of every version and record type: the fuzz target's seed corpus
// (fuzz/corpus/collision_model_load/, written by the corpus test) and fixtures of the tests.
inline std::vector<std::pair<std::string, std::vector<u8>>> CollisionSeedChunks() {
  std::vector<std::pair<std::string, std::vector<u8>>> out;
  auto primitives = [](CollisionChunkWriter& w) {
    ChunkShape sphere;
    sphere.m_params[0] = 0.5f;
    sphere.m_bone = "root";
    w.AddShape(sphere);
    ChunkShape box;
    box.m_type = 1;
    box.m_params[0] = 1, box.m_params[1] = 0.5f, box.m_params[2] = 2;
    box.m_rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.3f);
    w.AddShape(box);
    ChunkShape capsule;
    capsule.m_type = 2;
    capsule.m_params[0] = 0.25f, capsule.m_params[1] = 1.0f;
    capsule.m_usage = 1;
    w.AddShape(capsule);
  };
  auto geometry = [](CollisionChunkWriter& w) {
    ChunkShape hull;
    hull.m_type = 3;
    hull.m_block = w.AddHull({Vec3(-1, -1, -1), Vec3(1, -1, -1), Vec3(0, 1, -1), Vec3(0, 0, 1)},
                             {0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3});
    hull.m_kept = 0x1122334455667788ull;
    w.AddShape(hull);
    ChunkShape mesh;
    mesh.m_type = 4;
    mesh.m_block = w.AddMesh({Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(0, 0, 4), Vec3(4, 1, 4)}, {0, 1, 2, 1, 3, 2}, true);
    w.AddShape(mesh);
  };
  // Each chunk gets a fresh writer, so shapes and geometry offsets do not carry over from one
  // version to the next.
  for (u32 version : {19u, 20u, 21u}) {
    CollisionChunkWriter w;
    primitives(w);
    out.push_back({"primitives_v" + std::to_string(version), w.Build(version, 0x01020304)});
    CollisionChunkWriter g;
    geometry(g);
    out.push_back({"geometry_v" + std::to_string(version), g.Build(version)});
  }
  CollisionChunkWriter t;
  // Four rows of five samples with heights from 0 - 4 * 50 = -200 to 3 * 100 = 300. The unsigned
  // subtraction wraps below zero, and the cast to i16 brings the negative height back.
  std::vector<u32> samples;
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 5; ++c)
      samples.push_back(CollisionChunkWriter::Sample(static_cast<i16>(r * 100 - c * 50), (r + c) % 2 ? 0x81 : 0x02, 3));
  ChunkShape hf;
  hf.m_type = 5;
  hf.m_block = t.AddHeightfield(4, 5, samples);
  hf.m_scales[0] = 0.01f, hf.m_scales[1] = 2.0f, hf.m_scales[2] = 2.0f;
  t.AddShape(hf);
  out.push_back({"terrain_v21", t.Build(21, 0, 16)});
  return out;
}

}  // namespace test
