// The car design assets beside their peers, in the same run:
// - a hit of `CarDesignAssetManager::Acquire` from 4 threads (a reference taken and given back)
//   against a std::shared_mutex-guarded std::unordered_map lookup with an atomic count;
// - 500 design files loaded through the loader and parsed on 4 workers against the same 500 texts
//   parsed one after the other on one thread (the goal: the loads in under 0.4 of the serial time).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/FilePath.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace {

// The load, read and serial parse runs all use this count, so their times can be compared
// directly.
constexpr int kFiles = 500;

// A design of a few dozen parts, about what a player's car holds.
std::string DesignText(int i) {
  std::string s = "<CarDesign name='car" + std::to_string(i) + "' slot='1'>";
  for (int p = 0; p < 40; ++p)
    s += "<Part id='part" + std::to_string(p) + "' x='" + std::to_string(p * 3) + "' y='1' z='-2' paint='ff2040'/>";
  return s + "</CarDesign>";
}

// Writes the design files into a fresh temporary directory and removes it on destruction. The
// files sit under designs/, so once the directory is mounted their names read designs/car0.xml and
// so on.
struct Folder {
  std::string path;
  Folder() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/designs-bench-XXXXXX";
    path = mkdtemp(tmpl);
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = path + "/designs/car" + std::to_string(i) + ".xml";
      FilePath::CreateParentDirectories(StringView(file.c_str()));
      FILE* f = std::fopen(file.c_str(), "wb");
      const std::string text = DesignText(i);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~Folder() { OS::DeletePath(StringView(path.c_str())); }
};

// The files are written on the first call and stay until the process exits, so all benchmarks
// share one set.
Folder& Files() {
  static Folder f;
  return f;
}

void Start() {
  // A local static is initialised once even when four benchmark threads arrive together, and the
  // others wait until it is done. The files are written as part of the mount call, before the
  // loader and the workers start.
  static const bool started = [] {
    CoreStartup();
    FileSystem::Mount(StringView(Files().path.c_str()));
    CarDesignAssetManager::Init();
    AsyncLoader::Start();
    FileSystem::ResumeWatchers();
    WorkerPool::Start("DesignBenchWorker", 4);
    return true;
  }();
  (void)started;
}

void BM_AcquireHit(benchmark::State& state) {
  Start();
  static CarDesignAssetRef held;
  // Thread 0 holds a reference for the whole run, so the asset stays in use between the
  // short-lived references of the loop. The other threads cannot start timing before thread 0
  // reaches the loop.
  if (state.thread_index() == 0) held = CarDesignAssetManager::Acquire(SharedString("designs/car0.xml"), false);
  const SharedString name("designs/car0.xml");
  for (auto _ : state) {
    // The reference is given back at the end of the loop body, so each iteration times both
    // halves.
    CarDesignAssetRef a = CarDesignAssetManager::Acquire(name, true);
    benchmark::DoNotOptimize(a.Get());
  }
  // The threads leave the timed loop together, so the held reference is dropped only after the
  // last measured hit.
  if (state.thread_index() == 0) held = CarDesignAssetRef();
}
// Wall time is used because contention between the four threads can show up as waiting, which CPU
// time would miss.
BENCHMARK(BM_AcquireHit)->Threads(4)->UseRealTime();

// The map owns each entry through a pointer and nothing erases one, so an entry can still be used
// after the lock is released.
struct PeerEntry {
  std::atomic<u32> refs{0};
  CarDesign design;
};
std::shared_mutex g_peerLock;
std::unordered_map<std::string, std::unique_ptr<PeerEntry>> g_peer;

void BM_SharedMutexMapHit(benchmark::State& state) {
  if (state.thread_index() == 0) {
    // The library may call this function several times. For a key that is already there, emplace
    // leaves the map as it is.
    std::unique_lock<std::shared_mutex> g(g_peerLock);
    g_peer.emplace("designs/car0.xml", std::make_unique<PeerEntry>());
  }
  const std::string name("designs/car0.xml");
  for (auto _ : state) {
    PeerEntry* e = nullptr;
    {
      // The shared lock covers only the lookup, and the count is changed outside it.
      std::shared_lock<std::shared_mutex> g(g_peerLock);
      auto it = g_peer.find(name);
      if (it != g_peer.end()) e = it->second.get();
    }
    if (e) {
      e->refs.fetch_add(1, std::memory_order_acq_rel);
      benchmark::DoNotOptimize(e);
      e->refs.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
}
BENCHMARK(BM_SharedMutexMapHit)->Threads(4)->UseRealTime();

// Requests all designs before waiting for the first, so reading and parsing can overlap across
// files. The measured time ends when the last one is done.
void BM_Load500Designs(benchmark::State& state) {
  Start();
  std::vector<SharedString> names;
  for (int i = 0; i < kFiles; ++i) names.emplace_back(("designs/car" + std::to_string(i) + ".xml").c_str());
  std::vector<CarDesignAssetRef> refs;
  // Room is reserved up front, so the timed part never regrows the vector.
  refs.reserve(kFiles);
  for (auto _ : state) {
    for (const SharedString& n : names) refs.push_back(CarDesignAssetManager::Acquire(n, true));
    for (CarDesignAssetRef& r : refs) r->WaitDone();
    // The untimed part makes the next iteration load again. The references go first, then pending
    // loads drain, and only then does Collect run; an asset that survived would turn a load into a
    // mere hit.
    state.PauseTiming();
    refs.clear();
    while (CarDesignAssetManager::PendingLoads() != 0) {
    }
    CarDesignAssetManager::Collect();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Load500Designs)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the loader's one reading thread faces: the 500 files read one after the other.
void BM_Read500FilesSerially(benchmark::State& state) {
  Start();
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back("designs/car" + std::to_string(i) + ".xml");
  for (auto _ : state) {
    for (const std::string& n : names) {
      u8* data = nullptr;
      u64 size = 0;
      FileSystem::ReadWholeFile(StringView(n.c_str()), &data, &size);
      benchmark::DoNotOptimize(data);
      // ReadWholeFile hands over a buffer that the caller must free, and the free is part of the
      // measured time.
      GlobalHeap::Free(data);
    }
  }
}
BENCHMARK(BM_Read500FilesSerially)->UseRealTime()->Unit(benchmark::kMillisecond);

// The texts are built before the loop and parsed from memory, so no file access is included.
void BM_Parse500DesignsSerially(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < kFiles; ++i) texts.push_back(DesignText(i));
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // Document and design are new for each text, so building and destroying them counts as part
      // of the parse.
      XmlDocument doc;
      doc.LoadBuffer(t.data(), t.size());
      CarDesign design;
      benchmark::DoNotOptimize(CarDesign::ReadFromXml(design, doc.Child("CarDesign"), "bench"));
    }
  }
}
BENCHMARK(BM_Parse500DesignsSerially)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
