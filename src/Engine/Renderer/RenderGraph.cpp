/*
 * Records one frame's textures, passes and per-frame data in fixed arrays, with no allocation per
 * entry. A handle is the slot index plus one, optionally with the view bit; Slot checks it and
 * turns it back into an index, and the pass lists store handles without that bit. Passes keep the
 * order they were added in, and the toolkit functions are only shorthands for a pass with its
 * reads and writes. Reset starts the next frame by zeroing the counts.
 */
#include "Engine/Renderer/RenderGraph.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"

u32 NextFrameRecordType() {
  // fetch_add gives the value before the addition, so the first kind gets 0; the atomic keeps ids
  // distinct when several threads ask at once.
  static std::atomic<u32> next{0};
  return next.fetch_add(1);
}

// The view bit is masked on both sides, so 0x10003 and 3 count as the same resource.
bool RgPass::Reads(RgHandle h) const {
  for (u32 i = 0; i < readCount; ++i)
    if ((reads[i] & ~kRgViewBit) == (h & ~kRgViewBit)) return true;
  return false;
}

bool RgPass::Writes(RgHandle h) const {
  for (u32 i = 0; i < writeCount; ++i)
    if ((writes[i] & ~kRgViewBit) == (h & ~kRgViewBit)) return true;
  return false;
}

void RenderGraph::Reset() {
  // Only the counts go back to zero. Old slots keep their contents until NewResource, AddPass or
  // AllocRecord clears them on reuse.
  m_resourceCount = 0;
  m_passCount = 0;
  m_recordCount = 0;
  m_recordUsed = 0;
}

void* RenderGraph::AllocRecord(u32 type, u32 bytes) {
  CORE_CHECK(FindRecord(type) == nullptr);
  CORE_CHECK(m_recordCount < kMaxRecords);
  // Rounds up to the next multiple of 16: with 20 bytes used, the record starts at 32.
  const u32 at = (m_recordUsed + 15u) & ~15u;
  // The size is tested first so that the unsigned subtraction cannot wrap.
  CORE_CHECK(bytes <= kRecordBytes && at <= kRecordBytes - bytes);
  m_recordEntries[m_recordCount++] = RecordEntry{type, at};
  m_recordUsed = at + bytes;
  std::memset(m_recordBytes + at, 0, bytes);
  return m_recordBytes + at;
}

void* RenderGraph::FindRecord(u32 type) const {
  for (u32 i = 0; i < m_recordCount; ++i)
    if (m_recordEntries[i].type == type) return const_cast<unsigned char*>(m_recordBytes) + m_recordEntries[i].offset;
  return nullptr;
}

u32 RenderGraph::Slot(RgHandle handle) const {
  // Handle 0 gives index 0 and fails the check below, so kRgNoResource traps here too.
  const u32 index = (handle & ~kRgViewBit);
  CORE_CHECK(index >= 1 && index <= m_resourceCount);  // names no live resource
  return index - 1;
}

RgHandle RenderGraph::NewResource(StringView name) {
  CORE_CHECK(m_resourceCount < kMaxResources);
  RgResource& r = m_resources[m_resourceCount++];
  r = RgResource();
  r.name.Assign(name.ptr, name.len > 255 ? 255 : name.len);
  // The count after the increment is the slot plus one, which is the new handle.
  return m_resourceCount;
}

RgHandle RenderGraph::AllocTexture(StringView name, const RgTextureDesc& desc, const RgClearValue* clear) {
  CORE_CHECK(desc.width <= kRgMaxTextureSide && desc.height <= kRgMaxTextureSide);
  RgHandle h = NewResource(name);
  RgResource& r = m_resources[h - 1];
  r.desc = desc;
  if (clear) r.clear = *clear;
  return h;
}

RgHandle RenderGraph::CreateTextureLike(StringView name, RgHandle templ, const RgLikeOptions& options,
                                        const RgClearValue* clear) {
  const RgTextureDesc base = Resource(templ).desc;
  RgTextureDesc desc;
  // The cast drops the fraction: a width of 1921 at scale 0.5 gives 960. AllocTexture then checks
  // the result against the side limit.
  desc.width = static_cast<u32>(static_cast<f32>(base.width) * options.scaleX);
  desc.height = static_cast<u32>(static_cast<f32>(base.height) * options.scaleY);
  desc.format = options.format == 57 ? base.format : options.format;
  return AllocTexture(name, desc, clear);
}

RgHandle RenderGraph::ImportResource(const void* texture, StringView name, const RgTextureDesc& desc) {
  for (u32 i = 0; i < m_resourceCount; ++i)
    if (texture && m_resources[i].external == texture) return i + 1;
  RgHandle h = NewResource(name);
  m_resources[h - 1].desc = desc;
  m_resources[h - 1].external = texture;
  return h;
}

RgHandle RenderGraph::GetResourceDesc(RgHandle handle) const {
  // Called only for its check; the index is not needed.
  Slot(handle);
  return handle | kRgViewBit;
}

u32 RenderGraph::AddPass(StringView name, u32 kind) {
  CORE_CHECK(m_passCount < kMaxPasses);
  RgPass& p = m_passes[m_passCount];
  p = RgPass();
  p.name.Assign(name.ptr, name.len > 255 ? 255 : name.len);
  p.kind = kind;
  return m_passCount++;
}

void RenderGraph::AddRead(u32 pass, RgHandle handle, u32) {
  CORE_CHECK(pass < m_passCount);
  Slot(handle);
  RgPass& p = m_passes[pass];
  // A repeated read takes no second slot, so the limit of 8 counts distinct resources. AddWrite
  // does not fold repeats.
  if (p.Reads(handle)) return;
  CORE_CHECK(p.readCount < RgPass::kMaxReads);
  p.reads[p.readCount++] = handle & ~kRgViewBit;
}

void RenderGraph::AddWrite(u32 pass, RgHandle handle) {
  CORE_CHECK(pass < m_passCount);
  Slot(handle);
  RgPass& p = m_passes[pass];
  CORE_CHECK(p.writeCount < RgPass::kMaxWrites);
  p.writes[p.writeCount++] = handle & ~kRgViewBit;
}

u32 RenderGraph::AddFlipPass(const SwapChain& swapChain, RgHandle backBuffer) {
  u32 pass = AddPass(StringView("FlipSwapChain"), RG_PASS_FLIP);
  // The pass keeps only a pointer, so the swap chain must outlive its use through this graph.
  m_passes[pass].swapChain = &swapChain;
  AddRead(pass, backBuffer);
  return pass;
}

const RgResource& RenderGraph::Resource(RgHandle handle) const { return m_resources[Slot(handle)]; }

RgHandle RenderGraph::Find(StringView name) const {
  for (u32 i = 0; i < m_resourceCount; ++i)
    if (m_resources[i].name.View() == name) return i + 1;
  return kRgNoResource;
}

const RgPass& RenderGraph::Pass(u32 index) const {
  CORE_CHECK(index < m_passCount);
  return m_passes[index];
}

u32 RenderGraph::FindPass(StringView name) const {
  for (u32 i = 0; i < m_passCount; ++i)
    if (m_passes[i].name.View() == name) return i;
  // The miss value is one past the last pass, and Pass traps on it; compare with PassCount()
  // before using the result.
  return m_passCount;
}

u32 Toolkit::Blit(RenderGraph& graph, StringView passName, RgHandle destination, RgHandle source) {
  u32 pass = graph.AddPass(passName, RG_PASS_BLIT);
  graph.AddRead(pass, source);
  graph.AddWrite(pass, destination);
  return pass;
}

u32 Toolkit::CompositeOver(RenderGraph& graph, StringView passName, RgHandle destination, RgHandle background,
                           RgHandle overlay, const void* const[3]) {
  u32 pass = graph.AddPass(passName, RG_PASS_COMPOSITE_OVER);
  // The background is read first and the overlay second, so they land in reads[0] and reads[1]. If
  // both are the same resource, AddRead folds them into one entry.
  graph.AddRead(pass, background);
  graph.AddRead(pass, overlay);
  graph.AddWrite(pass, destination);
  return pass;
}
