#include "Net/CachingFileDownloader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/Hash.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/NativeFile.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/Format.h"
#include "Core/Text/Random.h"
#include "Core/Time/Clock.h"
#include "Net/HTTPClient.h"
#include "Net/NetLog.h"
#include "Net/URLUtils.h"

using Downloader = CachingFileDownloader;

static const char kIndexName[] = "cache.index";

// A URL for the log: a download's URL may be signed, so its query's values are left out.
static String Shown(StringView url) {
  String out;
  AppendUrlForLog(url, out);
  return out;
}

u32 CacheUrlHash(StringView url) { return Fnv1a32(url); }

// ---- the index ----

void Downloader::Cache::Link(u32 i) {
  const u32 b = CacheUrlHash(m_entries[i].url.View()) & m_bucketMask;
  m_chain[i] = m_buckets[b];
  m_buckets[b] = i;
}

void Downloader::Cache::Unlink(u32 i) {
  const u32 b = CacheUrlHash(m_entries[i].url.View()) & m_bucketMask;
  u32* at = &m_buckets[b];
  while (*at != i) {
    CORE_CHECK(*at != kNoEntry);
    at = &m_chain[*at];
  }
  *at = m_chain[i];
}

void Downloader::Cache::Rebucket(u32 buckets) {
  CORE_CHECK(buckets != 0 && (buckets & (buckets - 1)) == 0);
  m_buckets.Clear();
  m_buckets.Resize(buckets, kNoEntry);
  m_bucketMask = buckets - 1;
  for (u32 i = 0; i < m_entries.Size(); ++i) Link(i);
}

void Downloader::Cache::ReserveEntries(u32 n) {
  m_entries.Reserve(n);
  m_chain.Reserve(n);
}

u32 Downloader::Cache::Find(StringView url) const {
  if (m_buckets.Empty()) return kNoEntry;
  for (u32 i = m_buckets[CacheUrlHash(url) & m_bucketMask]; i != kNoEntry; i = m_chain[i])
    if (m_entries[i].url.View() == url) return i;
  return kNoEntry;
}

u32 Downloader::Cache::Append(StringView url) {
  if (m_buckets.Empty()) Rebucket(kBuckets);
  // Four times the capacity when full, as the index has always grown.
  if (m_entries.Size() == m_entries.Capacity()) ReserveEntries(m_entries.Capacity() ? m_entries.Capacity() * 4 : 2);
  Entry& e = m_entries.EmplaceBack();
  e.url.Assign(url);
  m_chain.PushBack(kNoEntry);
  const u32 i = m_entries.Size() - 1;
  Link(i);
  return i;
}

void Downloader::Cache::RemoveAt(u32 i) {
  Unlink(i);
  const u32 last = m_entries.Size() - 1;
  if (i != last) {
    Unlink(last);
    m_entries[i] = std::move(m_entries[last]);
    Link(i);
  }
  m_entries.PopBack();
  m_chain.PopBack();
}

void Downloader::Cache::Clear() {
  m_entries.Clear();
  m_chain.Clear();
  for (u32& b : m_buckets) b = kNoEntry;
}

void Downloader::Cache::Free() {
  m_entries.Free();
  m_chain.Free();
  m_buckets.Free();
  m_bucketMask = 0;
  m_dirty = false;
}

bool Downloader::Cache::Decode(const u8* data, u64 size, const char* where) {
  Clear();
  u64 at = 0;
  if (size < 4) {
    if (size != 0)
      NET_LOG("CachingFileDownloader: Cache::Load(): '%s' is %" PRIu64
              " bytes, no entry count; dropping cache as invalid",
              where, size);
    return size == 0;
  }
  u32 announced;
  memcpy(&announced, data, 4);
  at = 4;
  for (u32 n = 0; n < announced; ++n) {
    if (at >= size) {
      NET_LOG("CachingFileDownloader: Cache::Load(): size == %u but stream.IsEndOfStream()! dropping cache as invalid",
              announced - n);
      Clear();
      return false;
    }
    const u8* zero = static_cast<const u8*>(memchr(data + at, 0, size - at));
    const u64 urlLength = zero ? static_cast<u64>(zero - (data + at)) : size - at;
    if (!zero || size - at - urlLength - 1 < 16) {
      NET_LOG("CachingFileDownloader: Cache::Load(): entry %u of '%s' is cut short at byte %" PRIu64
              "; dropping cache as invalid",
              n, where, size);
      Clear();
      return false;
    }
    StringView url(reinterpret_cast<const char*>(data + at), static_cast<u32>(urlLength));
    at += urlLength + 1;
    u64 fileId;
    i64 expiry;
    memcpy(&fileId, data + at, 8);
    memcpy(&expiry, data + at + 8, 8);
    at += 16;
    u32 i = Find(url);
    if (i == kNoEntry) i = Append(url);
    m_entries[i].fileId = fileId;
    m_entries[i].expiry = expiry;
  }
  return true;
}

void Downloader::Cache::Encode(Vector<u8>& out) const {
  const u32 count = m_entries.Size();
  u8* p = out.AppendZeroed(4);
  memcpy(p, &count, 4);
  for (const Entry& e : m_entries) {
    const u32 n = e.url.Length();
    p = out.AppendZeroed(n + 1 + 16);
    memcpy(p, e.url.c_str(), n);
    memcpy(p + n + 1, &e.fileId, 8);
    memcpy(p + n + 9, &e.expiry, 8);
  }
}

static FilePath IndexPath(StringView folder) {
  FilePath path;
  path.Assign(folder);
  path.AppendPath(StringView(kIndexName));
  return path;
}

void Downloader::Cache::Load(StringView folder, i64 nowMs) {
  Clear();
  const FilePath path = IndexPath(folder);
  u8* bytes = nullptr;
  u64 size = 0;
  if (FileSystem::ReadWholeFile(path.View(), &bytes, &size)) {
    Decode(bytes, size, path.c_str());
    GlobalHeap::Free(bytes);
  }
  u32 dropped = 0;
  for (u32 i = m_entries.Size(); i-- > 0;) {
    if (m_entries[i].expiry < nowMs) {
      RemoveAt(i);
      ++dropped;
    }
  }
  NET_LOG("CachingFileDownloader: Cache::Load() complete, %u in cache (dropped %u stale entries)", Count(), dropped);
}

void Downloader::Cache::Save(StringView folder) {
  m_dirty = false;
  const FilePath path = IndexPath(folder);
  FileHandle file = OpenNativeFile(path.View(), 1, 1);
  if (!file) {
    NET_LOG("CachingFileDownloader: Cache::Save(): cannot write '%s'", path.c_str());
    return;
  }
  Vector<u8> bytes;
  Encode(bytes);
  if (file.Write(bytes.Data(), bytes.Size()) != bytes.Size() || !file.Flush())
    NET_LOG("CachingFileDownloader: Cache::Save(): '%s' was not written whole", path.c_str());
  file.Close();
}

// ---- the downloader ----

struct InFlight {
  String url;
  u32 requestId = 0;
  Vector<PromiseWriter<FileHandle>> waiters;
};

struct DownloaderState {
  PromiseRef ownerRef;
  FilePath folder;
  Downloader::Cache cache;
  Vector<InFlight*> inFlight;
  LehmerRandom random;  // the file-name bits, first state 1
  u32 added = 0;        // entries added by this process; the low four bits of file names
  Downloader::ClockFn clock = nullptr;
};
static DownloaderState g_dl;

static i64 NowMs() { return g_dl.clock ? g_dl.clock() : GetUnixTimeMs(); }

static FilePath CacheFilePath(u64 fileId) {
  char name[24];
  snprintf(name, sizeof name, "%llu", static_cast<unsigned long long>(fileId));
  FilePath path = g_dl.folder;
  path.AppendPath(StringView(name));
  return path;
}

void Downloader::SetFolder(StringView folder) { g_dl.folder.Assign(folder); }
StringView Downloader::Folder() { return g_dl.folder.View(); }
Downloader::Cache& Downloader::GetCache() { return g_dl.cache; }
u32 Downloader::InFlightCount() { return g_dl.inFlight.Size(); }
bool Downloader::IsInitialized() { return g_dl.ownerRef.IsAlive(); }
void Downloader::SetClock(ClockFn clock) { g_dl.clock = clock; }

void Downloader::LazyInit() {
  if (g_dl.ownerRef.IsAlive()) return;
  NET_LOG("CachingFileDownloader: LazyInit");
  CORE_CHECK(!g_dl.folder.Empty());
  if (!FileSystem::IsDirectory(g_dl.folder.View())) FilePath::CreateDirectories(g_dl.folder.View());
  if (g_dl.cache.BucketCount() < kBuckets) g_dl.cache.Rebucket(kBuckets);
  g_dl.cache.ReserveEntries(kBuckets);
  g_dl.cache.Load(g_dl.folder.View(), NowMs());
  g_dl.ownerRef = PromiseRef::Create(&g_dl);
}

Downloader::Entry& Downloader::AddEntry(StringView url) {
  NET_LOG("CachingFileDownloader: AddEntry('%s')", Shown(url).c_str());
  u32 i = g_dl.cache.Find(url);
  if (i != kNoEntry)
    NET_LOG("CachingFileDownloader: reusing entry");
  else
    i = g_dl.cache.Append(url);
  Entry& e = g_dl.cache.At(i);
  e.expiry = NowMs() + kLifetimeMs;
  const u32 r = (g_dl.random.Next() - 1u) % 4294967290u;
  e.fileId = (static_cast<u64>(e.expiry) ^ (r & 0xFFF0u)) + (g_dl.added++ & 0xFu);
  g_dl.cache.SetDirty(true);
  return e;
}

void Downloader::RemoveEntry(StringView url) {
  NET_LOG("CachingFileDownloader: RemoveEntry('%s')", Shown(url).c_str());
  const u32 i = g_dl.cache.Find(url);
  if (i == kNoEntry) return;
  g_dl.cache.RemoveAt(i);
  g_dl.cache.SetDirty(true);
}

Downloader::FileFuture Downloader::Fetch(StringView url) {
  if (g_dl.folder.Empty()) return MakeFailedFuture<FileHandle>(ErrorCode::OPERATION_CANCELLED);
  LazyInit();
  NET_LOG("CachingFileDownloader: Fetch('%s')", Shown(url).c_str());
  for (InFlight* f : g_dl.inFlight) {
    if (f->url.View() != url) continue;
    return f->waiters.EmplaceBack().GetFuture();
  }
  const u32 at = g_dl.cache.Find(url);
  if (at != kNoEntry) {
    const Entry& e = g_dl.cache.At(at);
    if (e.expiry >= NowMs()) {
      const FilePath path = CacheFilePath(e.fileId);
      FileHandle file = OpenNativeFile(path.View(), 0, 1);
      if (file) {
        NET_LOG("CachingFileDownloader: used cache file '%s'", path.c_str());
        return MakeReadyValueFuture(std::move(file));
      }
    }
    RemoveEntry(url);
  }
  auto* record = new InFlight;
  record->url.Assign(url);
  FileFuture future = record->waiters.EmplaceBack().GetFuture();
  g_dl.inFlight.PushBack(record);
  NET_LOG("CachingFileDownloader: new request for '%s' (idx: %u)", Shown(record->url.View()).c_str(),
          g_dl.inFlight.Size() - 1);

  HTTPRequestOptions options;
  options.captureHeaders = true;
  HTTPResponseFuture response;
  if (HTTPClient* client = HTTPClient::Get()) {
    response = client->Request(record->url.c_str(), options, &record->requestId);
  } else {
    HTTPResponse none;
    none.error = static_cast<i32>(ErrorCode::NETWORK);
    response = MakeReadyValueFuture(std::move(none));
  }
  std::move(response).Then(g_dl.ownerRef.Weak(), [](HTTPResponse& r) { HandleHTTPResponse(r); });
  return future;
}

void Downloader::HandleHTTPResponse(HTTPResponse& response) {
  u32 index = 0;
  while (index < g_dl.inFlight.Size() && g_dl.inFlight[index]->requestId != response.requestId) ++index;
  if (index == g_dl.inFlight.Size()) return;
  InFlight* record = g_dl.inFlight[index];
  NET_LOG("CachingFileDownloader: HandleHTTPResponse for '%s' (idx: %u)", Shown(record->url.View()).c_str(), index);
  g_dl.inFlight.EraseSwap(index);

  ErrorCode code = ErrorCode::NETWORK;
  u32 served = 0;
  // A body cut short (status 200 with a transport error) is not kept.
  if (response.httpStatus == 200 && response.error == 0) {
    const Entry& e = AddEntry(record->url.View());
    const FilePath path = CacheFilePath(e.fileId);
    FileHandle out = OpenNativeFile(path.View(), 1, 1);
    const u32 size = response.body.Size();
    const bool written = out && out.Write(response.body.Data(), size) == size && out.Flush();
    out.Close();
    if (!written) {
      code = ErrorCode::CONTENT_UPDATE_WRITE_FILE_FAILED;
    } else {
      code = ErrorCode::OK;
      NET_LOG("CachingFileDownloader: HandleHTTPResponse returns contents of '%s'", path.c_str());
      for (PromiseWriter<FileHandle>& w : record->waiters) {
        FileHandle in = OpenNativeFile(path.View(), 0, 1);
        if (!in) {
          code = ErrorCode::GENERIC;
          break;
        }
        w.SetValue(std::move(in));
        ++served;
      }
    }
  }
  if (served != record->waiters.Size()) {
    NET_LOG("CachingFileDownloader: HandleHTTPResponse fails");
    if (code == ErrorCode::OK) code = ErrorCode::GENERIC;
    for (PromiseWriter<FileHandle>& w : record->waiters)
      if (!w.HasResult()) w.SetError(code);
    RemoveEntry(record->url.View());
  }
  delete record;
  if (g_dl.cache.IsDirty() && g_dl.inFlight.Empty()) g_dl.cache.Save(g_dl.folder.View());
}

void Downloader::Shutdown() {
  NET_LOG("CachingFileDownloader: Shutdown. %u in cache (dirty=%u), %u inflight", g_dl.cache.Count(),
          g_dl.cache.IsDirty() ? 1u : 0u, g_dl.inFlight.Size());
  if (g_dl.ownerRef.IsAlive()) {
    Vector<u32> ids;
    for (InFlight* f : g_dl.inFlight) ids.PushBack(f->requestId);
    if (HTTPClient* client = HTTPClient::Get())
      for (u32 id : ids) client->CancelRequest(id);
    // What is left never got an answer: its waiters' futures break.
    for (InFlight* f : g_dl.inFlight) delete f;
    g_dl.inFlight.Free();
    if (g_dl.cache.IsDirty()) g_dl.cache.Save(g_dl.folder.View());
    g_dl.ownerRef.Reset();
    g_dl.cache.Free();
  }
  g_dl.folder.Clear();
}

// ---- console ----

static void TestFetch(const CmdArgs& args) {
  if (args.Count() < 2) return;
  Downloader::Fetch(args.Arg(1)).Then([](Result<FileHandle>& r) {
    if (!r.IsOk()) {
      CORE_LOG(LOG_ERROR, "CachingFileDownloader.TestFetch: %s", ErrorCodeName(r.code));
      return;
    }
    const StaticString32_t size = FormatSize(r.value.Size64(), true);
    const StringView path = r.value.Path();
    CORE_LOG(LOG_INFO, "CachingFileDownloader.TestFetch: downloaded %s, cached at '%.*s'", size.c_str(),
             static_cast<int>(path.len), path.ptr);
  });
}
static ConsoleCommand cmd_testFetch("CachingFileDownloader.TestFetch", TestFetch);
