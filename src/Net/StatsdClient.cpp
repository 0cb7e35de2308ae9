/*
 * Turns metric values into statsd text lines and sends them by UDP to a configured collector.
 * Values come from direct calls such as Counter and Gauge, or from dispatcher reports, which a
 * sink matches against a sorted table of registered metrics and passes on to the same calls. A
 * line joins a name, the tag suffix built from console variables, any extra tags and the value;
 * Send writes it out. Start must run first: until then the role mask is zero and no metric passes
 * the role check. Socket, suffix and table each have their own lock, because reports arrive on any
 * thread while settings change.
 */
#include "Net/StatsdClient.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/Vector.h"
#include "Core/Metrics/MetricsDispatcher.h"
#include "Core/Text/Random.h"
#include "Core/Utils/Net/NetAddress.h"

namespace StatsdClient {
// Hands back Reconfigure's verdict: false for an address that cannot be parsed, true otherwise,
// including for a change made before Start.
static bool OnReconfigure(CVar*, void*) { return Reconfigure(); }
// Works before Start too, since the rebuild reads only the variables and writes the suffix under
// its lock.
static bool OnTagsChanged(CVar*, void*) {
  RebuildTagSuffix();
  return true;
}
}  // namespace StatsdClient

// Read in two places: MaySend checks it for each metric, and Reconfigure opens a socket only while
// it is nonzero. Switching it on therefore has to go through the callback, or there would be no
// socket to send on.
static CVar cv_statsdEnabled("statsd_enabled", CVAR_INT, "0", 0, StatsdClient::OnReconfigure);
static CVar cv_statsdAddr("statsd_addr", CVAR_STRING, "127.0.0.1:8125", 0, StatsdClient::OnReconfigure);
// Needs no callback: Send reads it for each line, so a change applies from the next line without
// reopening the socket.
static CVar cv_statsdAddCRC("statsd_addCRC", "0", 0, 1);
static CVar cv_metricsCircuit("metrics_circuit", CVAR_STRING, "local", 0, StatsdClient::OnTagsChanged);
// The host tag needs both this switch and a non-empty metrics_host, because AppendTag leaves out
// empty values.
static CVar cv_metricsHostEnabled("metrics_host_enabled", CVAR_INT, "0", 0, StatsdClient::OnTagsChanged);
static CVar cv_metricsHost("metrics_host", CVAR_STRING, "", 0, StatsdClient::OnTagsChanged);
static CVar cv_metricsApp("metrics_app", CVAR_STRING, "undef", 0, StatsdClient::OnTagsChanged);
static CVar cv_metricsRegion("metrics_region", CVAR_STRING, "UNK", 0, StatsdClient::OnTagsChanged);
static CVar cv_metricsEnv("metrics_env", CVAR_STRING, "[auto]", 0, StatsdClient::OnTagsChanged);

namespace StatsdClient {

// Indexed by the category number that callers pass, so the order is part of the interface: an
// entry inserted in the middle renames all later categories. A new entry also needs the count
// below and the bound in CategoryName raised.
static const char* const kCategories[] = {"unknown",
                                          "service-container",
                                          "bad-logs",
                                          "db",
                                          "so",
                                          "http-server",
                                          "proto",
                                          "analytics",
                                          "auth",
                                          "admin",
                                          "soreg",
                                          "matchmaker",
                                          "ds-farm",
                                          "dediserver",
                                          "auction-house",
                                          "leviathan-service",
                                          "chat",
                                          "arc",
                                          "lbrd",
                                          "cl-frametime",
                                          "cl-net",
                                          "cl-loading",
                                          "cl-login",
                                          "cl-badlogs"};
static_assert(sizeof(kCategories) / sizeof(kCategories[0]) == 24);

// Indexed by metric number, and by the nameIndex of reported values, so the same ordering rule
// holds. The bound in MetricName has to follow the size of this table.
static const char* const kMetricNames[] = {"value",
                                           "count",
                                           "queue-len",
                                           "queue-pushes",
                                           "queue-pops",
                                           "storage-size",
                                           "bytes-in",
                                           "bytes-out",
                                           "msg-in",
                                           "msg-out",
                                           "serve-time",
                                           "serve-error",
                                           "serve-ok",
                                           "connection",
                                           "disconnection",
                                           "links",
                                           "dirty-links",
                                           "req-in-flight",
                                           "peer-error",
                                           "query-time",
                                           "exec-count",
                                           "query-count",
                                           "query-time-max",
                                           "connpool-size",
                                           "so-call-time",
                                           "replica-bytes",
                                           "load-timing",
                                           "load-retry",
                                           "load-error",
                                           "save-error",
                                           "dispose-count",
                                           "ghosters-count",
                                           "find",
                                           "try-own",
                                           "ci",
                                           "term",
                                           "ci-lag",
                                           "tick-time",
                                           "cpu-time",
                                           "mem-used",
                                           "mem-reserved",
                                           "mem-allocs",
                                           "cpu-idle",
                                           "loginqueue-time",
                                           "login-success",
                                           "login-error",
                                           "login-req",
                                           "online",
                                           "ingame",
                                           "try-push",
                                           "try-push-error",
                                           "try-push-ok",
                                           "start-new-game",
                                           "start-new-game-error",
                                           "start-new-game-region-miss",
                                           "games-by-queue",
                                           "players-by-queue",
                                           "enqueuement-time",
                                           "region-missmatch",
                                           "games-queue-length",
                                           "join-in",
                                           "ds-connected",
                                           "time-till-first-hb",
                                           "la-per-core",
                                           "ah-buy-orders-num",
                                           "ah-sell-orders-num",
                                           "ah-deals-volume",
                                           "ah-place-order",
                                           "ah-cancel-order",
                                           "leviathan-send",
                                           "leviathan-return",
                                           "leviathan-rcv-reward",
                                           "leviathan-to-battle",
                                           "leviathan-from-battle",
                                           "leviathan-get-status",
                                           "leviathan-active-num",
                                           "leviathan-in-battle-queue-num",
                                           "frame-time",
                                           "slot-expire",
                                           "maintenance",
                                           "admin-req",
                                           "channel-added",
                                           "channel-removed",
                                           "channel-population",
                                           "order-created",
                                           "order-creation-error",
                                           "order-confirmation-error",
                                           "order-updated",
                                           "order-confirmation",
                                           "order-reconfirmation",
                                           "lbrd_event",
                                           "spike",
                                           "ping",
                                           "ping-max",
                                           "ss-loss",
                                           "map-load",
                                           "time-till-hangar"};
static_assert(sizeof(kMetricNames) / sizeof(kMetricNames[0]) == 97);

// A number outside the table gives an empty string rather than null, so callers can append the
// result unchecked: 3 gives "db", while -1 and 24 give "".
const char* CategoryName(i32 category) { return category >= 0 && category < 24 ? kCategories[category] : ""; }
const char* MetricName(i32 metric) { return metric >= 0 && metric <= 96 ? kMetricNames[metric] : ""; }

// ---- state ----

struct StatsdMetricRecord {
  i32 metricId = 0;
  i32 category = 0;
  // A bit mask compared with the program's own mask; 2 is the bit Start sets for program kind 2.
  i32 roleMask = 2;
  char tags[kRecordTagsMax + 1] = {};
  u32 tagsLength = 0;
};

// Shared by all functions here. The three locks guard separate parts and are not nested in one
// another here, so a slow send does not hold up a tag rebuild or a table lookup.
struct StatsdState {
  CriticalSection lock{500};  // socket and collector
  Net::NetSocket socket;
  Net::NetAddress collector;
  bool started = false;
  // Set by Start and cleared by Shutdown; while it is false MaySend refuses all metrics.
  bool tagsReady = false;
  // One bit for the kind of program running. Zero, the value before Start, matches no metric's
  // mask.
  u32 roleMask = 0;
  u32 crcTable[256] = {};
  SpinLock tagLock;  // the suffix, read by lines built on any thread
  char suffix[kSuffixMax] = {};
  u32 suffixLength = 0;
  SpinLock metricsLock;  // the table: registered on the main thread, read by reports on any thread
  Vector<StatsdMetricRecord> metrics;
};
static StatsdState g_statsd;

class StatsdSink final : public IMetricSink {
 public:
  void OnMetricReport(const MetricReport& report, const u8* cursor) override {
    // The qualification matters: the bare name would find this member first and call itself
    // without end.
    StatsdClient::OnMetricReport(report, cursor);
  }
};
static StatsdSink g_sink;

// Fixed text buffer; every append is cut to the room left.
template <u32 N>
struct Text {
  char data[N];
  u32 len = 0;
  Text() { data[0] = 0; }
  // Keeps len at N - 1 or less, so the terminator always fits. With N = 8 and len = 5 the room is
  // 2: appending "abcd" stores "ab" and leaves len at 7; further appends then add nothing.
  void Append(const char* s, u32 n) {
    const u32 room = N - 1 - len;
    if (n > room) n = room;
    memcpy(data + len, s, n);
    len += n;
    data[len] = 0;
  }
  void Append(const char* s) { Append(s, static_cast<u32>(strlen(s))); }
  void Appendf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char chunk[128];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(chunk, sizeof chunk, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what it stored. A
    // 200-character result is therefore taken as the 127 characters that are in chunk; a negative
    // result, an error, appends nothing.
    if (n > 0) Append(chunk, static_cast<u32>(n) < sizeof chunk ? static_cast<u32>(n) : sizeof chunk - 1);
  }
};

static void BuildCrcTable() {
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    // One step per bit, lowest bit first, with the reflected CRC-32 polynomial. For i = 128 seven
    // steps only shift it down to 1, and the eighth turns that into 0xEDB88320, which becomes
    // entry 128.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_statsd.crcTable[i] = c;
  }
}

u32 Crc32(const void* data, u32 length) {
  // Entry 1 tells whether the table is built. Entry 0 could not serve, as it is zero in a finished
  // table as well.
  if (g_statsd.crcTable[1] == 0) BuildCrcTable();
  const u8* p = static_cast<const u8*>(data);
  u32 c = 0xFFFFFFFFu;
  for (u32 i = 0; i < length; ++i) c = g_statsd.crcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

u32 RoleMask() { return g_statsd.roleMask; }

// The buffer must hold kSuffixMax bytes. Callers get a private copy, so they can go on building
// their line after the lock is released even if the suffix is rebuilt meanwhile.
u32 CopyTagSuffix(char* out) {
  LockGuard<SpinLock> guard(g_statsd.tagLock);
  // The extra byte is the terminator, so the copy is a valid string even when the suffix is empty.
  memcpy(out, g_statsd.suffix, g_statsd.suffixLength + 1);
  return g_statsd.suffixLength;
}

u32 RegisteredMetricCount() { return g_statsd.metrics.Size(); }

// ---- tags ----

static void AppendTag(Text<kSuffixMax>& t, const char* key, const char* value) {
  // Null and empty values drop the whole tag, so that no "key=" without a value gets into the
  // line.
  if (!value || !*value) return;
  t.Append(",");
  t.Append(key);
  t.Append("=");
  t.Append(value);
}

// Composes the suffix in a local buffer and takes the lock just for the final copy, so threads
// building lines wait briefly and see either the old suffix or the new one, never a mixture.
void RebuildTagSuffix() {
  Text<kSuffixMax> t;
  t.Append(",project=");
  t.Append("qz", 2);
  const char* circuit = cv_metricsCircuit.GetString();
  AppendTag(t, "circuit", circuit);
  if (cv_metricsHostEnabled.Int() != 0) AppendTag(t, "host", cv_metricsHost.GetString());
  AppendTag(t, "app", cv_metricsApp.GetString());
  AppendTag(t, "region", cv_metricsRegion.GetString());
  const char* env = cv_metricsEnv.GetString();
  if (*env) {
    // Derives the environment from the circuit: "live-1" contains "live" and gives "production",
    // while the default "local" is used as it stands and gives "env=local".
    if (strcmp(env, "[auto]") == 0) env = strstr(circuit, "live") ? "production" : circuit;
    t.Append(",env=");
    t.Append(env);
  }
  LockGuard<SpinLock> guard(g_statsd.tagLock);
  memcpy(g_statsd.suffix, t.data, t.len + 1);
  g_statsd.suffixLength = t.len;
}

// ---- lines ----

static bool MaySend(u32 roleMask) {
  // The masks need one bit in common: a metric with mask 6 goes out from a program with mask 2 or
  // 4, but not from one with mask 1.
  return (roleMask & g_statsd.roleMask) != 0 && g_statsd.tagsReady && cv_statsdEnabled.Int() != 0;
}

// Tags are expected without a leading comma, which is added here. Category 3 and metric 1 with
// tags "a=1" give "db.count", then the shared suffix, then ",a=1".
static void BuildName(Text<kLineMax>& line, i32 category, i32 metric, const char* tags) {
  line.Append(CategoryName(category));
  line.Append(".");
  line.Append(MetricName(metric));
  char suffix[kSuffixMax];
  const u32 n = CopyTagSuffix(suffix);
  line.Append(suffix, n);
  if (tags && *tags) {
    line.Append(",");
    line.Append(tags);
  }
}

// One line: the name, then ":<value>|<kind>" and the sample part of a sampled counter.
static void SendMetric(i32 category, i32 metric, const char* tags, u32 value, const char* kind, f32 sampleRate) {
  Text<kLineMax> line;
  BuildName(line, category, metric, tags);
  line.Appendf(":%u|%s", value, kind);
  // Tells the collector the rate, so that it can scale the count back up: value 5 at rate 0.25
  // ends in ":5|c|@0.25". At rate 1 the part is left out.
  if (sampleRate != 1.0f) line.Appendf("|@%.2f", static_cast<f64>(sampleRate));
  Send(line.data, line.len);
}

// Returns kSampledOut only when sampling dropped the metric. Zero does not prove a send: it is
// also the answer when MaySend refuses.
i32 Counter(u32 roleMask, i32 category, i32 metric, u32 value, f32 sampleRate, const char* tags) {
  if (!MaySend(roleMask)) return 0;
  if (sampleRate != 1.0f) {
    const u32 x = LehmerRandom::Global().Next();
    // Maps the random number to a fraction and drops the metric when that exceeds the rate. At
    // rate 0.25, x = 0x80000001 gives 0.5 and is dropped, while x = 0x20000001 gives 0.125 and is
    // sent.
    if (static_cast<f64>(sampleRate) < static_cast<f64>(x - 1) / 4294967296.0) return kSampledOut;
  }
  SendMetric(category, metric, tags, value, "c", sampleRate);
  return 0;
}

void Timing(u32 roleMask, i32 category, i32 metric, u32 milliseconds, const char* tags) {
  if (MaySend(roleMask)) SendMetric(category, metric, tags, milliseconds, "ms", 1.0f);
}

void Gauge(u32 roleMask, i32 category, i32 metric, u32 value, const char* tags) {
  if (MaySend(roleMask)) SendMetric(category, metric, tags, value, "g", 1.0f);
}

// Takes the full name from the caller instead of the tables, but still adds the shared suffix. A
// value of 2.5 ends the line with ":2.5|h".
void Histogram(u32 roleMask, const char* name, f32 value) {
  if (!MaySend(roleMask)) return;
  Text<kLineMax> line;
  line.Append(name);
  char suffix[kSuffixMax];
  line.Append(suffix, CopyTagSuffix(suffix));
  line.Appendf(":%g|h", static_cast<f64>(value));
  Send(line.data, line.len);
}

// Replaces the first "{}" in the name with the tag: "login.{}.ok" and "eu" give "login.eu.ok". A
// null tag leaves nothing in its place, and a name without the mark is used unchanged, ignoring
// the tag.
void NamedCounter(u32 roleMask, const char* name, const char* tag, u32 value) {
  if (!MaySend(roleMask)) return;
  Text<kLineMax> line;
  const char* hole = std::strstr(name, "{}");
  if (hole) {
    line.Append(name, static_cast<u32>(hole - name));
    line.Append(tag ? tag : "");
    line.Append(hole + 2);
  } else {
    line.Append(name);
  }
  char suffix[kSuffixMax];
  line.Append(suffix, CopyTagSuffix(suffix));
  line.Appendf(":%u|c", value);
  Send(line.data, line.len);
}

// Holds the lock through sendto, so Reconfigure or Shutdown cannot close the handle during the
// send. The result is ignored: a line that cannot be sent is lost, and the caller is not told.
void Send(const char* line, u32 length) {
  LockGuard<CriticalSection> guard(g_statsd.lock);
  // The normal state while statsd is disabled, after an address that failed to parse, or after
  // Shutdown.
  if (g_statsd.socket.handle == Net::NetSocket::kInvalidHandle) return;
  const char* out = line;
  u32 outLength = length;
  char copy[kLineMax + 16];  // room for the CRC after a full line
  if (cv_statsdAddCRC.Int() != 0) {
    const u32 n = length < kLineMax ? length : kLineMax;
    memcpy(copy, line, n);
    // Adds at most ten characters, "|#" and eight hex digits, so with the terminator it fits the
    // 16 bytes kept free. The checksum is taken over the line without this addition.
    const int crcLen = snprintf(copy + n, sizeof copy - n, "|#%x", Crc32(line, length));
    out = copy;
    outLength = n + static_cast<u32>(crcLen);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The collector's host and port are kept in host byte order and converted here.
  to.sin_addr.s_addr = htonl(g_statsd.collector.host);
  to.sin_port = htons(g_statsd.collector.port);
  (void)sendto(g_statsd.socket.handle, out, outLength, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// ---- configuration ----

static constexpr u16 kDefaultPort = 8125;

// Closes the current socket and opens a new one from the variables. Parsing comes before the lock,
// so senders wait only for the exchange of sockets.
bool Reconfigure() {
  // Before Start, changed variables are merely accepted; Start calls this again once the flag is
  // set.
  if (!g_statsd.started) return true;
  Net::NetAddress parsed;
  parsed.port = kDefaultPort;  // "host" without a port
  const char* text = cv_statsdAddr.GetString();
  if (!*text || !Net::NetAddress::FromString(parsed, StringView(text)) || parsed.host == 0) {
    CORE_LOG(LOG_WARNING, "StatsdClient: Failed to parse statsd_addr of '%s'", text);
    // A bad address stops sending altogether instead of going on with the previous collector.
    LockGuard<CriticalSection> guard(g_statsd.lock);
    Net::NetSocket::Close(g_statsd.socket);
    return false;
  }
  // From here the old socket goes in all cases; when statsd is disabled none replaces it, and Send
  // returns early.
  LockGuard<CriticalSection> guard(g_statsd.lock);
  Net::NetSocket::Close(g_statsd.socket);
  g_statsd.collector = Net::NetAddress();
  if (cv_statsdEnabled.Int() != 0) {
    g_statsd.collector = parsed;
    if (Net::NetSocket::Open(g_statsd.socket)) {
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_addr.s_addr = htonl(INADDR_ANY);
      any.sin_port = 0;
      // Port 0 lets the kernel choose the local port. If the bind fails the socket is closed, so
      // Send sees an invalid handle, yet the result stays true because the address itself was
      // good.
      if (bind(g_statsd.socket.handle, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        Net::NetSocket::Close(g_statsd.socket);
    }
  }
  return true;
}

// ---- registered metrics and reports ----

static u32 LowerBound(i32 metricId) {
  // The caller holds metricsLock. Finds the first record whose id is not below metricId, or Size()
  // if there is none. With ids 10, 20, 30, a search for 25 tries index 1, then 2, and returns 2:
  // the place where 25 belongs.
  u32 lo = 0, hi = g_statsd.metrics.Size();
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (g_statsd.metrics[mid].metricId < metricId)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Registering an id again replaces its category and tags, so the table holds one record per id.
void RegisterMetric(i32 metricId, i32 category, const char* tags) {
  StatsdMetricRecord record;
  record.metricId = metricId;
  record.category = category;
  record.roleMask = 2;
  // Longer tags are cut to kRecordTagsMax characters, which leaves room for the terminator.
  const u32 n = tags ? static_cast<u32>(strnlen(tags, kRecordTagsMax)) : 0;
  memcpy(record.tags, tags ? tags : "", n);
  record.tags[n] = 0;
  record.tagsLength = n;
  {
    LockGuard<SpinLock> guard(g_statsd.metricsLock);
    const u32 at = LowerBound(metricId);
    // Inserting at the lower bound keeps the table sorted, which the binary search depends on.
    if (at < g_statsd.metrics.Size() && g_statsd.metrics[at].metricId == metricId)
      g_statsd.metrics[at] = record;
    else
      g_statsd.metrics.Insert(at, record);
  }
  // Done after the record is in the table, so a report that follows at once finds it, and after
  // the spin lock is released, so the dispatcher is not called with it held.
  MetricsDispatcher::Get().Attach(metricId, &g_sink);
}

bool IsRegistered(i32 metricId) {
  LockGuard<SpinLock> guard(g_statsd.metricsLock);
  const u32 at = LowerBound(metricId);
  return at < g_statsd.metrics.Size() && g_statsd.metrics[at].metricId == metricId;
}

// Reads four bytes, through memcpy because the cursor need not be aligned. Types other than 1 are
// taken as raw 32-bit integers.
static u32 ReadValue(u8 valueType, const u8* cursor) {
  if (valueType == 1) {
    // A float: whole units, negative values as 0.
    f32 f;
    memcpy(&f, cursor, 4);
    // Converting a float outside the range of u32 is undefined, hence the limits: 2.9 gives 2, -3
    // and NaN give 0, and 5e9 gives 0xFFFFFFFF.
    return f > 0 ? (f < 4294967295.0f ? static_cast<u32>(f) : 0xFFFFFFFFu) : 0;
  }
  u32 v;
  memcpy(&v, cursor, 4);
  return v;
}

// The values lie packed one after another at the cursor, in the order of report.values, and each
// becomes a line of its own.
void OnMetricReport(const MetricReport& report, const u8* cursor) {
  StatsdMetricRecord record;
  {
    LockGuard<SpinLock> guard(g_statsd.metricsLock);
    const u32 at = LowerBound(report.metricId);
    if (at >= g_statsd.metrics.Size() || g_statsd.metrics[at].metricId != report.metricId) return;
    // Copied so that the spin lock is not held while lines are built and sent, and so that a
    // registration meanwhile cannot change the record in use.
    record = g_statsd.metrics[at];
  }
  // The sending calls test the mask again; this early test saves composing tags for a program that
  // would send nothing.
  if ((static_cast<u32>(record.roleMask) & g_statsd.roleMask) == 0) return;
  for (u32 i = 0; i < report.valueCount; ++i) {
    const MetricValueDesc& d = report.values[i];
    Text<kExtraTagsMax + 1> tags;
    if (d.tag) tags.Append(d.tag);
    if (record.tagsLength) {
      // The comma goes in only between two parts: "a=1" and "b=2" give "a=1,b=2", and a value
      // without a tag gives "b=2".
      if (tags.len) tags.Append(",");
      tags.Append(record.tags, record.tagsLength);
    }
    // Wider value types carry no single integer; they are skipped rather than sent as garbage.
    if (d.valueType <= 2) {
      const u32 value = ReadValue(d.valueType, cursor);
      const u32 mask = static_cast<u32>(record.roleMask);
      if (d.kind == kMetricCounter)
        Counter(mask, record.category, d.nameIndex, value, 1.0f, tags.data);
      else if (d.kind == kMetricGauge)
        Gauge(mask, record.category, d.nameIndex, value, tags.data);
      else if (d.kind == kMetricTiming)
        Timing(mask, record.category, d.nameIndex, value, tags.data);
    }
    // Advances past skipped values as well; otherwise the next value would be read from the wrong
    // bytes.
    cursor += MetricValueWidth(d.valueType);
  }
}

// ---- life ----

void Start(u32 programKind) {
  // Must come before Reconfigure, which does nothing while this is false.
  g_statsd.started = true;
  Reconfigure();
  BuildCrcTable();
  // Kinds 1, 2 and 3 become bits 1, 2 and 4. Another kind gets 0 and sends no metrics, though the
  // socket may be open.
  g_statsd.roleMask = programKind == 1 ? 1u : programKind == 2 ? 2u : programKind == 3 ? 4u : 0u;
  g_statsd.tagsReady = true;
  RebuildTagSuffix();
  CORE_CHECK(MetricsDispatcher::Get().AddSink(&g_sink));
}

void Shutdown() {
  {
    // Waits for a send in progress; later ones find the handle invalid and return.
    LockGuard<CriticalSection> guard(g_statsd.lock);
    Net::NetSocket::Close(g_statsd.socket);
  }
  g_statsd.started = false;
  // Detached before the table is freed, and without metricsLock held, since the sink's own report
  // handler takes that lock.
  MetricsDispatcher::Get().RemoveSink(&g_sink);
  LockGuard<SpinLock> guard(g_statsd.metricsLock);
  g_statsd.metrics.Free();
  g_statsd.tagsReady = false;
}

}  // namespace StatsdClient
