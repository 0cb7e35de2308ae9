/*
 * Finds or makes metric series by family name and label text, counts observations in them, and
 * frees everything when the registry stops. A lookup goes from the name's hash to a family and
 * then through that family's list by label text, under a recursive lock because these calls nest.
 * The pointer it returns is then observed without that lock. Series and histograms come from pools
 * under g_poolLock, which is the inner lock whenever both are held. Stop ends the life of every
 * pointer handed out.
 */
#include "Net/MetricsRegistry.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/Hash.h"
#include "Core/Memory/ObjectPool.h"

// Registered with the telemetry settings; the histogram is kept whatever its value.
static CVar cv_useAutoHisto("Metrics.UseAutoHisto", CVAR_INT, "1");

static constexpr u64 kPoolBlock = 128 * 1024;
static constexpr u32 kFamilyReserve = 128;
static constexpr u32 kBucketCount = 256;

static ObjectPool& FamilyPool() {
  static ObjectPool pool("Telemetry/MetricsFamilyPool", sizeof(MetricsFamily), kPoolBlock, 0xFFFF, 16);
  return pool;
}
static ObjectPool& InstancePool() {
  static ObjectPool pool("Telemetry/MetricsInstancePool", sizeof(MetricsInstance), kPoolBlock, 0xFFFF, 16);
  return pool;
}
static ObjectPool& HistoPool() {
  static ObjectPool pool("Telemetry/MetricsAutoHistoPool", sizeof(MetricsAutoHisto), kPoolBlock, 0xFFFF, 16);
  return pool;
}
// The pools are shared by every thread that makes a series or observes one for the first time.
static std::mutex g_poolLock;

// Takes the logarithm, shifts it so that 1e-9 lands at 0 and scales by 20 bins a decade: 2 gives
// (0.301 + 9) * 20 = 186.02, so bin 186, while exactly 1 computes to 180 and counts in 179.
// Overflow begins near 10^16.6.
i32 MetricsHistoBin(f64 value) {
  const f32 x = static_cast<f32>(value);
  // Written as a negated comparison so that NaN also takes the underflow path, together with zero,
  // negatives and 1e-9 itself.
  if (!(x > 1e-9f)) return -1;
  const f32 l = log10f(x);
  i32 bin = static_cast<i32>((l + 9.0f) * static_cast<f32>(MetricsAutoHisto::kBinsPerDecade));
  if (l == floorf(l)) bin -= 1;  // an exact power of ten belongs to the bin that ends at it
  return bin;
}

void MetricsInstance::Observe(f64 x) {
  f64 old = sum.load(std::memory_order_relaxed);
  // A failed exchange reloads old with the current sum, so each retry adds x to the latest value
  // and no concurrent addition is lost.
  while (!sum.compare_exchange_weak(old, old + x, std::memory_order_relaxed)) {
  }
  // There is no break after the first match because the buckets are cumulative: with bounds 128,
  // 256, 512, 1024 and 2048, a value of 300 adds to the last three.
  for (u32 i = 0; i < kBuckets; ++i)
    if (x <= bounds[i]) bucketCounts[i].fetch_add(1, std::memory_order_relaxed);
  count.fetch_add(1, std::memory_order_relaxed);
  MetricsAutoHisto* h = autoHisto.load(std::memory_order_acquire);
  if (!h) {
    void* block;
    {
      std::lock_guard<std::mutex> guard(g_poolLock);
      block = HistoPool().Allocate();
    }
    // No constructor runs on this block, so it must be zeroed before the exchange below publishes
    // it to other threads.
    memset(block, 0, sizeof(MetricsAutoHisto));
    MetricsAutoHisto* fresh = static_cast<MetricsAutoHisto*>(block);
    MetricsAutoHisto* expected = nullptr;
    if (autoHisto.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      h = fresh;
    } else {
      // Another thread's block won; this one goes back.
      std::lock_guard<std::mutex> guard(g_poolLock);
      HistoPool().Free(block);
      h = expected;
    }
  }
  const i32 bin = MetricsHistoBin(x);
  if (bin < 0) {
    h->underflow.fetch_add(1, std::memory_order_relaxed);
  } else if (bin >= static_cast<i32>(MetricsAutoHisto::kBins)) {
    h->overflow.fetch_add(1, std::memory_order_relaxed);
  } else {
    h->bins[bin].fetch_add(1, std::memory_order_relaxed);
    h->groupMask |= u64(1) << (bin / 32);
  }
}

MetricsRegistry& MetricsRegistry::Get() {
  static MetricsRegistry registry;
  return registry;
}

MetricsInstance* MetricsRegistry::NewSeries(StringView labels) {
  void* slot;
  {
    std::lock_guard<std::mutex> guard(g_poolLock);
    slot = InstancePool().Allocate();
  }
  auto* s = new (slot) MetricsInstance();
  const u32 n = labels.len < MetricsInstance::kLabelsMax ? labels.len : MetricsInstance::kLabelsMax;
  if (n) memcpy(s->labels, labels.ptr, n);
  s->labelsLength = n;
  return s;
}

static void FreeSeries(MetricsInstance* s) {
  std::lock_guard<std::mutex> guard(g_poolLock);
  if (MetricsAutoHisto* h = s->autoHisto.load()) HistoPool().Free(h);
  s->~MetricsInstance();
  InstancePool().Free(s);
}

MetricsInstance* MetricsFamily::GetSeries(StringView labels) {
  std::lock_guard<std::recursive_mutex> guard(registry->m_lock);
  // Labels are cut to 256 bytes for comparing as well as storing, so two texts that agree in their
  // first 256 bytes share one series.
  const u32 n = labels.len < MetricsInstance::kLabelsMax ? labels.len : MetricsInstance::kLabelsMax;
  for (MetricsInstance* s : series)
    if (s->labelsLength == n && (n == 0 || memcmp(s->labels, labels.ptr, n) == 0)) return s;
  // Both pointers are still null while Start makes the registry's own two series, so those skip
  // this step and Start counts them itself.
  if (registry->m_registeredSeries) {
    registry->m_registeredSeries->count.fetch_add(1);
    registry->m_labelSizeSeries->Observe(static_cast<f64>(n));
  }
  MetricsInstance* s = registry->NewSeries(StringView(labels.ptr, n));
  series.PushBack(s);
  return s;
}

MetricsFamily* MetricsRegistry::FindFamily(StringView name) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_buckets.Empty()) return nullptr;
  const u32 b = Fnv1a32(name) & (kBucketCount - 1);
  // Links are indices plus one: 0 ends the chain, and i - 1 addresses both m_families and m_chain.
  for (u32 i = m_buckets[b]; i != 0; i = m_chain[i - 1]) {
    MetricsFamily* f = m_families[i - 1];
    if (f->name.View() == name) return f;
  }
  return nullptr;
}

MetricsFamily* MetricsRegistry::GetFamily(StringView name, i32 type) {
  CORE_CHECK(m_started);
  if (MetricsFamily* f = FindFamily(name)) return f;
  void* slot = FamilyPool().Allocate();
  auto* f = new (slot) MetricsFamily();
  f->registry = this;
  f->name.Assign(name);
  f->type = type;
  const u32 b = Fnv1a32(name) & (kBucketCount - 1);
  m_families.PushBack(f);
  // Pushed in step with m_families so that both share an index. The new family becomes the head of
  // its bucket and the old head its next link.
  m_chain.PushBack(m_buckets[b]);
  m_buckets[b] = m_families.Size();
  return f;
}

MetricsInstance* MetricsRegistry::GetSeries(i32 type, StringView name, StringView labels) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CORE_CHECK(m_started);
  return GetFamily(name, type)->GetSeries(labels);
}

MetricsInstance* MetricsRegistry::GetHistogram(StringView name, StringView labels, f64 base) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  MetricsInstance* s = GetSeries(kMetricsHistogram, name, labels);
  for (u32 i = 0; i < MetricsInstance::kBuckets; ++i) s->bounds[i] = base * static_cast<f64>(2u << i);
  return s;
}

void MetricsRegistry::Start() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_started) return;
  m_families.Reserve(kFamilyReserve);
  m_chain.Reserve(kFamilyReserve);
  m_buckets.Resize(kBucketCount, 0u);
  // Set before the two series below are made, since GetSeries traps while this is false.
  m_started = true;
  // The registry's own two series count themselves once both exist.
  MetricsInstance* registered = GetSeries(kMetricsCounter, "telemetry_metrics_registered", StringView());
  MetricsInstance* labelSize = GetHistogram("telemetry_metrics_labels_size_bytes", StringView(), 64.0);
  m_registeredSeries = registered;
  m_labelSizeSeries = labelSize;
  m_registeredSeries->count.fetch_add(2);
  m_labelSizeSeries->Observe(static_cast<f64>(m_registeredSeries->labelsLength));
  m_labelSizeSeries->Observe(static_cast<f64>(m_labelSizeSeries->labelsLength));
}

void MetricsRegistry::DestroyCallbacks() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (MetricsFamily* f : m_families) f->collectCallback = InplaceFunction<void(MetricsFamily&)>();
}

// Observe does not take the registry's lock, so observing threads must be finished before this
// frees the series. A second call does nothing, and Start may build the registry again afterwards.
void MetricsRegistry::Stop() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_started) return;
  for (MetricsFamily* f : m_families) {
    for (MetricsInstance* s : f->series) FreeSeries(s);
    f->series.Free();
    f->~MetricsFamily();
    FamilyPool().Free(f);
  }
  m_families.Free();
  m_buckets.Free();
  m_chain.Free();
  m_registeredSeries = nullptr;
  m_labelSizeSeries = nullptr;
  m_started = false;
}
