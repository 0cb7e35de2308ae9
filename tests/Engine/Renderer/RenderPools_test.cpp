// The render-side named pools: listed in the process's pool list under their names, with their page
// sizes, alignments and slots that hold their records.
#include "Engine/Renderer/RenderPools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Core/Memory/ObjectPool.h"

namespace Engine_Renderer_RenderPools_test {
namespace {

// Looks for a pool by address, not by name, so another pool with the same name cannot pass for it.
bool Listed(const ObjectPool* pool) {
  // The callback captures nothing; the pool sought and the result travel through the user pointer
  // instead.
  struct Find {
    const ObjectPool* pool;
    bool found;
  } f{pool, false};
  PoolList::ForEach(
      [](ObjectPool& p, void* user) {
        Find* f = static_cast<Find*>(user);
        // Results are gathered with |= because the walk goes on after a match; a plain assignment
        // would let the next pool overwrite it with false.
        f->found |= &p == f->pool;
      },
      &f);
  return f.found;
}

TEST(RenderPools, EachIsListedWithItsPageSizeAlignmentAndRecord) {
  // The pools are held by reference, since the checks must work on the process's own pools and
  // their addresses.
  const struct {
    ObjectPool& pool;
    const char* name;
    u64 pageBytes;
    u64 alignment;
    u64 recordBytes;
  } cases[] = {
      {RenderPools::BillboardDepthTextures(), "Trees::BillboardDepthTexture", 64 * 1024, 16,
       sizeof(BillboardDepthTexture)},
      {RenderPools::WeaponRotationMaps(), "WeaponRotationMapTexture", 128 * 1024, 16, sizeof(WeaponRotationMapTexture)},
      {RenderPools::StreamingAtlasedAssets(), "StreamingAtlasedAsset", 64 * 1024, 16, sizeof(StreamingAtlasedAsset)},
      {RenderPools::HeaderLoadsAsyncCreate(), "StreamingAtlasedAsset_LoadHeader_AsyncCreate", 128 * 1024, 16,
       sizeof(StreamingAtlasedAssetRequest)},
      {RenderPools::HeaderLoadsDirectUpload(), "StreamingAtlasedAsset_LoadHeader_DirectUpload", 128 * 1024, 16,
       sizeof(StreamingAtlasedAssetRequest)},
      {RenderPools::StreamInsAsyncCreate(), "StreamingAtlasedAsset_StreamIn_AsyncCreate", 128 * 1024, 16,
       sizeof(StreamingAtlasedAssetRequest)},
      {RenderPools::StreamInsDirectUpload(), "StreamingAtlasedAsset_StreamIn_DirectUpload", 128 * 1024, 16,
       sizeof(StreamingAtlasedAssetRequest)},
      {RenderPools::SkinLoaders(), "Engine/RenderModel/SkinLoader", 16 * 1024, 8, sizeof(SkinLoaderRecord)},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.pool.Name(), c.name);
    EXPECT_TRUE(Listed(&c.pool)) << c.name;
    EXPECT_EQ(c.pool.BlockSize(), c.pageBytes) << c.name;
    EXPECT_EQ(c.pool.Alignment(), c.alignment) << c.name;
    // At least, not exactly: a pool may use larger objects than the record, but a smaller one
    // would let a record run past its slot.
    EXPECT_GE(c.pool.ObjectSize(), c.recordBytes) << c.name;
    EXPECT_GT(c.pool.BlockSize(), 2 * c.pool.SlotSize()) << c.name << ": a page holds more than two slots";
    // Two records live at once sit apart and aligned.
    const u64 live = c.pool.LiveCount();
    void* a = c.pool.Allocate();
    void* b = c.pool.Allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % c.alignment, 0u) << c.name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % c.alignment, 0u) << c.name;
    // The order matters: the first record is filled, then the second. If the second slot began
    // inside the first record, the last byte of the first would now read 0xCD.
    std::memset(a, 0xAB, c.recordBytes);
    std::memset(b, 0xCD, c.recordBytes);
    EXPECT_EQ(static_cast<const u8*>(a)[c.recordBytes - 1], 0xAB) << c.name << ": records overlap";
    // Both slots go back before the count is compared, which leaves the pool as the test found it.
    c.pool.Free(b);
    c.pool.Free(a);
    EXPECT_EQ(c.pool.LiveCount(), live);
  }
}

}  // namespace
}  // namespace Engine_Renderer_RenderPools_test
