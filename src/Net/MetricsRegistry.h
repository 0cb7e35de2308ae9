// The process-wide store of labelled metric families: a family has a name and a type and holds one
// series per distinct label text; a series counts observations, sums them, counts them in five
// cumulative buckets and keeps a log-scale histogram (20 bins a decade from 1e-9, 512 bins).
//
// Life: `MetricsRegistry::Start` at the end of the logging start-up, `MetricsRegistry::Stop` when the
// logs close; getting a series in between only (before Start it traps). Families and series are never
// removed while the registry runs, so callers keep the pointers they get.
// Threads: families and series are found and made under the registry's lock from any thread;
// `MetricsInstance::Observe` takes no lock (atomic updates, so concurrent observations are all counted).
#pragma once
#include <atomic>
#include <mutex>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Function.h"

enum MetricsFamilyType : i32 {
  kMetricsCounter = 1,
  kMetricsGauge = 2,
  kMetricsHistogram = 3,
};

struct MetricsAutoHisto {
  static constexpr u32 kBins = 512;
  static constexpr u32 kBinsPerDecade = 20;
  std::atomic<u32> bins[kBins];
  std::atomic<u32> underflow;
  std::atomic<u32> overflow;
  u64 groupMask;  // bit g: a bin of g*32 .. g*32+31 has counted (a hint, not atomic)
};

// The bin of a value (below 0: underflow, 512 and above: overflow).
i32 MetricsHistoBin(f64 value);

struct MetricsInstance {
  static constexpr u32 kLabelsMax = 256;
  static constexpr u32 kBuckets = 5;
  char labels[kLabelsMax];
  u32 labelsLength = 0;
  std::atomic<u64> count{0};
  std::atomic<f64> sum{0};
  f64 bounds[kBuckets] = {};
  std::atomic<u32> bucketCounts[kBuckets] = {};
  std::atomic<MetricsAutoHisto*> autoHisto{nullptr};

  StringView Labels() const { return StringView(labels, labelsLength); }
  void Observe(f64 value);
};

class MetricsRegistry;

struct MetricsFamily {
  MetricsRegistry* registry = nullptr;
  String name;
  i32 type = 0;
  InplaceFunction<void(MetricsFamily&)> collectCallback;
  Vector<MetricsInstance*> series;

  // Under the registry's lock: the series of that label text, made when missing.
  MetricsInstance* GetSeries(StringView labels);
};

class MetricsRegistry {
 public:
  static MetricsRegistry& Get();

  void Start();
  void Stop();
  bool IsStarted() const { return m_started; }

  // The caller holds the lock. Found by exact name (the type is not compared), else made.
  MetricsFamily* GetFamily(StringView name, i32 type);
  MetricsInstance* GetSeries(i32 type, StringView name, StringView labels);
  MetricsInstance* GetCounter(StringView name, StringView labels) { return GetSeries(kMetricsCounter, name, labels); }
  // Bounds base*2 … base*32, set on every call.
  MetricsInstance* GetHistogram(StringView name, StringView labels, f64 base);

  // Destroys every family's callback (the platform shutdown does this before Stop).
  void DestroyCallbacks();
  // The family of that name or null (readers of the values).
  MetricsFamily* FindFamily(StringView name);
  u32 FamilyCount() const { return m_families.Size(); }

  std::recursive_mutex& Lock() { return m_lock; }

 private:
  friend struct MetricsFamily;
  MetricsInstance* NewSeries(StringView labels);

  std::recursive_mutex m_lock;
  Vector<MetricsFamily*> m_families;
  Vector<u32> m_buckets;  // hash of the name -> first family index + 1 (0: empty)
  Vector<u32> m_chain;    // per family: next index + 1 in the same bucket
  MetricsInstance* m_registeredSeries = nullptr;
  MetricsInstance* m_labelSizeSeries = nullptr;
  bool m_started = false;
};
