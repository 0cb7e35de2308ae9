/*
 * Builds the render-side pools as file-local statics and hands them out by reference, so callers
 * of one accessor share one pool for the whole run. Four of the pools hold the same request
 * record, so the type of a record does not tell which pool it came from. The language sets no
 * order between these statics and those of other source files.
 */
#include "Engine/Renderer/RenderPools.h"

#include "Core/Memory/ObjectPool.h"

namespace {
constexpr u64 kKB = 1024;
ObjectPool s_billboardDepth("Trees::BillboardDepthTexture", sizeof(BillboardDepthTexture), 64 * kKB);
ObjectPool s_weaponRotation("WeaponRotationMapTexture", sizeof(WeaponRotationMapTexture), 128 * kKB);
ObjectPool s_atlasAssets("StreamingAtlasedAsset", sizeof(StreamingAtlasedAsset), 64 * kKB);
ObjectPool s_headerAsync("StreamingAtlasedAsset_LoadHeader_AsyncCreate", sizeof(StreamingAtlasedAssetRequest),
                         128 * kKB);
ObjectPool s_headerDirect("StreamingAtlasedAsset_LoadHeader_DirectUpload", sizeof(StreamingAtlasedAssetRequest),
                          128 * kKB);
ObjectPool s_streamInAsync("StreamingAtlasedAsset_StreamIn_AsyncCreate", sizeof(StreamingAtlasedAssetRequest),
                           128 * kKB);
ObjectPool s_streamInDirect("StreamingAtlasedAsset_StreamIn_DirectUpload", sizeof(StreamingAtlasedAssetRequest),
                            128 * kKB);
// On a 64-bit build the record takes 24 bytes (8 + 4 + 4 + 1, padded to 8), which 16-byte
// alignment would stretch to 32.
ObjectPool s_skinLoaders("Engine/RenderModel/SkinLoader", sizeof(SkinLoaderRecord), 16 * kKB, 0xFFFF, 8);
}  // namespace

ObjectPool& RenderPools::BillboardDepthTextures() { return s_billboardDepth; }
ObjectPool& RenderPools::WeaponRotationMaps() { return s_weaponRotation; }
ObjectPool& RenderPools::StreamingAtlasedAssets() { return s_atlasAssets; }
ObjectPool& RenderPools::HeaderLoadsAsyncCreate() { return s_headerAsync; }
ObjectPool& RenderPools::HeaderLoadsDirectUpload() { return s_headerDirect; }
ObjectPool& RenderPools::StreamInsAsyncCreate() { return s_streamInAsync; }
ObjectPool& RenderPools::StreamInsDirectUpload() { return s_streamInDirect; }
ObjectPool& RenderPools::SkinLoaders() { return s_skinLoaders; }
