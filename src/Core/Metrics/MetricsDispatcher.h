// The metric reporting hub: metric channels indexed by metric id, each with seven sink slots, and the
// list of sinks.
//
// A report names a channel and lists value descriptors; the cursor points at the packed values (types
// 0-2 take 4 bytes, 3 and 4 take 16, 5 takes 32). Publish hands the report to every sink in the channel's
// slots. Threads: Publish may run on any thread (slots are read atomically and channels never move);
// the sink list and the slots change on the main thread only.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

enum MetricKind : u8 { kMetricCounter = 1, kMetricGauge = 2, kMetricTiming = 3 };

struct MetricValueDesc {
  u8 valueType = 0;  // 0..5
  u8 kind = 0;       // MetricKind
  i32 nameIndex = 0;
  const char* tag = nullptr;  // extra tag text or null
  u64 reserved[2] = {};
};
static_assert(sizeof(MetricValueDesc) == 32, "value descriptors are 32 bytes");

struct MetricReport {
  i32 metricId = -1;
  const MetricValueDesc* values = nullptr;
  u32 valueCount = 0;
};

// Bytes of one packed value of the type (0 for an unknown type).
u32 MetricValueWidth(u8 valueType);

class IMetricSink {
 public:
  virtual void OnMetricReport(const MetricReport& report, const u8* cursor) = 0;
  virtual ~IMetricSink() = default;
};

class MetricsDispatcher {
 public:
  static constexpr u32 kSlotsPerChannel = 7;
  static constexpr u32 kChannelsPerPage = 256;
  static constexpr u32 kMaxPages = 256;
  static constexpr i32 kMaxMetricId = static_cast<i32>(kChannelsPerPage * kMaxPages) - 1;
  static constexpr u32 kMaxSinks = 32;

  struct Channel {
    std::atomic<IMetricSink*> slots[kSlotsPerChannel] = {};
  };

  static MetricsDispatcher& Get();

  // Main thread. A sink in the list twice is a broken invariant; false when the list is full.
  bool AddSink(IMetricSink* sink);
  // Main thread: removes the sink from the list and from every channel's slots.
  void RemoveSink(IMetricSink* sink);
  u32 SinkCount() const { return m_sinkCount; }

  // Main thread: stores the sink in the channel's first empty slot. A sink already in the channel is a
  // broken invariant; false when all seven slots are taken or the id is out of range.
  bool Attach(i32 metricId, IMetricSink* sink);
  void Detach(i32 metricId, IMetricSink* sink);
  // The channel of the id (made on first use), or null for an id out of range.
  Channel* GetChannel(i32 metricId);

  // Any thread: hands the report to the sinks of its channel.
  void Publish(const MetricReport& report, const void* cursor);

 private:
  std::atomic<Channel*> m_pages[kMaxPages] = {};
  IMetricSink* m_sinks[kMaxSinks] = {};
  u32 m_sinkCount = 0;
};
