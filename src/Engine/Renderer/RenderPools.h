// The named object pools of the render-side records that are made and dropped while the game runs:
// tree billboard depth textures, weapon rotation-map textures, streaming atlas assets and their load
// requests, and skin loader records. Each pool is a static of this module with the default allocator,
// slots of its record's size and 16-byte alignment (skin loaders: 8). The subsystems that own the
// records take and return them here; each owner wraps its pool in its own lock.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class ObjectPool;
struct RenderTexture;
struct RenderModel;

// A tree model's billboard depth texture, baked once per model.
struct BillboardDepthTexture {
  u32 refWord = 0xFFFF;  // 0xFFFF minus the references in the low half
  std::atomic<u32> bakeState{0};
  u32 modelName = 0;
  RenderTexture* texture = nullptr;
  BillboardDepthTexture* prevPending = nullptr;
  BillboardDepthTexture* nextPending = nullptr;
  u32 slot = 0xFFFFFFFFu;
  const RenderModel* model = nullptr;  // held until the bake is done
};

// The angular mask of a weapon's rotation range (36 sectors x 17 elevation steps) and its versions.
struct WeaponRotationMapTexture {
  i32 refs = 0;
  u32 rowLength = 17;
  u32 rowCount = 36;
  u32 cellCount = 612;
  Vector<u32> mask;
  u64 nextVersion = 0;
  std::atomic<u64> completedVersion{0};
  RenderTexture* texture = nullptr;
};

// A small texture kept in the streaming atlas, by its normalised path.
struct StreamingAtlasedAsset {
  u32 refs = 0;
  u32 nameId = 0;
  u32 slot = 0xFFFFFFFFu;
  u32 atlasBit = 0xFFFFFFFFu;
  bool released = false;
  void* storage = nullptr;
};

// One load of a streaming atlas asset: its header or its texels, made on a worker or uploaded
// directly.
struct StreamingAtlasedAssetRequest {
  StreamingAtlasedAsset* asset = nullptr;
  u64 offset = 0;
  u64 bytes = 0;
  u32 mip = 0;
  bool done = false;
};

struct SkinLoaderRecord {
  const RenderModel* model = nullptr;
  i32 skin = -1;
  u32 flags = 0;
  bool background = false;
};

namespace RenderPools {
ObjectPool& BillboardDepthTextures();   // "Trees::BillboardDepthTexture", 64 KB pages
ObjectPool& WeaponRotationMaps();       // "WeaponRotationMapTexture", 128 KB
ObjectPool& StreamingAtlasedAssets();   // "StreamingAtlasedAsset", 64 KB
ObjectPool& HeaderLoadsAsyncCreate();   // "StreamingAtlasedAsset_LoadHeader_AsyncCreate", 128 KB
ObjectPool& HeaderLoadsDirectUpload();  // "StreamingAtlasedAsset_LoadHeader_DirectUpload", 128 KB
ObjectPool& StreamInsAsyncCreate();     // "StreamingAtlasedAsset_StreamIn_AsyncCreate", 128 KB
ObjectPool& StreamInsDirectUpload();    // "StreamingAtlasedAsset_StreamIn_DirectUpload", 128 KB
ObjectPool& SkinLoaders();              // "Engine/RenderModel/SkinLoader", 16 KB, alignment 8
}  // namespace RenderPools
