// Files fetched by URL over HTTP and kept on disk for 72 hours: a second request for a URL within that
// time is answered from the disk copy without network traffic, and concurrent requests for one URL
// share a single transfer. Callers get a future of a file opened for reading.
//
// The cache folder holds "cache.index" (docs/cache-index-format.md) and one file per entry, named after
// its `fileId` in decimal. Files of removed or replaced entries are not deleted.
//
// Life: disabled while the folder is empty (Fetch fails with OPERATION_CANCELLED); the network start-up
// and the resume path set the folder; the first Fetch loads the index; `Shutdown` (platform shutdown,
// suspend) cancels the transfers, writes the index and disables the downloader again.
// Threads: main thread only (the HTTP client completes on the main thread).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/FileSystem/FileHandle.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"

struct HTTPResponse;

class CachingFileDownloader {
 public:
  using FileFuture = Future<FileHandle>;
  static constexpr i64 kLifetimeMs = 72ll * 3600 * 1000;
  static constexpr u32 kBuckets = 8192;
  static constexpr u32 kNoEntry = 0xFFFFFFFFu;

  struct Entry {
    String url;
    u64 fileId = 0;
    i64 expiry = 0;  // Unix milliseconds
  };

  // The index: a hash map from URL to entry (dense entries, bucket heads, chains).
  class Cache {
   public:
    u32 Count() const { return m_entries.Size(); }
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }
    u32 BucketCount() const { return m_buckets.Size(); }
    // Sets the bucket count (a power of two) and relinks the entries.
    void Rebucket(u32 buckets);
    void ReserveEntries(u32 n);
    // Index of the URL's entry, or kNoEntry.
    u32 Find(StringView url) const;
    // Appends a new entry (the URL must be absent); its index.
    u32 Append(StringView url);
    // The last entry moves into the freed slot.
    void RemoveAt(u32 index);
    void Clear();
    void Free();
    Entry& At(u32 i) { return m_entries[i]; }
    const Entry& At(u32 i) const { return m_entries[i]; }

    // Reads "cache.index" of the folder and drops stale entries (expiry before nowMs).
    void Load(StringView folder, i64 nowMs);
    // Writes "cache.index"; clears `dirty` also when the file cannot be opened.
    void Save(StringView folder);
    // Fills the index from the bytes of an index file; false (and the index cleared) when the bytes
    // announce more entries than they hold or end inside an entry. `where` names the source in the log.
    bool Decode(const u8* data, u64 size, const char* where);
    // The bytes of an index file.
    void Encode(Vector<u8>& out) const;

   private:
    void Link(u32 index);
    void Unlink(u32 index);

    Vector<Entry> m_entries;
    Vector<u32> m_buckets;  // first entry per bucket, kNoEntry = empty
    Vector<u32> m_chain;    // next entry in the same bucket, kNoEntry = end
    u32 m_bucketMask = 0;
    bool m_dirty = false;
  };

  static FileFuture Fetch(StringView url);
  // The cache folder; an empty one disables the downloader.
  static void SetFolder(StringView folder);
  static StringView Folder();
  static void Shutdown();

  // Tests and tools.
  static Cache& GetCache();
  static u32 InFlightCount();
  static bool IsInitialized();
  using ClockFn = i64 (*)();
  static void SetClock(ClockFn clock);  // null: the system's Unix milliseconds

 private:
  static void LazyInit();
  static Entry& AddEntry(StringView url);
  static void RemoveEntry(StringView url);
  static void HandleHTTPResponse(HTTPResponse& response);
};

// The bucket hash of a URL: FNV-1a 32 over its bytes, each sign-extended.
u32 CacheUrlHash(StringView url);
