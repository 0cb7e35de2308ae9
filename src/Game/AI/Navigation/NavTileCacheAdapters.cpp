/*
 * Backs a tile build with scratch memory from one fixed buffer, LZ4 packing of layers, and a last
 * pass over the polygons before the tile is made. That pass writes flags from area ids and lends
 * the tile the link arrays. Rebuild must have filled those arrays before a tile can carry links,
 * and they hold the same links for each later tile until it runs again.
 */
#include "Game/AI/Navigation/NavTileCacheAdapters.h"

#include <DetourNavMeshBuilder.h>
#include <DetourStatus.h>
#include <lz4.h>

#include "Game/AI/Navigation/NavBuildContext.h"

NavTileCacheAllocator::NavTileCacheAllocator() : m_buffer(static_cast<u8*>(NavAlloc(kCapacity, 0))) {}

NavTileCacheAllocator::~NavTileCacheAllocator() { NavFree(m_buffer); }

void* NavTileCacheAllocator::alloc(const size_t size) {
  // Each block starts on 16 bytes: the builders place structures with 8-byte members in them.
  const size_t at = (m_top + 15) & ~static_cast<size_t>(15);
  // `at` is compared before the unsigned subtraction, which would otherwise wrap. A refused
  // request leaves m_top alone, so a smaller one may still fit. With m_top at 20, a request for
  // 100 bytes starts at 32 and moves m_top to 132.
  if (!m_buffer || at > kCapacity || size > kCapacity - at) return nullptr;
  m_top = at + size;
  return m_buffer + at;
}

int NavTileCacheCompressor::maxCompressedSize(const int bufferSize) {
  // LZ4 may need more than 1.05 x the input for data that does not compress (its own bound), so a
  // layer of noise still fits.
  const int fivePercent = static_cast<int>(static_cast<f32>(bufferSize) * 1.05f);
  // The bound wins for small inputs: 100 bytes give 116. At 1000 bytes it is 1019, and the 1.05
  // factor's 1050 wins.
  const int bound = LZ4_compressBound(bufferSize);
  return bound > fivePercent ? bound : fivePercent;
}

dtStatus NavTileCacheCompressor::compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                                          const int maxCompressedSize, int* compressedSize) {
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(buffer), reinterpret_cast<char*>(compressed),
                                     bufferSize, maxCompressedSize);
  *compressedSize = n;
  return n != 0 ? DT_SUCCESS : DT_FAILURE;
}

dtStatus NavTileCacheCompressor::decompress(const unsigned char* compressed, const int compressedSize,
                                            unsigned char* buffer, const int maxBufferSize, int* bufferSize) {
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed), reinterpret_cast<char*>(buffer),
                                    compressedSize, maxBufferSize);
  // LZ4 answers malformed input or a too small buffer with a negative count; bufferSize then stays
  // unwritten.
  if (n < 0) return DT_FAILURE;
  *bufferSize = n;
  return DT_SUCCESS;
}

void NavTileCacheMeshProcess::ProcessPolygons(int count, unsigned char* areas, unsigned short* flags) {
  for (int i = 0; i < count; ++i) {
    // Clearing the area first matters: 63 has all four bits tested below set, so plain ground
    // would otherwise collect every special flag.
    if (areas[i] == DT_TILECACHE_WALKABLE_AREA) {
      areas[i] = 0;
      flags[i] |= 1;
    }
    const u8 a = areas[i];
    // Bits combine: area 10 (2 and 8) yields 0x11 | 0x41 = 0x51.
    if (a & 2) flags[i] |= 0x11;
    if (a & 8) flags[i] |= 0x41;
    if (a & 4) flags[i] |= 0x21;
    if (a & 16) flags[i] |= 0x81;
  }
}

void NavTileCacheMeshProcess::process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                                      unsigned short* polyFlags) {
  ProcessPolygons(params->polyCount, polyAreas, polyFlags);
  params->offMeshConCount = static_cast<int>(Count());
  // These pointers borrow the vectors' storage, so the links must not change until the tile's data
  // is created from params.
  params->offMeshConVerts = m_endpoints.Data();
  params->offMeshConRad = m_radii.Data();
  params->offMeshConFlags = m_flags.Data();
  params->offMeshConAreas = m_areas.Data();
  params->offMeshConDir = m_directions.Data();
  params->offMeshConUserID = nullptr;
}

void NavTileCacheMeshProcess::Append(const Vec3& a, const Vec3& b, f32 radius, u8 direction, u32 kind) {
  // Six floats per link, start then end; the other arrays take one entry each, keeping one index
  // valid across them all.
  for (f32 v : {a.x, a.y, a.z, b.x, b.y, b.z}) m_endpoints.PushBack(v);
  m_radii.PushBack(radius);
  m_directions.PushBack(direction);
  m_areas.PushBack(1);
  m_flags.PushBack(static_cast<u16>(((kind + 1) * 4) | 1));
}

void NavTileCacheMeshProcess::Rebuild(const Vector<GroundLink>& ground, const Vector<NavLinkRecord>& air) {
  m_endpoints.Clear();
  m_radii.Clear();
  m_directions.Clear();
  m_areas.Clear();
  m_flags.Clear();
  const u32 n = ground.Size() * 2 + air.Size();
  m_endpoints.Reserve(n * 6);
  m_radii.Reserve(n);
  m_directions.Reserve(n);
  m_areas.Reserve(n);
  m_flags.Reserve(n);
  for (const GroundLink& g : ground) {
    // The two directions differ in flags and radius, so each is its own one-way link.
    Append(g.front, g.target, g.width * 0.5f, 0, 0);
    Append(g.target, g.front, 1.0f, 0, 1);
  }
  for (const NavLinkRecord& l : air) Append(l.start, l.end, 1.0f, 1, 1);
}
