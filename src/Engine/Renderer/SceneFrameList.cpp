/*
 * Collects one frame's render commands as raw bytes in buckets, and alternates between two such
 * lists. Swap must run on the thread that opened the current list, at first the constructing one,
 * because Close checks it. The list just submitted stays readable through Previous until the next
 * Swap reopens it.
 */
#include "Engine/Renderer/SceneFrameList.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Threading/ThreadRecord.h"

void SceneFrameList::Open() {
  CORE_CHECK(!m_open);
  m_open = true;
  m_thread = CurrentThreadId();
  m_commands = 0;
  for (Vector<u8>& b : m_buckets) b.Truncate(0);
}

void SceneFrameList::Close() {
  CORE_CHECK(m_open && m_thread == CurrentThreadId());
  m_open = false;
}

void SceneFrameList::Append(u32 bucket, const void* data, u32 bytes) {
  CORE_CHECK(m_open && m_thread == CurrentThreadId());
  CORE_CHECK(bucket < kBuckets);
  Vector<u8>& b = m_buckets[bucket];
  const u32 at = b.Size();
  // Subtracting keeps the test itself from wrapping, so at + bytes below fits in 32 bits.
  CORE_CHECK(bytes <= ~0u - at);
  b.Resize(at + bytes);
  // An empty command copies nothing but is still counted.
  if (bytes) std::memcpy(b.Data() + at, data, bytes);
  ++m_commands;
}

u32 SceneFrameList::BucketBytes(u32 bucket) const {
  CORE_CHECK(bucket < kBuckets);
  return m_buckets[bucket].Size();
}

const u8* SceneFrameList::BucketData(u32 bucket) const {
  CORE_CHECK(bucket < kBuckets);
  return m_buckets[bucket].Data();
}

SceneFrameListPair::SceneFrameListPair() { m_lists[0].Open(); }

SceneFrameListPair::~SceneFrameListPair() {
  // Any thread may destroy the pair; only the current list's being open is checked.
  CORE_CHECK(Current().IsOpen());
}

void SceneFrameListPair::Swap(SceneFrameSink& sink) {
  SceneFrameList& done = Current();
  CORE_CHECK(done.IsOpen());
  done.Close();
  sink.Submit(done);
  m_current ^= 1;
  Current().Open();
}
