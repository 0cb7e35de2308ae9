/*
 * Takes a named event with its property Dict to the destinations whose rule, target bit and
 * process kind accept it: a counter, a database row, a log line, a dump file and an upload batch.
 * SendEvent is the entry, and SendUserEvent adds two properties and calls it. Upload events gather
 * in one static state object until the batch size is reached; FlushBatch then turns them into one
 * JSON request and counts it until its completion callback runs. That state also holds the
 * client's endpoint and the database writer. Init has to run before a flush does anything, and it
 * drops what was queued earlier.
 */
#include "Net/Analytics.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/NativeFile.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Text/TextUtil.h"
#include "Core/Text/Tokenizer.h"
#include "Core/Time/Clock.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/Crypto/Sha.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "Net/HTTPClient.h"
#include "Net/StatsdClient.h"

// Declared ahead because cv_clEnvironment below takes its address, while the body needs
// g_environments and g_an, which are defined later.
static bool OnEnvironmentChanged(CVar* variable, void*);

static CVar cv_taEnabled("tanalytics_enabled", CVAR_INT, "0");
static CVar cv_taUrl("tanalytics_url", CVAR_STRING, "");
static CVar cv_taSecret("tanalytics_secret", CVAR_STRING, "");
// A bit mask read by FlushBatch: 1 puts the secret into the JSON body, 2 adds the signature
// header. The default 3 does both, 0 neither.
static CVar cv_taSignMethod("tanalytics_signMethod", CVAR_INT, "3");
// With the default of 1 each queued event is uploaded at once as a request of its own.
static CVar cv_taBatchSize("tanalytics_batchSize", "1", 1, 1000);
static CVar cv_taBatchFlushPeriod("tanalytics_batchFlushPeriod", "0", 0, 600);
static CVar cv_taDebugBatch("tanalytics_debugBatch", "0", 0, 1);
static CVar cv_routeStatsd("analytics_routeStatsdCounter", CVAR_STRING, "*");
static CVar cv_routeDbLog("analytics_routeDbLog", CVAR_STRING, "*");
static CVar cv_routeTA("analytics_routeTA", CVAR_STRING, "*");
static CVar cv_renameTAEvents("analytics_renameTAEvents", "0", 0, 1);
static CVar cv_clDirectSend("analytics_clDirectSend", CVAR_INT, "0");
static CVar cv_clEnvironment("analytics_clEnvironment", CVAR_STRING, "", 0, OnEnvironmentChanged);
static CVar cv_clBatchSize("analytics_clBatchSize", "1", 1, 1000);
static CVar cv_clBatchFlushPeriod("analytics_clBatchFlushPeriod", "0", 0, 600);
static CVar cv_clBatchFlushTimeout("analytics_clBatchFlushTimeout", CVAR_FLOAT, "3");
static CVar cv_debugRoutes("analytics_debugRoutes", CVAR_INT, "0");
// Matters only while analytics_debugLogEvents is 0: events carrying uid 0 are then still logged.
static CVar cv_debugUserStub("analytics_debugUserStub", "0", 0, 1);
static CVar cv_debugLogEvents("analytics_debugLogEvents", "1", 0, 1);
static CVar cv_debugToFile("analytics_debugToFile", CVAR_STRING, "");

// The game client's environments: endpoint and secret of each are deployment settings.
struct Environment {
  const char* name;
  CVar url;
  CVar secret;
};
static Environment g_environments[] = {
    {"live", {"analytics_clUrl_live", CVAR_STRING, ""}, {"analytics_clSecret_live", CVAR_STRING, ""}},
    {"staging", {"analytics_clUrl_staging", CVAR_STRING, ""}, {"analytics_clSecret_staging", CVAR_STRING, ""}},
    {"work", {"analytics_clUrl_work", CVAR_STRING, ""}, {"analytics_clSecret_work", CVAR_STRING, ""}},
    {"pr_test", {"analytics_clUrl_pr_test", CVAR_STRING, ""}, {"analytics_clSecret_pr_test", CVAR_STRING, ""}},
    {"consoles_dev",
     {"analytics_clUrl_consoles_dev", CVAR_STRING, ""},
     {"analytics_clSecret_consoles_dev", CVAR_STRING, ""}},
};

// What the routes share. Shutdown leaves dbWriter, appVersion and the client's endpoint in place,
// so they carry over to a later Init.
struct AnalyticsState {
  bool inited = false;
  DictArray pendingBatch;
  i32 uploadsInFlight = 0;
  // Unix milliseconds; with a flush period of 0 it equals the time of the last Init or upload.
  i64 flushDeadline = 0;
  // Taken over when OnEnvironmentChanged runs. A later change of the environment's own URL or
  // secret setting is not seen until that handler runs again.
  String clientUploadUrl;
  String clientSecret;
  AnalyticsDbWriter dbWriter = nullptr;
  String appVersion;
};
static AnalyticsState g_an;

// A kind that is neither server nor client can still upload, with the tanalytics settings, but
// gets no counter and no database row.
static bool IsServerKind() { return ProgramKind == 2 || ProgramKind == 3 || ProgramKind == 8; }
static bool IsClient() { return ProgramKind == 1; }

// An unknown name empties the endpoint, so that FlushBatch drops later batches instead of sending
// them to the environment chosen before.
static bool OnEnvironmentChanged(CVar* variable, void*) {
  if (!IsClient()) return true;
  const char* name = variable->GetString();
  for (Environment& e : g_environments) {
    if (strcmp(e.name, name) != 0) continue;
    g_an.clientUploadUrl.Assign(e.url.GetString());
    g_an.clientSecret.Assign(e.secret.GetString());
    return true;
  }
  CORE_LOG(LOG_WARNING, "TA: Unknown environment: '%s'", name);
  g_an.clientUploadUrl.Clear();
  g_an.clientSecret.Clear();
  return true;
}

// ---- routing ----

bool analytics::RouteEvent(const char* name, const char* rule) {
  static constexpr u32 kRuleChars = 1024;
  static constexpr u32 kRuleTokens = 32;
  char buffer[kRuleChars + kRuleTokens];
  TokenView tokens[kRuleTokens];
  const CharSet separators(",; \t");
  const StringView text(rule ? rule : "");
  const u32 n = SplitTokens(text, separators, kSplitQuotes | kSplitSkipEmpty, kRuleChars, kRuleTokens, buffer, tokens);
  // Stays false for an empty rule, so clearing a route's setting turns the route off. There is no
  // early exit below because a later token may overturn an earlier one: for userLogIn the rule "*
  // -user*" ends false, while "-user* *" ends true.
  bool routed = false;
  const StringView event(name ? name : "");
  for (u32 i = 0; i < n; ++i) {
    StringView pattern = tokens[i].text;
    const bool negative = pattern.len > 0 && pattern.ptr[0] == '-';
    if (negative) pattern = StringView(pattern.ptr + 1, pattern.len - 1);
    if (WildcardMatchView(event, pattern)) routed = !negative;
  }
  // Both views start at the caller's C strings or at a literal, so printing them with %s stops at
  // their terminators.
  if (cv_debugRoutes.Int() != 0)
    CORE_LOG(LOG_INFO, "analytics::RouteEvent: %s %s rule '%s'", event.ptr, routed ? "matched" : "mismatched",
             text.ptr);
  return routed;
}

// ---- the routes ----

static void WriteDbRow(const char* name, const Dict& properties) {
  const DictValue* uidValue = properties.Find("uid");
  const u64 uid = uidValue && !uidValue->IsNull() ? static_cast<u64>(uidValue->ToInt64()) : 0;
  String data;
  properties.WriteJson(data);
  if (!g_an.dbWriter) return;  // no database in this process: nothing is written
  AnalyticsDbRow row;
  row.uid = uid;
  row.timeMs = GetUnixTimeMs();
  // Without a uid all such rows would share the key 0; the time spreads them.
  row.shardKey = uid != 0 ? uid : static_cast<u64>(row.timeMs);
  row.type = StringView(name);
  row.appVer = g_an.appVersion.View();
  // The row holds views, and this one points into the local `data`: a writer that keeps the row
  // past the call has to copy the texts.
  row.data = data.View();
  g_an.dbWriter(row);
}

static void WriteDebugFile(const char* path, const char* name, const Dict& properties, i32 targets) {
  Dict record;
  record.SetString("event_name", name);
  StaticString32_t when;
  FormatIsoDateTime(when, GetUnixTimeMs(), true);
  record.SetString("event_time", when.View());
  // The raw mask as passed in: 3 means both the database and the TA target.
  record.SetInt("event_target", targets);
  for (const auto& e : properties) record.SetValue(SharedStringKey(e.key.View()), e.value);
  String text("{\n");
  for (u32 i = 0; i < record.Count(); ++i) {
    if (i) text.Append(",\n");
    text.Append("\t\"");
    text.Append(record.KeyAt(i).View());
    text.Append("\": ");
    record.ValueAt(i).WriteJson(text, true, 1);
  }
  text.Append("\n}\n\n\n");
  // Opened and closed for each event, so no handle is held between events; when opening fails, the
  // dump is dropped without a message.
  FileHandle file = OpenNativeFile(StringView(path), 2, 1);
  if (!file) return;
  file.Write(text.c_str(), text.Length());
  file.Close();
}

// Applied after routing, so the rules have to name the original event. Both purchase names become
// one; QueueTAEvent keeps the original in purchase_source.
static const char* TAEventName(const char* name) {
  if (cv_renameTAEvents.Int() == 0) return name;
  if (strcmp(name, "userCreated") == 0) return "GameRegistrate";
  if (strcmp(name, "userLogIn") == 0) return "GameConnect";
  if (strcmp(name, "steam_purchase") == 0 || strcmp(name, "fen_purchase") == 0) return "PurchaseDone";
  return name;
}

// Reads from `source`, not from `event`, so the value pointer stays good while `event` changes. An
// absent or null field leaves `event` as it is, under the old name. With asText a number 42
// becomes "42".
static void MovePurchaseField(Dict& event, const Dict& source, const char* from, const char* to, bool asText) {
  const DictValue* v = source.Find(from);
  if (!v || v->IsNull()) return;
  if (asText) {
    String text;
    if (v->IsString())
      text.Assign(v->AsStringView());
    else
      text.Format("%lld", static_cast<long long>(v->ToInt64()));
    event.SetString(to, text.View());
  } else {
    event.SetInt64(to, v->ToInt64());
  }
  event.Remove(from);
}

static void QueueTAEvent(const char* name, const Dict& properties) {
  // A copy: the renames below must not show in the caller's Dict.
  Dict event(properties);
  event.SetInt64("event_time", GetUnixTimeMs());
  if (const DictValue* sid = event.Find("sessionId"); sid && !sid->IsNull()) {
    // The text is built before the Dict changes, because `sid` points into that same Dict.
    String text;
    if (sid->IsString())
      text.Assign(sid->AsStringView());
    else
      text.Format("%lld", static_cast<long long>(sid->ToInt64()));
    event.SetString("sid", text.View());
    event.Remove("sessionId");
  }
  String eventName;
  if (IsClient() && cv_clDirectSend.Int() == 1) eventName.Assign("CL_");
  eventName.Append(StringView(TAEventName(name)));
  event.SetString("event_name", eventName.View());
  if (strcmp(name, "userCreated") == 0) event.SetString("region", "UNK");
  // Compares the final name: it matches after renaming or for an event already called so, but not
  // once the "CL_" prefix stands in front.
  if (eventName == StringView("PurchaseDone")) {
    MovePurchaseField(event, properties, "currency", "currency_type", true);
    MovePurchaseField(event, properties, "amount", "currency_amount", false);
    MovePurchaseField(event, properties, "diff", "purchase_count", false);
    MovePurchaseField(event, properties, "guid", "purchase_id", true);
    event.SetString("purchase_source", name);
    event.SetString("purchase_type", "");
  }
  g_an.pendingBatch.Append().SetDictMove(event);
  const i32 batchSize = IsClient() ? cv_clBatchSize.Int() : cv_taBatchSize.Int();
  // Reached or passed, so a lowered setting takes effect with the next event. Before Init the
  // flush returns at once and the event stays queued.
  if (static_cast<u32>(batchSize) <= g_an.pendingBatch.Count()) Analytics::FlushBatch();
}

// The destinations are decided independently. `targets` limits the database row and the upload;
// the counter, the log line and the dump file ignore it.
void Analytics::SendEvent(const char* name, const Dict& properties, i32 targets) {
  if (IsServerKind() && analytics::RouteEvent(name, cv_routeStatsd.GetString())) {
    // snprintf cuts a long event name, so the tag stays within kExtraTagsMax characters.
    char tag[StatsdClient::kExtraTagsMax + 1];
    snprintf(tag, sizeof tag, "type=%s", name);
    StatsdClient::Counter(2, kStatsdCategoryAnalytics, kStatsdMetricCount, 1, 1.0f, tag);
  }
  if (IsServerKind() && (targets & kAnalyticsTargetDb) && analytics::RouteEvent(name, cv_routeDbLog.GetString()))
    WriteDbRow(name, properties);
  bool logLine = cv_debugLogEvents.Int() != 0;
  if (!logLine && cv_debugUserStub.Int() != 0) {
    const DictValue* uid = properties.Find("uid");
    logLine = uid && !uid->IsNull() && uid->ToInt64() == 0;
  }
  if (logLine) {
    String json;
    properties.WriteJson(json);
    CORE_LOG(LOG_INFO, "Analytics event '%s': %s", name, json.c_str());
  }
  if (const char* path = cv_debugToFile.GetString(); path && *path) WriteDebugFile(path, name, properties, targets);
  if ((targets & kAnalyticsTargetTA) && cv_taEnabled.Int() != 0 && analytics::RouteEvent(name, cv_routeTA.GetString()))
    QueueTAEvent(name, properties);
}

void Analytics::SendUserEvent(u64 uid, i32 sessionId, const char* name, Dict& properties, i32 targets) {
  if (uid == 0) return;
  properties.SetInt64("uid", static_cast<i64>(uid));
  // Overwrites a "sessionId" the caller had set; QueueTAEvent later turns it into the text field
  // "sid".
  properties.SetInt("sessionId", sessionId);
  SendEvent(name, properties, targets);
}

// ---- the upload ----

static void HexDigest(const u8* digest, u32 n, String& out) {
  static const char kHex[] = "0123456789abcdef";
  for (u32 i = 0; i < n; ++i) {
    // High half first: the byte 0xAF gives "af", and a 20-byte digest gives 40 characters.
    out.PushBack(kHex[digest[i] >> 4]);
    out.PushBack(kHex[digest[i] & 15]);
  }
}

// Takes the whole batch out of the state before anything can fail, and puts nothing back: an empty
// URL, an absent HTTP client or a failed upload loses these events, but they never pile up.
void Analytics::FlushBatch() {
  if (!g_an.inited || g_an.pendingBatch.Empty()) return;
  const String url(IsClient() ? g_an.clientUploadUrl.View() : StringView(cv_taUrl.GetString()));
  const String secret(IsClient() ? g_an.clientSecret.View() : StringView(cv_taSecret.GetString()));
  const u32 events = g_an.pendingBatch.Count();
  Dict body;
  // A single event is sent as the bare object; two or more go as an array under "ta_events_batch".
  if (events == 1) {
    if (Dict* only = g_an.pendingBatch[0].AsDict()) body.Swap(*only);
  } else {
    body.GetOrAdd("ta_events_batch").SetArrayMove(g_an.pendingBatch);
  }
  g_an.pendingBatch.Clear();
  if (url.Empty()) {
    if (cv_taDebugBatch.Int() != 0) CORE_LOG(LOG_INFO, "TA: skipped batch due to empty url.");
    return;
  }
  const i32 signMethod = cv_taSignMethod.Int();
  // Has to precede WriteJson, so that the secret is part of the text that is signed and sent.
  if (signMethod & 1) body.SetString("secret", secret.View());
  String text;
  body.WriteJson(text);
  HTTPRequestOptions options;
  options.failOnHttpError = true;
  // Points into `text`, which must stay unchanged until the request has been made; the signature
  // below covers exactly these bytes.
  options.body = text.c_str();
  options.bodyLength = text.Length();
  if (signMethod & 2) {
    u8 digest[20];
    HmacSha1(secret.c_str(), text.c_str(), static_cast<i32>(text.Length()), digest);
    String header("Authorization: ");
    HexDigest(digest, 20, header);
    options.headers.PushBack(std::move(header));
  }
  options.headers.EmplaceBack("Content-Type:application/json");
  if (cv_taDebugBatch.Int() != 0)
    CORE_LOG(LOG_INFO, "TA send event with batch size %u, body size %u", events, text.Length());
  HTTPClient* client = HTTPClient::Get();
  if (!client) {
    CORE_LOG(LOG_WARNING, "TA: %s", ErrorCodeName(ErrorCode::NETWORK));
    return;
  }
  u32 id = 0;
  HTTPResponseFuture upload = client->Request(url.c_str(), options, &id);
  const bool started = id != 0;
  // Counted before the callback is attached, so that a completion running at once finds the count
  // already raised. A request that left the id at 0 is neither added nor subtracted.
  if (started) ++g_an.uploadsInFlight;
  std::move(upload).Then([started](Result<HTTPResponse>& r) {
    if (r.code != ErrorCode::OK) CORE_LOG(LOG_WARNING, "TA: %s", ErrorCodeName(r.code));
    if (started) --g_an.uploadsInFlight;
  });
  const i32 period = IsClient() ? cv_clBatchFlushPeriod.Int() : cv_taBatchFlushPeriod.Int();
  // A period of 30 puts the deadline 30000 ms ahead. The early returns above leave the old
  // deadline standing.
  g_an.flushDeadline = GetUnixTimeMs() + 1000ll * period;
}

// ---- life ----

void Analytics::Init() {
  CORE_CHECK(!g_an.inited);
  // An environment chosen before the start takes effect now; none chosen leaves the client's endpoint
  // empty without a warning (the handler warns when a change names no environment).
  if (cv_clEnvironment.GetString()[0] != 0) OnEnvironmentChanged(&cv_clEnvironment, nullptr);
  StatsdClient::Start(ProgramKind);
  g_an.pendingBatch.Clear();
  const i32 period = IsClient() ? cv_clBatchFlushPeriod.Int() : cv_taBatchFlushPeriod.Int();
  g_an.flushDeadline = GetUnixTimeMs() + 1000ll * period;
  g_an.uploadsInFlight = 0;
  g_an.inited = true;
}

// Neither flushes nor waits: to get the last events out, call FlushBatch and WaitForUploads first.
void Analytics::Shutdown() {
  g_an.inited = false;
  g_an.uploadsInFlight = 0;
  g_an.pendingBatch.Free();
  StatsdClient::Shutdown();
}

bool Analytics::IsInited() { return g_an.inited; }
i32 Analytics::UploadsInFlight() { return g_an.uploadsInFlight; }
i64 Analytics::FlushDeadline() { return g_an.flushDeadline; }
u32 Analytics::PendingCount() { return g_an.pendingBatch.Count(); }
void Analytics::SetDbWriter(AnalyticsDbWriter writer) { g_an.dbWriter = writer; }
void Analytics::SetAppVersion(StringView version) { g_an.appVersion.Assign(version); }

bool Analytics::WaitForUploads() {
  HTTPClient* client = HTTPClient::Get();
  if (!client) return true;
  const i64 deadline = GetUnixTimeMs() + static_cast<i64>(cv_clBatchFlushTimeout.Float() * 1000.0f);
  while (g_an.uploadsInFlight != 0) {
    if (GetUnixTimeMs() > deadline) {
      CORE_LOG(LOG_INFO, "GFlushTaEventsHandler was interrupted due to a timeout.");
      return false;
    }
    // The completions that lower the count run in here; without this call the loop could end only
    // by the timeout.
    client->Update();
    client->WaitForActivity(10);
  }
  return true;
}
