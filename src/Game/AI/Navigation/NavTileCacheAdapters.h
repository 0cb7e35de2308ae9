// The three objects the ground mesh's tile cache takes from its owner: a bump scratch allocator for one
// tile build, the LZ4 block compressor of the stored layers, and the mesh process that turns area ids
// into polygon flags and hands every built tile the level's off-mesh links. One of each per owner,
// shared by both mesh kinds. Main thread.
#pragma once
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class NavBuildContext;

class NavTileCacheAllocator : public dtTileCacheAlloc {
 public:
  static constexpr size_t kCapacity = 131072;
  NavTileCacheAllocator();
  ~NavTileCacheAllocator() override;
  void reset() override { m_top = 0; }
  // Bump allocation on 16-byte boundaries; null when it does not fit what is left.
  void* alloc(const size_t size) override;
  // Memory comes back only by reset.
  void free(void*) override {}
  size_t Top() const { return m_top; }

 private:
  u8* m_buffer = nullptr;
  size_t m_top = 0;
};

class NavTileCacheCompressor : public dtTileCacheCompressor {
 public:
  // The larger of size x 1.05 (single precision, truncated) and LZ4's own bound for the size.
  int maxCompressedSize(const int bufferSize) override;
  dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                    const int maxCompressedSize, int* compressedSize) override;
  dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                      const int maxBufferSize, int* bufferSize) override;
};

// One link a built tile carries.
struct NavLinkRecord {
  Vec3 start;
  Vec3 end;
  f32 radius = 1.0f;
  u8 direction = 0;  // 0 one way, 1 both ways
};

class NavTileCacheMeshProcess : public dtTileCacheMeshProcess {
 public:
  static constexpr u32 kInlineLinks = 64;
  explicit NavTileCacheMeshProcess(NavBuildContext* context) : m_context(context) {}

  // Area 63 becomes 0 with flag 1; then area bits 2, 8, 4, 16 add 0x11, 0x41, 0x21, 0x81.
  static void ProcessPolygons(int count, unsigned char* areas, unsigned short* flags);
  void process(struct dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override;

  // Replaces the links every later tile gets: per ground link (start, end, width) two, forward with
  // flags 5 and the half width as radius, back with flags 9 and radius 1; per air link one, both ways,
  // flags 9, radius 1. Every link has area 1.
  struct GroundLink {
    Vec3 front;
    Vec3 target;
    f32 width = 0.0f;
  };
  void Rebuild(const Vector<GroundLink>& ground, const Vector<NavLinkRecord>& air);
  u32 Count() const { return m_radii.Size(); }
  const f32* Endpoints() const { return m_endpoints.Data(); }
  const u16* Flags() const { return m_flags.Data(); }
  const f32* Radii() const { return m_radii.Data(); }
  const u8* Directions() const { return m_directions.Data(); }
  NavBuildContext* Context() const { return m_context; }

 private:
  void Append(const Vec3& a, const Vec3& b, f32 radius, u8 direction, u32 kind);
  Vector<f32> m_endpoints;
  Vector<f32> m_radii;
  Vector<u8> m_directions;
  Vector<u8> m_areas;
  Vector<u16> m_flags;
  NavBuildContext* m_context;
};
