/*
 * Keeps buffers as plain CPU memory and carries out the copy commands on it directly. A read-back
 * starts with a buffer created in the copy-destination state, copies into it on the rendering
 * thread, submits, and then maps it to read the bytes. Two atomic counters track submits and live
 * read-back buffers, so buffers can be made and released on any thread.
 */
#include "Rend/GpuBuffer.h"

#include <atomic>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Rend/RenderDevice.h"

namespace {
std::atomic<u32> g_submits{0};
std::atomic<u32> g_liveReadBacks{0};
}  // namespace

GpuBuffer* GpuCommands::CreateReadBackBuffer(const char* name, u64 size) {
  // Sizes come from mesh records: one that does not fit the buffer's count is refused.
  if (size > 0xFFFFFFFFull) return nullptr;
  GpuBuffer* b = new GpuBuffer();
  b->name.Assign(StringView(name));
  b->bytes.Resize(static_cast<u32>(size));
  b->state = GPU_STATE_COPY_DEST;
  b->readBack = true;
  g_liveReadBacks.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void GpuCommands::ReleaseBuffer(GpuBuffer* buffer) {
  if (!buffer) return;
  // Map hands out a pointer into the buffer's own bytes, so it has to be unmapped before the
  // delete.
  CORE_CHECK(!buffer->mapped);
  if (buffer->readBack) g_liveReadBacks.fetch_sub(1, std::memory_order_relaxed);
  delete buffer;
}

void GpuCommands::Transition(GpuBuffer& buffer, u32 state) {
  CORE_CHECK(RenderingThread::IsCurrent());
  buffer.state = state;
}

bool GpuCommands::CopyBufferRegion(GpuBuffer& destination, u64 destinationOffset, const GpuBuffer& source,
                                   u64 sourceOffset, u64 size) {
  CORE_CHECK(RenderingThread::IsCurrent());
  // Subtracting after the offset check avoids the overflow that offset + size could cause. With
  // 100 source bytes and offset 90, a size of 20 exceeds the remaining 10 and is refused.
  if (sourceOffset > source.bytes.Size() || size > source.bytes.Size() - sourceOffset) return false;
  if (destinationOffset > destination.bytes.Size() || size > destination.bytes.Size() - destinationOffset) return false;
  // An empty copy at the very end passes both checks but skips memcpy, which must not get a null
  // pointer even for zero bytes.
  if (size) std::memcpy(destination.bytes.Data() + destinationOffset, source.bytes.Data() + sourceOffset, size);
  return true;
}

void GpuCommands::SubmitAndWait() {
  CORE_CHECK(RenderingThread::IsCurrent());
  g_submits.fetch_add(1, std::memory_order_relaxed);
}

const u8* GpuCommands::Map(GpuBuffer& buffer) {
  if (!buffer.readBack || buffer.mapped) return nullptr;
  buffer.mapped = true;
  return buffer.bytes.Data();
}

void GpuCommands::Unmap(GpuBuffer& buffer) { buffer.mapped = false; }

u32 GpuCommands::SubmitCount() { return g_submits.load(std::memory_order_relaxed); }
u32 GpuCommands::LiveReadBackBuffers() { return g_liveReadBacks.load(std::memory_order_relaxed); }
