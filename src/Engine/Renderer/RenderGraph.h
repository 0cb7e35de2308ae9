// The render graph of one frame as a record: named textures (created, created like another, or
// imported from outside such as the swap chain's back buffer), named passes with what they read and
// write, in the order they were added, and the frame's per-frame records that passes leave for later
// steps of the frame. There is no GPU work behind it; tests and the debugging output read the names,
// sizes and pass order.
//
// Handles: 0 is no resource; a handle names its slot and may carry the view bit that
// `GetResourceDesc` sets. A handle that names no live resource is a broken invariant (trap), and so is
// a graph that runs out of its fixed slots. One thread at a time per graph (the frame's owner).
#pragma once
#include <type_traits>

#include "Core/Base/StringView.h"
#include "Core/Text/StaticString.h"

class SwapChain;

using RgHandle = u32;
constexpr RgHandle kRgNoResource = 0;
constexpr RgHandle kRgViewBit = 0x10000;
constexpr u32 kRgMaxTextureSide = 16383;  // 14 bits per side

struct RgTextureDesc {
  u32 width = 0;
  u32 height = 0;
  u32 format = 0;
};

struct RgClearValue {
  u32 kind = 0;  // 0 none, 1 colour
  f32 color[4] = {0, 0, 0, 0};
  u32 format = 0;
};

// Size and format of a texture made like another: scale factors of the template's size; format 57
// keeps the template's.
struct RgLikeOptions {
  f32 scaleX = 1.0f;
  f32 scaleY = 1.0f;
  f32 scaleZ = 1.0f;
  bool array = false;
  u32 format = 57;
};

struct RgResource {
  StaticString256_t name;
  RgTextureDesc desc;
  RgClearValue clear;
  const void* external = nullptr;  // imported: the outside texture
};

enum RgPassKind : u32 {
  RG_PASS_CUSTOM = 0,
  RG_PASS_BLIT = 1,
  RG_PASS_COMPOSITE_OVER = 2,
  RG_PASS_FLIP = 3,
};

struct RgPass {
  static constexpr u32 kMaxReads = 8;
  static constexpr u32 kMaxWrites = 4;
  StaticString256_t name;
  u32 kind = RG_PASS_CUSTOM;
  RgHandle reads[kMaxReads] = {};
  u32 readCount = 0;
  RgHandle writes[kMaxWrites] = {};
  u32 writeCount = 0;
  const SwapChain* swapChain = nullptr;  // flip pass

  bool Reads(RgHandle h) const;
  bool Writes(RgHandle h) const;
};

// The type id of a kind of per-frame record (of a graph or of a view): process-wide, taken once per
// kind on first use.
u32 NextFrameRecordType();

class RenderGraph {
 public:
  static constexpr u32 kMaxResources = 64;
  static constexpr u32 kMaxPasses = 64;
  static constexpr u32 kMaxRecords = 64;
  static constexpr u32 kRecordBytes = 8192;

  void Reset();

  // A 2D texture of that description (each side at most 16,383); the name is cut at 255 characters.
  RgHandle AllocTexture(StringView name, const RgTextureDesc& desc, const RgClearValue* clear = nullptr);
  RgHandle CreateTextureLike(StringView name, RgHandle templ, const RgLikeOptions& options,
                             const RgClearValue* clear = nullptr);
  // The handle of an outside texture in this graph; importing the same texture again gives the same
  // handle.
  RgHandle ImportResource(const void* texture, StringView name, const RgTextureDesc& desc);
  // The handle adjusted to the resource's view.
  RgHandle GetResourceDesc(RgHandle handle) const;

  // A pass; returns its index.
  u32 AddPass(StringView name, u32 kind);
  void AddRead(u32 pass, RgHandle handle, u32 flags = 0);
  void AddWrite(u32 pass, RgHandle handle);
  // The presentation pass of the swap chain for that back buffer.
  u32 AddFlipPass(const SwapChain& swapChain, RgHandle backBuffer);

  const RgResource& Resource(RgHandle handle) const;
  // By exact name, kRgNoResource when none.
  RgHandle Find(StringView name) const;
  u32 ResourceCount() const { return m_resourceCount; }
  u32 PassCount() const { return m_passCount; }
  const RgPass& Pass(u32 index) const;
  // Index of the first pass of that name, or PassCount() when none.
  u32 FindPass(StringView name) const;

  // ---- per-frame records ----
  // Zeroed bytes (16-byte aligned) filed under the record type for the rest of the frame; Reset drops
  // them. A type filed twice in one frame is a broken invariant.
  void* AllocRecord(u32 type, u32 bytes);
  // The record of that type this frame, or null.
  void* FindRecord(u32 type) const;
  u32 RecordCount() const { return m_recordCount; }
  // Plain records only: the graph copies and drops them as bytes.
  template <class T>
  T* NewRecord(u32 type) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> && alignof(T) <= 16);
    return new (AllocRecord(type, sizeof(T))) T();
  }
  template <class T>
  T* FindRecord(u32 type) const {
    return static_cast<T*>(FindRecord(type));
  }

 private:
  u32 Slot(RgHandle handle) const;
  RgHandle NewResource(StringView name);

  RgResource m_resources[kMaxResources];
  u32 m_resourceCount = 0;
  RgPass m_passes[kMaxPasses];
  u32 m_passCount = 0;
  struct RecordEntry {
    u32 type = 0;
    u32 offset = 0;
  };
  RecordEntry m_recordEntries[kMaxRecords];
  u32 m_recordCount = 0;
  u32 m_recordUsed = 0;
  alignas(16) unsigned char m_recordBytes[kRecordBytes];
};

// The renderer's stock passes.
namespace Toolkit {
// Copies the source into the destination, scaled to the destination's size.
u32 Blit(RenderGraph& graph, StringView passName, RgHandle destination, RgHandle source);
// Writes the destination from the background with the overlay composited over it (Porter-Duff over
// with the overlay's alpha). The three optional parameter blocks may be null.
u32 CompositeOver(RenderGraph& graph, StringView passName, RgHandle destination, RgHandle background, RgHandle overlay,
                  const void* const params[3] = nullptr);
}  // namespace Toolkit
