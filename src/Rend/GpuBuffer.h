// GPU buffers as the render device layer hands them out, and the rendering thread's copy commands
// that read one back to the CPU. The recording form keeps a buffer's bytes in CPU memory: a copy is a
// byte copy, a submit returns once the copies are done, and a mapped read-back buffer shows its bytes.
//
// Buffers are made and released on any thread; Transition, CopyBufferRegion and SubmitAndWait belong
// to the rendering thread's command context (`RenderingThread::IsCurrent`), and a call from another
// thread is a broken invariant. Map is for read-back buffers only, one map at a time.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"

enum GpuResourceState : u32 {
  GPU_STATE_COMMON = 0,
  GPU_STATE_VERTEX_AND_INDEX = 1,
  GPU_STATE_COPY_SOURCE = 2,
  GPU_STATE_COPY_DEST = 3,
};

struct GpuBuffer {
  StaticString64_t name;
  Vector<u8> bytes;
  u32 state = GPU_STATE_VERTEX_AND_INDEX;
  bool readBack = false;  // CPU-readable
  bool mapped = false;
};

namespace GpuCommands {
// A CPU-readable buffer of `size` bytes in the copy-destination state.
GpuBuffer* CreateReadBackBuffer(const char* name, u64 size);
void ReleaseBuffer(GpuBuffer* buffer);
void Transition(GpuBuffer& buffer, u32 state);
// False (nothing copied) when either range lies outside its buffer.
bool CopyBufferRegion(GpuBuffer& destination, u64 destinationOffset, const GpuBuffer& source, u64 sourceOffset,
                      u64 size);
// Returns once the GPU has finished every command recorded so far.
void SubmitAndWait();
// A read-back buffer's bytes, or null for any other buffer or one mapped already.
const u8* Map(GpuBuffer& buffer);
void Unmap(GpuBuffer& buffer);
// Counts for tests.
u32 SubmitCount();
u32 LiveReadBackBuffers();
}  // namespace GpuCommands
