// Business and gameplay events: a name, a property Dict and a target mask, routed to up to four
// places, each selected by a rule over the event name (`analytics_route…`):
//   - a statsd counter "analytics.count…,type=<name>" on the server kinds (2, 3, 8);
//   - a row of the analytics table "dblog" on the server kinds, when the targets allow it (bit 0) and
//     a database writer is installed (the database endpoint installs it);
//   - the batch upload to the TA collector over HTTPS, when the targets allow it (bit 1): JSON batches,
//     signed with HMAC-SHA1 of the body under the shared secret ("Authorization: <40 hex digits>")
//     and/or carrying the secret in the body (`tanalytics_signMethod`);
//   - debug output: a log line per event and optionally a JSON dump file.
//
// Endpoints and secrets come from settings only: `tanalytics_url` / `tanalytics_secret` on the server
// kinds, and on the game client the environment chosen by `analytics_clEnvironment` among "live",
// "staging", "work", "pr_test" and "consoles_dev", whose URL and secret are the settings
// `analytics_clUrl_<name>` and `analytics_clSecret_<name>`. Nothing secret is built in.
//
// Threads: main thread only; the upload completes there through the HTTP client's update.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class Dict;

enum AnalyticsTarget : i32 {
  kAnalyticsTargetDb = 1,
  kAnalyticsTargetTA = 2,
};

// One row for the analytics table (table kind 9, "dblog"), sharded by `shardKey`.
struct AnalyticsDbRow {
  u64 uid = 0;
  u64 shardKey = 0;   // uid, or the current Unix milliseconds when uid is 0
  StringView type;    // $2: the event name
  StringView appVer;  // $3: the application version
  i64 timeMs = 0;     // $4
  StringView data;    // $5: the properties as compact JSON
};
// The statement the writer runs with the shard's table name.
inline constexpr const char* kAnalyticsDbStatement =
    "INSERT INTO %s (uid,type,appVer,time,data) VALUES ($1::bigint,$2,$3,$4::bigint,$5::json)";
using AnalyticsDbWriter = void (*)(const AnalyticsDbRow& row);

namespace analytics {
// The last matching token of the rule decides (a leading "-" makes it negative); no match: false.
bool RouteEvent(const char* name, const char* rule);
}  // namespace analytics

namespace Analytics {

// Game start: the environment handler, the statsd start-up, an empty batch, the first deadline.
void Init();
// Game shutdown: pending events dropped, statsd closed.
void Shutdown();
bool IsInited();

void SendEvent(const char* name, const Dict& properties, i32 targets);
// Nothing for uid 0; else sets "uid" and "sessionId" in the caller's Dict and sends.
void SendUserEvent(u64 uid, i32 sessionId, const char* name, Dict& properties, i32 targets);
void FlushBatch();

i32 UploadsInFlight();
i64 FlushDeadline();
u32 PendingCount();

// Installed by the database endpoint (null: no rows are written).
void SetDbWriter(AnalyticsDbWriter writer);
// The application version written to the table's appVer column.
void SetAppVersion(StringView version);

// The exit's wait: runs the HTTP client until no upload is in flight, at most
// `analytics_clBatchFlushTimeout` seconds; false when it gave up.
bool WaitForUploads();

}  // namespace Analytics
