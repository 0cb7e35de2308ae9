/*
 * Sinks are attached to metric ids here, and published reports reach the sinks of their id. Ids
 * map onto pages of channels that are allocated on first use and then stay put, which lets Publish
 * read them without a lock. Attach and Detach change slots atomically, while the separate sink
 * list is plain data.
 */
#include "Core/Metrics/MetricsDispatcher.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

u32 MetricValueWidth(u8 valueType) {
  switch (valueType) {
    case 0:
    case 1:
    case 2: return 4;
    case 3:
    case 4: return 16;
    case 5: return 32;
    default: return 0;
  }
}

MetricsDispatcher& MetricsDispatcher::Get() {
  static MetricsDispatcher* hub = new MetricsDispatcher();
  return *hub;
}

bool MetricsDispatcher::AddSink(IMetricSink* sink) {
  CORE_CHECK(sink != nullptr);
  for (u32 i = 0; i < m_sinkCount; ++i) CORE_CHECK(m_sinks[i] != sink);
  if (m_sinkCount == kMaxSinks) return false;
  m_sinks[m_sinkCount++] = sink;
  return true;
}

// The last list entry fills the gap, so list order is not kept: removing the first of three moves
// the third to index 0. The slots are scanned even when the sink is not in the list.
void MetricsDispatcher::RemoveSink(IMetricSink* sink) {
  for (u32 i = 0; i < m_sinkCount; ++i) {
    if (m_sinks[i] == sink) {
      m_sinks[i] = m_sinks[--m_sinkCount];
      m_sinks[m_sinkCount] = nullptr;
      break;
    }
  }
  for (u32 p = 0; p < kMaxPages; ++p) {
    Channel* page = m_pages[p].load(std::memory_order_acquire);
    if (!page) continue;
    for (u32 c = 0; c < kChannelsPerPage; ++c) {
      for (auto& slot : page[c].slots) {
        IMetricSink* expected = sink;
        slot.compare_exchange_strong(expected, nullptr);
      }
    }
  }
}

// Id 1000 gives page 3, channel 232.
MetricsDispatcher::Channel* MetricsDispatcher::GetChannel(i32 metricId) {
  if (metricId < 0 || metricId > kMaxMetricId) return nullptr;
  const u32 p = static_cast<u32>(metricId) / kChannelsPerPage;
  Channel* page = m_pages[p].load(std::memory_order_acquire);
  if (!page) {
    void* mem = GlobalHeap::Alloc(sizeof(Channel) * kChannelsPerPage, alignof(Channel));
    Channel* fresh = static_cast<Channel*>(mem);
    for (u32 c = 0; c < kChannelsPerPage; ++c) new (&fresh[c]) Channel();
    Channel* expected = nullptr;
    // Publishes the page only after its channels are constructed. If another thread stored one
    // first, `expected` now holds that page and ours is freed.
    if (m_pages[p].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      page = fresh;
    } else {
      GlobalHeap::Free(mem);
      page = expected;
    }
  }
  return &page[static_cast<u32>(metricId) % kChannelsPerPage];
}

bool MetricsDispatcher::Attach(i32 metricId, IMetricSink* sink) {
  CORE_CHECK(sink != nullptr);
  Channel* channel = GetChannel(metricId);
  if (!channel) return false;
  for (auto& slot : channel->slots) CORE_CHECK(slot.load(std::memory_order_relaxed) != sink);
  for (auto& slot : channel->slots) {
    IMetricSink* expected = nullptr;
    if (slot.compare_exchange_strong(expected, sink, std::memory_order_release)) return true;
  }
  return false;
}

void MetricsDispatcher::Detach(i32 metricId, IMetricSink* sink) {
  Channel* channel = GetChannel(metricId);
  if (!channel) return;
  for (auto& slot : channel->slots) {
    IMetricSink* expected = sink;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

// Looks the page up directly rather than through GetChannel, so publishing never allocates.
// Detached slots leave gaps, so all seven are checked, and each sink gets the same starting
// cursor.
void MetricsDispatcher::Publish(const MetricReport& report, const void* cursor) {
  if (report.metricId < 0 || report.metricId > kMaxMetricId) return;
  Channel* page = m_pages[static_cast<u32>(report.metricId) / kChannelsPerPage].load(std::memory_order_acquire);
  if (!page) return;  // nobody ever attached to this channel
  Channel& channel = page[static_cast<u32>(report.metricId) % kChannelsPerPage];
  for (auto& slot : channel.slots) {
    if (IMetricSink* sink = slot.load(std::memory_order_acquire))
      sink->OnMetricReport(report, static_cast<const u8*>(cursor));
  }
}
