#include "Game/Editor/Designs/CarDesignAssetManager.h"

#include <memory>
#include <thread>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Xml/XmlDocument.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace {

constexpr u32 kUnreferenced = 0xFFFF;
constexpr u32 kReleaseInProgress = 0x10000;
// Set by a collection pass on an unreferenced asset it is about to free: a hit that finds it
// backs off to the locked path, which waits for the pass.
constexpr u32 kDying = 0x80000000u;

// The published index: open addressing over (hash, asset), filled in place under the manager's lock
// and read without it. An entry's asset is stored last (release), so a reader that sees it sees its
// hash. Entries are never cleared in place: a collection builds a new table.
struct IndexEntry {
  std::atomic<u64> hash{0};
  std::atomic<CarDesignAsset*> asset{nullptr};
};
struct IndexTable {
  explicit IndexTable(u32 size) : mask(size - 1), entries(new IndexEntry[size]) {}
  u32 mask;
  u32 used = 0;  // written under the lock only
  std::unique_ptr<IndexEntry[]> entries;
};

// Lock-free hits: a reader marks its slot while it looks an asset up and takes its reference; a
// collection pass frees what it unpublished only once every marked slot has been seen clear. Threads
// beyond the slots take the locked path.
// Measured on 4 threads: a hit under the spin lock cost 1.8 times a shared_mutex map's; a marked
// slot on its own cache line keeps the threads off each other's lines except for the asset's count.
struct alignas(64) ReaderSlot {
  std::atomic<u32> owned{0};
  std::atomic<u32> active{0};
};
constexpr u32 kReaderSlots = 64;
constexpr u32 kNoReaderSlot = 0xFFFFFFFFu;
ReaderSlot g_designReaders[kReaderSlots];

struct ReaderSlotHolder {
  u32 index = kNoReaderSlot;
  bool tried = false;
  ~ReaderSlotHolder() {
    if (index != kNoReaderSlot) g_designReaders[index].owned.store(0, std::memory_order_release);
  }
};
thread_local ReaderSlotHolder t_designReader;

u32 ReaderSlotIndex() {
  ReaderSlotHolder& h = t_designReader;
  if (!h.tried) {
    h.tried = true;
    for (u32 i = 0; i < kReaderSlots; ++i) {
      u32 free = 0;
      if (g_designReaders[i].owned.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) {
        h.index = i;
        break;
      }
    }
  }
  return h.index;
}

// Every reader that might still hold an unpublished asset or table has left its section.
void WaitForReaders() {
  for (ReaderSlot& r : g_designReaders)
    while (r.active.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

struct ManagerState {
  SpinLock lock;  // held for a miss, an insert or a collection pass; hits go without it
  Vector<CarDesignAsset*> assets;
  std::atomic<IndexTable*> table{nullptr};
  Vector<IndexTable*> retired;  // replaced tables, freed by the next collection pass
  std::atomic<bool> collect{false};
  std::atomic<i32> pending{0};
  std::atomic<u32> started{0};
  ~ManagerState();
};

ObjectPool& Pool() {
  static ObjectPool pool("CarDesignAssets", sizeof(CarDesignAsset), 0, 0xFFFF, 16, nullptr);
  return pool;
}

ManagerState& M() {
  Pool();  // made first, so it outlives the state that gives its assets back
  static ManagerState s;
  return s;
}


// The interned name's stored hash: a lookup hashes no text.
u64 NameHash(const SharedString& name) { return name.Hash(); }

CarDesignAsset* FindIn(const IndexTable& t, u64 hash, const SharedString& name) {
  for (u32 i = u32(hash) & t.mask;; i = (i + 1) & t.mask) {
    CarDesignAsset* a = t.entries[i].asset.load(std::memory_order_acquire);
    if (!a) return nullptr;
    if (t.entries[i].hash.load(std::memory_order_relaxed) == hash && a->Name() == name) return a;
  }
}

// Under the lock; the table keeps at least one empty entry per used one.
void InsertInto(IndexTable& t, CarDesignAsset* asset) {
  const u64 hash = NameHash(asset->Name());
  u32 i = u32(hash) & t.mask;
  while (t.entries[i].asset.load(std::memory_order_relaxed)) i = (i + 1) & t.mask;
  t.entries[i].hash.store(hash, std::memory_order_relaxed);
  t.entries[i].asset.store(asset, std::memory_order_release);
  ++t.used;
}

// Under the lock: a new table sized for at least `count` assets holds every asset and is published;
// the old one waits for the next collection pass.
void RebuildIndex(ManagerState& s, u32 count) {
  u32 size = CarDesignAssetManager::kMinBuckets;
  while (size < 2 * (count + 1)) size *= 2;
  auto* t = new IndexTable(size);
  for (CarDesignAsset* a : s.assets) InsertInto(*t, a);
  if (IndexTable* old = s.table.exchange(t, std::memory_order_seq_cst)) s.retired.PushBack(old);
}

}  // namespace

// The load of one asset: the read's handler and then the parse step on a worker.
struct CarDesignAssetLoad final : AsyncReadHandler, WorkerJob {
  // An asset nobody holds, given back to the pool with its completion event.
  static void Free(CarDesignAsset* a) {
    GraphEvent::Release(a->m_done);
    Pool().Delete(a);
  }

  CarDesignAsset* asset = nullptr;
  char* data = nullptr;  // owned; null when the file could not be read
  u64 size = 0;

  static void Start(CarDesignAsset& asset) {
    ManagerState& s = M();
    s.pending.fetch_add(1, std::memory_order_acq_rel);
    s.started.fetch_add(1, std::memory_order_relaxed);
    asset.AddRef();  // the load's own reference
    CarDesignAssetLoad* load = new CarDesignAssetLoad();
    load->asset = &asset;
    if (asset.Name().Empty()) {
      load->Queue();
      return;
    }
    AsyncReadRequest r;
    r.SetPath(asset.Name().View());
    r.handler = load;
    r.requestClass = 4;
    r.flags = kAsyncReadNoFinished;
    AsyncLoader::Request(r);
  }

  void* AllocateBuffer(AsyncReadRequest&, u32 bytes) override {
    data = static_cast<char*>(GlobalHeap::Alloc(bytes + 1));
    return data;
  }
  void OnComplete(AsyncReadRequest& request, u32 code) override {
    if (code == kAsyncReadDone) {
      size = request.size;
    } else {
      GlobalHeap::Free(data);
      data = nullptr;
    }
    Queue();
  }
  // The parse step goes to the workers, or runs here when there are none.
  void Queue() { WorkerPool::Post(0, this); }

  void Run() override {
    CarDesignAsset& a = *asset;
    u32 unclaimed = 0;
    // A synchronous request that could not wait may have parsed the file itself meanwhile.
    if (a.m_parseClaimed.compare_exchange_strong(unclaimed, 1, std::memory_order_acq_rel))
      CarDesignAssetManager::ParseInto(a, data, size);
    GlobalHeap::Free(data);
    a.Release();
    const i32 left = M().pending.fetch_sub(1, std::memory_order_acq_rel) - 1;
    CORE_CHECK(left >= 0);
    delete this;
  }
};

// At exit the designs nobody holds any more go back to the pool (the frame's collection may not have
// run since their last release); one still held stays, and the pool reports it.
ManagerState::~ManagerState() {
  for (CarDesignAsset* a : assets) {
    if (a->CountWord() == kUnreferenced) CarDesignAssetLoad::Free(a);
  }
  delete table.load(std::memory_order_acquire);
  for (IndexTable* t : retired) delete t;
}

// ---- [SECTION] the asset

CarDesignAsset::CarDesignAsset() : m_design(new CarDesign()) {}
CarDesignAsset::~CarDesignAsset() { delete m_design; }

bool CarDesignAsset::IsDone() const { return m_done->IsSignalled(); }

void CarDesignAsset::WaitDone() const {
  if (IsDone()) return;
  // The main thread's wait lets a paused loader read meanwhile.
  LoaderResumeScope resume;
  GraphEvent::Wait(m_done);
}

void CarDesignAsset::AddRef() { m_count.fetch_sub(1, std::memory_order_acq_rel); }

void CarDesignAsset::Release() {
  const u32 before = m_count.fetch_add(kReleaseInProgress + 1, std::memory_order_acq_rel);
  CORE_CHECK((before & 0xFFFF) != kUnreferenced);  // a release without a reference
  if (((before + 1) & 0xFFFF) == kUnreferenced) M().collect.store(true, std::memory_order_release);
  m_count.fetch_sub(kReleaseInProgress, std::memory_order_acq_rel);
}

// ---- [SECTION] the manager

void CarDesignAssetManager::Init() {
  ManagerState& s = M();
  LockGuard<SpinLock> g(s.lock);
  if (s.assets.Capacity() < kInitialCapacity) s.assets.Reserve(kInitialCapacity);
  IndexTable* t = s.table.load(std::memory_order_relaxed);
  if (!t || t->mask + 1 < 2 * kInitialCapacity) RebuildIndex(s, kInitialCapacity);
}

bool CarDesignAsset::TryAddRef() {
  if ((m_count.fetch_sub(1, std::memory_order_acq_rel) & kDying) == 0) return true;
  m_count.fetch_add(1, std::memory_order_acq_rel);
  return false;
}

CarDesignAssetRef CarDesignAssetManager::Acquire(const SharedString& name, bool async) {
  ManagerState& s = M();
  const u64 hash = NameHash(name);
  CarDesignAsset* asset = nullptr;
  if (const u32 slot = ReaderSlotIndex(); slot != kNoReaderSlot) {
    ReaderSlot& r = g_designReaders[slot];
    // Marked before the table is read: a collection pass that unpublishes after this sees the mark.
    r.active.store(1, std::memory_order_seq_cst);
    if (const IndexTable* t = s.table.load(std::memory_order_seq_cst)) asset = FindIn(*t, hash, name);
    if (asset && !asset->TryAddRef()) asset = nullptr;
    r.active.store(0, std::memory_order_release);
  }
  if (!asset) {
    LockGuard<SpinLock> g(s.lock);
    IndexTable* t = s.table.load(std::memory_order_relaxed);
    if (!t) {
      RebuildIndex(s, 0);
      t = s.table.load(std::memory_order_relaxed);
    }
    // No pass runs while the lock is held, so nothing found here is dying.
    asset = FindIn(*t, hash, name);
    if (!asset) {
      asset = Pool().New<CarDesignAsset>();
      asset->m_name = name;
      asset->m_done = GraphEvent::Create(0);
      s.assets.PushBack(asset);
      if (2 * (t->used + 1) > t->mask + 1)
        RebuildIndex(s, s.assets.Size());
      else
        InsertInto(*t, asset);
    }
    // Under the lock, so that a collection pass never takes an asset being handed out.
    asset->AddRef();
  }
  u32 none = 0;
  if (async) {
    // A plain read first: hits of a started load leave the shared line unwritten.
    if (asset->m_loadStarted.load(std::memory_order_acquire) == 0 &&
        asset->m_loadStarted.compare_exchange_strong(none, 1, std::memory_order_acq_rel))
      CarDesignAssetLoad::Start(*asset);
    return CarDesignAssetRef(asset);
  }
  // On the loader's threads or a worker, the queued read or parse may be waiting behind this very
  // thread: the file is read and parsed here instead, unless another thread is parsing it already.
  if (AsyncLoader::IsLoaderThread() || WorkerThreadIndex != kNoWorkerThreadIndex) {
    asset->m_loadStarted.compare_exchange_strong(none, 1, std::memory_order_acq_rel);
    u32 unclaimed = 0;
    if (asset->m_parseClaimed.compare_exchange_strong(unclaimed, 1, std::memory_order_acq_rel)) {
      u8* data = nullptr;
      u64 size = 0;
      const bool read = !name.Empty() && FileSystem::ReadWholeFile(name.View(), &data, &size);
      ParseInto(*asset, read ? reinterpret_cast<const char*>(data) : nullptr, size);
      GlobalHeap::Free(data);
    }
  } else if (asset->m_loadStarted.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
    CarDesignAssetLoad::Start(*asset);
  }
  asset->WaitDone();
  return CarDesignAssetRef(asset);
}

void CarDesignAssetManager::ParseInto(CarDesignAsset& asset, const char* data, u64 size) {
  const char* name = asset.m_name.c_str();
  if (!data) {
    CORE_LOG(LOG_ERROR, "CarDesignAssetManager. Failed to open file '%s'.", name);
  } else {
    XmlDocument doc;
    if (!doc.LoadBuffer(data, size)) {
      CORE_LOG(LOG_ERROR, "CarDesignAssetManager. Failed to read xml '%s'.", name);
    } else {
      asset.m_design->Clear();
      if (CarDesign::ReadFromXml(*asset.m_design, doc.Child("CarDesign"), name))
        asset.m_loaded = true;
      else
        CORE_LOG(LOG_ERROR, "CarDesign. Failed to parse car design '%s'.", name);
    }
  }
  // The design is final: every waiter goes on.
  GraphEvent::DispatchSubsequents(asset.m_done);
}

bool CarDesignAssetManager::Collect() {
  ManagerState& s = M();
  bool flagged = true;
  if (!s.collect.compare_exchange_strong(flagged, false, std::memory_order_acq_rel)) return false;
  LockGuard<SpinLock> g(s.lock);
  bool stayed = false;
  Vector<CarDesignAsset*> dying;
  for (u32 i = 0; i < s.assets.Size();) {
    CarDesignAsset* a = s.assets[i];
    // Only an asset that nobody holds and nobody is releasing; a hit after this backs off.
    u32 unreferenced = kUnreferenced;
    if (!a->m_count.compare_exchange_strong(unreferenced, kUnreferenced | kDying, std::memory_order_acq_rel)) {
      stayed = true;
      ++i;
      continue;
    }
    s.assets[i] = s.assets[s.assets.Size() - 1];
    s.assets.PopBack();
    dying.PushBack(a);
  }
  if (!dying.Empty()) RebuildIndex(s, s.assets.Size() > kInitialCapacity ? s.assets.Size() : kInitialCapacity);
  if (!dying.Empty() || !s.retired.Empty()) {
    WaitForReaders();
    for (CarDesignAsset* a : dying) {
      GraphEvent::Release(a->m_done);
      Pool().Delete(a);
    }
    for (IndexTable* t : s.retired) delete t;
    s.retired.Clear();
  }
  if (stayed) s.collect.store(true, std::memory_order_release);
  return true;
}

u32 CarDesignAssetManager::AssetCount() {
  LockGuard<SpinLock> g(M().lock);
  return M().assets.Size();
}
u32 CarDesignAssetManager::PendingLoads() { return u32(M().pending.load(std::memory_order_acquire)); }
u32 CarDesignAssetManager::LoadsStarted() { return M().started.load(std::memory_order_acquire); }
