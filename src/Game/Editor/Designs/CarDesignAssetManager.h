// Car designs as shared assets: a design file's name (its path in the virtual file system) becomes one
// reference-counted `CarDesignAsset` holding the parsed `CarDesign`. The first `Acquire` of a name makes
// the asset and starts its load; later ones share it. A synchronous request waits until the design has
// been read and parsed; an asynchronous one only starts the load. Files are read by the asynchronous
// loader and parsed on the worker job queue (at once when the program has no workers); a failed load
// ends like a good one, with `Loaded()` false, and is not retried until the asset has been collected.
// `Collect` removes the assets nobody references.
//
// Reference count word: the low 16 bits hold 0xFFFF minus the references, bits 16-30 count releases
// in progress and bit 31 marks an asset a collection pass is freeing; `Collect` removes only an
// asset whose word is exactly 0xFFFF.
//
// Threads: any. The table changes under the manager's lock; a hit reads the published index without
// it (a collection pass frees what it unpublished only after every reader in flight has left), and
// load states change by atomic operations. A synchronous request made on the loader's threads or on a worker, where waiting
// for the queued read or parse could wait on itself, reads and parses the file on the calling thread.
#pragma once
#include <atomic>

#include "Core/Types/SharedString.h"

struct CarDesign;  // the design stand-in of the server-object records (SODesignStandIns.h)
struct GraphEvent;

class CarDesignAsset {
 public:
  // The design; empty until loaded, and for good when the load failed.
  const CarDesign& Design() const { return *m_design; }
  const SharedString& Name() const { return m_name; }
  // True once the design was parsed successfully; read after `IsDone`.
  bool Loaded() const { return m_loaded; }
  // True once the load has ended, well or not.
  bool IsDone() const;
  // Blocks until the load has ended (without starting one).
  void WaitDone() const;

  void AddRef();
  // A reference unless a collection pass is freeing the asset (then nothing changes).
  bool TryAddRef();
  // The last release marks the manager for collection. Releasing an unreferenced asset traps.
  void Release();
  u32 CountWord() const { return m_count.load(std::memory_order_acquire); }

 private:
  friend class CarDesignAssetManager;
  friend class ObjectPool;
  friend struct CarDesignAssetLoad;
  CarDesignAsset();
  ~CarDesignAsset();

  std::atomic<u32> m_count{0xFFFF};
  // Made with the asset. Held apart because the stand-in's header clashes with the entity layer's
  // names and this header is included beside them.
  CarDesign* m_design;
  SharedString m_name;
  bool m_loaded = false;
  // 0 none, 1 started; set once, by whoever starts the load.
  std::atomic<u32> m_loadStarted{0};
  // Set once, by whoever parses: the queued parse step, or a synchronous request on a loader or
  // worker thread that could not wait for it.
  std::atomic<u32> m_parseClaimed{0};
  GraphEvent* m_done = nullptr;  // signalled when the load has ended
};

// One reference to an asset, released when the handle goes.
class CarDesignAssetRef {
 public:
  CarDesignAssetRef() = default;
  explicit CarDesignAssetRef(CarDesignAsset* asset) : m_asset(asset) {}  // takes over one reference
  CarDesignAssetRef(const CarDesignAssetRef& o) : m_asset(o.m_asset) {
    if (m_asset) m_asset->AddRef();
  }
  CarDesignAssetRef(CarDesignAssetRef&& o) noexcept : m_asset(o.m_asset) { o.m_asset = nullptr; }
  CarDesignAssetRef& operator=(CarDesignAssetRef o) noexcept {
    CarDesignAsset* old = m_asset;
    m_asset = o.m_asset;
    o.m_asset = old;
    return *this;
  }
  ~CarDesignAssetRef() {
    if (m_asset) m_asset->Release();
  }
  CarDesignAsset* Get() const { return m_asset; }
  CarDesignAsset* operator->() const { return m_asset; }
  explicit operator bool() const { return m_asset != nullptr; }

 private:
  CarDesignAsset* m_asset = nullptr;
};

class CarDesignAssetManager {
 public:
  static constexpr u32 kInitialCapacity = 1024;
  static constexpr u32 kMinBuckets = 32;

  // Start-up: room for kInitialCapacity assets.
  static void Init();
  // The asset of the name, with one reference for the caller.
  static CarDesignAssetRef Acquire(const SharedString& name, bool async);
  // Removes the unreferenced assets; false (nothing removed) when no last release happened since the
  // previous pass. An asset that stays keeps the flag set for the next pass.
  static bool Collect();

  // Assets in the table and loads in flight (tests and reports).
  static u32 AssetCount();
  static u32 PendingLoads();
  // Loads started since the process began (tests: one per asset, never one per request).
  static u32 LoadsStarted();

  // Parse step: the file's bytes (null: it could not be read) into the asset's design.
  static void ParseInto(CarDesignAsset& asset, const char* data, u64 size);
};
