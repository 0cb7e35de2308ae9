// Per-frame render command lists, kept in pairs: while the renderer submits the list of the frame
// that has just ended, the next frame records into the other one. A list belongs to the thread that
// opened it; appending from another thread, or reopening a list that is still open, is a broken
// invariant.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class SceneFrameList {
 public:
  static constexpr u32 kBuckets = 4;

  // Takes the list for the calling thread: counters reset, every bucket rewound to its start (the
  // buffers keep their room for the next frame).
  void Open();
  void Close();
  bool IsOpen() const { return m_open; }
  u32 OwnerThread() const { return m_thread; }

  // One command's bytes at the end of a bucket.
  void Append(u32 bucket, const void* data, u32 bytes);
  u32 CommandCount() const { return m_commands; }
  u32 BucketBytes(u32 bucket) const;
  const u8* BucketData(u32 bucket) const;

 private:
  bool m_open = false;
  u32 m_thread = 0;
  u32 m_commands = 0;
  Vector<u8> m_buckets[kBuckets];
};

// Where a closed list goes for submission; the list is the sink's only for the call.
class SceneFrameSink {
 public:
  virtual ~SceneFrameSink() = default;
  virtual void Submit(const SceneFrameList& list) = 0;
};

// The double buffer: the current list is open from construction to destruction except inside Swap.
class SceneFrameListPair {
 public:
  // Opens the first list on the calling thread.
  SceneFrameListPair();
  // The current list must still be open.
  ~SceneFrameListPair();
  SceneFrameListPair(const SceneFrameListPair&) = delete;
  SceneFrameListPair& operator=(const SceneFrameListPair&) = delete;

  // Closes the current list, hands it to the sink, and opens the other one on the calling thread.
  void Swap(SceneFrameSink& sink);
  SceneFrameList& Current() { return m_lists[m_current]; }
  const SceneFrameList& Previous() const { return m_lists[m_current ^ 1]; }

 private:
  SceneFrameList m_lists[2];
  u32 m_current = 0;
};
