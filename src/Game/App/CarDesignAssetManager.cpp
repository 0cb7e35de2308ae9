#include "Game/App/CarDesignAssetManager.h"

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

constexpr u32 kNoIndex = 0xFFFFFFFFu;
constexpr u32 kUnreferenced = 0xFFFF;
constexpr u32 kReleaseInProgress = 0x10000;

struct ManagerState {
  SpinLock lock;  // held only for a lookup, an insert or a collection pass
  Vector<CarDesignAsset*> assets;
  Vector<u32> buckets;  // power of two, at least kMinBuckets
  Vector<u32> next;     // per asset: the next asset of its bucket
  std::atomic<bool> collect{false};
  std::atomic<i32> pending{0};
  std::atomic<u32> started{0};
};

ManagerState& M() {
  static ManagerState s;
  return s;
}

ObjectPool& Pool() {
  static ObjectPool pool("CarDesignAssets", sizeof(CarDesignAsset), 0, 0xFFFF, 16, nullptr);
  return pool;
}

// The interned name's stored hash: a lookup hashes no text.
u64 NameHash(const SharedString& name) { return name.Hash(); }

// Under the lock: every asset linked into a bucket array sized for at least `count` assets.
void RebuildIndex(ManagerState& s, u32 count) {
  u32 size = CarDesignAssetManager::kMinBuckets;
  while (size <= count) size *= 2;
  s.buckets.Clear();
  s.buckets.Resize(size, kNoIndex);
  s.next.Clear();
  s.next.Resize(s.assets.Size(), kNoIndex);
  for (u32 i = 0; i < s.assets.Size(); ++i) {
    const u32 b = u32(NameHash(s.assets[i]->Name()) & (size - 1));
    s.next[i] = s.buckets[b];
    s.buckets[b] = i;
  }
}

}  // namespace

// The load of one asset: the read's handler and then the parse step on a worker.
struct CarDesignAssetLoad final : AsyncReadHandler, WorkerJob {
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
  if (s.buckets.Empty()) RebuildIndex(s, 0);
}

CarDesignAssetRef CarDesignAssetManager::Acquire(const SharedString& name, bool async) {
  ManagerState& s = M();
  CarDesignAsset* asset = nullptr;
  {
    LockGuard<SpinLock> g(s.lock);
    if (s.buckets.Empty()) RebuildIndex(s, 0);
    const u64 hash = NameHash(name);
    for (u32 i = s.buckets[u32(hash & (s.buckets.Size() - 1))]; i != kNoIndex; i = s.next[i])
      if (s.assets[i]->Name() == name) {
        asset = s.assets[i];
        break;
      }
    if (!asset) {
      if (s.assets.Size() >= s.buckets.Size()) RebuildIndex(s, s.assets.Size() + 1);
      asset = Pool().New<CarDesignAsset>();
      asset->m_name = name;
      asset->m_done = GraphEvent::Create(0);
      s.assets.PushBack(asset);
      s.next.PushBack(kNoIndex);
      const u32 b = u32(hash & (s.buckets.Size() - 1));
      s.next[s.assets.Size() - 1] = s.buckets[b];
      s.buckets[b] = s.assets.Size() - 1;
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
  bool removed = false;
  for (u32 i = 0; i < s.assets.Size();) {
    CarDesignAsset* a = s.assets[i];
    if (a->CountWord() != kUnreferenced) {
      stayed = true;
      ++i;
      continue;
    }
    s.assets[i] = s.assets[s.assets.Size() - 1];
    s.assets.PopBack();
    GraphEvent::Release(a->m_done);
    Pool().Delete(a);
    removed = true;
  }
  if (removed) RebuildIndex(s, s.assets.Size());
  if (stayed) s.collect.store(true, std::memory_order_release);
  return true;
}

u32 CarDesignAssetManager::AssetCount() {
  LockGuard<SpinLock> g(M().lock);
  return M().assets.Size();
}
u32 CarDesignAssetManager::PendingLoads() { return u32(M().pending.load(std::memory_order_acquire)); }
u32 CarDesignAssetManager::LoadsStarted() { return M().started.load(std::memory_order_acquire); }
