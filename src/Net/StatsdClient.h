// Statsd counters, gauges and timings as text lines over UDP to one collector (`statsd_addr`).
//
// A line is "<category>.<metric><tag suffix>[,<extra tags>]:<value>|c" (or "|g", "|ms"), the counter
// with "|@<rate>" when sampled. The tag suffix names the project, circuit, optional host, app, region
// and environment (",project=qz,circuit=local,app=undef,region=UNK,env=local" by default) and is rebuilt
// by the change handlers of the `metrics_` variables. A metric is sent only when its role mask meets
// the process's (client 1, kind 2 → 2, kind 3 → 4), the tags are ready and `statsd_enabled` is set.
// Sending is best effort: a non-blocking socket, errors ignored. `statsd_addCRC` appends "|#<crc32>"
// of the line.
//
// Metrics reach the client directly (Counter, Timing) or as reports of the metrics dispatcher, for
// which it is a sink (RegisterMetric attaches it to a channel). Lines may be built on any thread (the
// tag suffix is copied under its own lock); the socket and its address are guarded by the statsd lock;
// registration and the sink list are main-thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct MetricReport;

enum StatsdCategory : i32 {
  kStatsdCategoryUnknown = 0,
  kStatsdCategoryDb = 3,
  kStatsdCategorySo = 4,
  kStatsdCategoryHttpServer = 5,
  kStatsdCategoryProto = 6,
  kStatsdCategoryAnalytics = 7,
  kStatsdCategorySoReg = 10,
};

enum StatsdMetricName : i32 {
  kStatsdMetricValue = 0,
  kStatsdMetricCount = 1,
  kStatsdMetricQueueLen = 2,
  kStatsdMetricQueuePushes = 3,
  kStatsdMetricStorageSize = 5,
  kStatsdMetricBytesIn = 6,
  kStatsdMetricBytesOut = 7,
  kStatsdMetricMsgIn = 8,
  kStatsdMetricMsgOut = 9,
  kStatsdMetricServeTime = 10,
  kStatsdMetricServeError = 11,
  kStatsdMetricServeOk = 12,
  kStatsdMetricPeerError = 18,
  kStatsdMetricFrameTime = 77,
  kStatsdMetricConnection = 13,
  kStatsdMetricDisconnection = 14,
  kStatsdMetricLinks = 15,
  kStatsdMetricDirtyLinks = 16,
  kStatsdMetricReqInFlight = 17,
  kStatsdMetricQueryTime = 19,
  kStatsdMetricExecCount = 20,
  kStatsdMetricQueryCount = 21,
  kStatsdMetricQueryTimeMax = 22,
  kStatsdMetricConnpoolSize = 23,
  kStatsdMetricSoCallTime = 24,
  kStatsdMetricReplicaBytes = 25,
  kStatsdMetricLoadTiming = 26,
  kStatsdMetricLoadRetry = 27,
  kStatsdMetricLoadError = 28,
  kStatsdMetricSaveError = 29,
  kStatsdMetricGhostersCount = 31,
};

namespace StatsdClient {

constexpr u32 kLineMax = 512;
constexpr u32 kSuffixMax = 256;
constexpr u32 kExtraTagsMax = 247;
constexpr u32 kRecordTagsMax = 123;
constexpr i32 kSampledOut = -5;

// "unknown" … "cl-badlogs" for 0..23, else "".
const char* CategoryName(i32 category);
// "value" … "time-till-hangar" for 0..96, else "".
const char* MetricName(i32 metric);

// 0, or kSampledOut when sampling dropped the call.
i32 Counter(u32 roleMask, i32 category, i32 metric, u32 value, f32 sampleRate, const char* tags);
void Timing(u32 roleMask, i32 category, i32 metric, u32 milliseconds, const char* tags);
void Gauge(u32 roleMask, i32 category, i32 metric, u32 value, const char* tags);
// A named histogram value: "<name><tag suffix>:<value>|h".
void Histogram(u32 roleMask, const char* name, f32 value);
// A named counter whose name holds one "{}", filled by `tag` (null: the empty text):
// "<name with the tag><tag suffix>:<value>|c".
void NamedCounter(u32 roleMask, const char* name, const char* tag, u32 value);

// The change handler of `statsd_enabled` and `statsd_addr`; false when the address does not parse.
bool Reconfigure();
void RebuildTagSuffix();
// Main thread: enters the metric into the table (role mask 2) and attaches the sink to its channel.
void RegisterMetric(i32 metricId, i32 category, const char* tags);
// Whether the table holds a record of that id (empty again after Shutdown).
bool IsRegistered(i32 metricId);
void OnMetricReport(const MetricReport& report, const u8* cursor);
// The one place that writes to the socket.
void Send(const char* line, u32 length);

// Start-up (run by the analytics start-up): started, reconfigured, CRC table, role mask from the
// program kind, tag suffix, the sink in the dispatcher's list. Main thread.
void Start(u32 programKind);
// Game shutdown: socket closed, sink removed from every channel and the list, table emptied.
void Shutdown();

u32 RoleMask();
// A copy of the current suffix into out (kSuffixMax bytes); its length.
u32 CopyTagSuffix(char* out);
// CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final inversion).
u32 Crc32(const void* data, u32 length);
// The records of the metric table (tests).
u32 RegisteredMetricCount();

}  // namespace StatsdClient
