// Registrations of the endpoint settings and commands (see EndpointConfig.h).
#include "Net/EndpointConfig.h"

#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Text/String.h"

namespace Net {

EndpointCommandHooks& EndpointHooks() {
  static EndpointCommandHooks hooks;
  return hooks;
}

namespace EndpointSettings {
// Non-zero: every cluster API request logs its API, resource and credentials name.
CVar KubernetesDebug("Kubernetes.Debug", CVAR_INT, "0");
// API server URL and namespace of the credentials named "cvar-driven".
CVar KubernetesAPIServerUrl("Kubernetes.APIServerUrl", CVAR_STRING, "");
CVar KubernetesNamespace("Kubernetes.Namespace", CVAR_STRING, "default");
// CA file that verifies the API server of the "cvar-driven" credentials (empty: the system store).
CVar KubernetesCA("Kubernetes.CA", CVAR_STRING, "");
// Sent as "Authorization: Bearer <token>" by the "cvar-driven" credentials.
CVar KubernetesBearerToken("Kubernetes.BearerToken", CVAR_STRING, "");
// Semicolon-separated echo-beacon hosts (at most 32 used); a deployment supplies its own.
CVar EchoBeaconsList("MTR.EchoBeaconsList", CVAR_STRING, "");
// Seconds before an idle HTTP server connection is closed; 0: never.
CVar HTTPServerSessionTimeout("HTTPServer.SessionTimeout", CVAR_INT, "90");
// 1 prefers "X-Real-IP", 0 "X-Forwarded-For" (its last entry); the other is the fallback. Read only on
// connections from a configured proxy.
CVar HTTPServerXRealIPOverXFF("HTTPServer.XRealIPOverXFF", "0", 0, 1);
CVar HttpListenPort("http_listenPort", CVAR_INT, "9001");
// More concurrent connections are dropped ("m_sessions is full, dropping connection").
CVar HTTPServerMaxConnections("HTTPServer.MaxConnections", CVAR_INT, "4096");
// Sessions one client address may hold at once (configured proxies aside); 0: no limit.
CVar HTTPServerMaxConnectionsPerAddress("HTTPServer.MaxConnectionsPerAddress", CVAR_INT, "64");
// Seconds a request's headers may take from its first byte (from the accept for a connection's first
// request); 0: only the session time-out applies.
CVar HTTPServerHeaderTimeout("HTTPServer.HeaderTimeout", CVAR_INT, "10");
// Semicolon-separated request paths that are not written to the request log.
CVar HTTPServerRequestLogIgnorePath("HTTPServer.RequestLog.IgnorePath", CVAR_STRING, "");
// Database name; empty falls back to another configured name.
CVar DbName("db_name", CVAR_STRING, "");
// "host:port|options", options such as connpool=<connections>.
CVar DbRedisHost("db_redisHost", CVAR_STRING, "127.0.0.1:6379|connpool=5");
CVar PubSubRedisAddr("PubSub.RedisAddr", CVAR_STRING, "");
// Seconds a Redis channel beyond the first stays open without work; 0: channels are kept.
CVar DbRedisConnPoolShrinkDelay("db_redisConnPoolShrinkDelay", CVAR_INT, "5");
// Milliseconds a Redis command (or a channel's connect and set-up) may wait for its reply; 0: no limit.
CVar DbRedisCommandTimeoutMs("db_redisCommandTimeoutMs", CVAR_INT, "10000");
// Connections of each PostgreSQL endpoint when its owner gives no count.
CVar DbPqConnPoolMult("db_pqConnPoolMult", "1", 1, 64);
// Statements slower than this many milliseconds are logged; 0: none.
CVar DbPqLogQuerries("db_pqLogQuerries", CVAR_INT, "2000");
// Seconds a PostgreSQL connection beyond the first stays open without a statement; 0: kept.
CVar DbPqConnPoolShrinkDelay("db_pqConnPoolShrinkDelay", CVAR_INT, "30");
// Seconds a statement waits for a connection before a closed one is opened again; 0: at once.
CVar DpPqConnPoolExpandDelay("dp_pqConnPoolExpandDelay", CVAR_INT, "5");
// Non-zero: statement statistics in the "DB" table and the metrics registry.
CVar DbPqCollectStats("db_pqCollectStats", CVAR_INT, "1");
// Non-zero: host names are looked up off the loop and handed to libpq as "hostaddr".
CVar DbPqInjectHostaddr("db_pqInjectHostaddr", CVAR_INT, "1");
// A SQL function ("name" or "schema.name") called once after Connect before any statement; empty: none.
CVar DbPqMigrationFinalization("db_pqMigrationFinalization", CVAR_STRING, "");
}  // namespace EndpointSettings

namespace {

CVar s_dbShardingCfgFile("db_shardingCfgFile", CVAR_STRING, "", 0x1000);

void NotRunning(const char* command, const char* endpoint) {
  CORE_LOG(LOG_ERROR, "%s: the %s is not running in this process", command, endpoint);
}

// A rate argument: a finite decimal number; anything else is refused with the text it got.
bool ParseRate(const char* command, const CmdArgs& args, f64& rate) {
  const String text(args.Arg(1));
  char* end = nullptr;
  rate = std::strtod(text.c_str(), &end);
  if (args.Count() < 2 || end == text.c_str() || *end != 0 || !(rate == rate)) {
    CORE_LOG(LOG_ERROR, "%s: requires [rate], a number, got '%s'", command, text.c_str());
    return false;
  }
  return true;
}

ConsoleCommand s_kubernetesRequest("KubernetesAPI.MakeRequest", [](const CmdArgs& args) {
  if (args.Count() < 2) {
    CORE_LOG(LOG_ERROR, "KubernetesAPI.MakeRequest: requires [apiName], e.g. 'api/v1'");
    return;
  }
  if (args.Count() < 3) {
    CORE_LOG(LOG_ERROR, "KubernetesAPI.MakeRequest: requires [resource], e.g. 'pods'");
    return;
  }
  if (args.Count() < 4) {
    CORE_LOG(LOG_ERROR, "KubernetesAPI.MakeRequest: requires [jsonbody], e.g. '{\"key\":\"value\"}'");
    return;
  }
  if (!EndpointHooks().kubernetesRequest) return NotRunning("KubernetesAPI.MakeRequest", "cluster API client");
  EndpointHooks().kubernetesRequest(args.Arg(1), args.Arg(2), args.Arg(3), args.Arg(4));
});

ConsoleCommand s_redisBench("redis_bench", [](const CmdArgs& args) {
  f64 rate = 0;
  if (!ParseRate("redis_bench", args, rate)) return;
  if (!EndpointHooks().redisBenchRate) return NotRunning("redis_bench", "Redis endpoint");
  EndpointHooks().redisBenchRate(rate);
});

ConsoleCommand s_postgresBench("postgres_bench", [](const CmdArgs& args) {
  f64 rate = 0;
  if (!ParseRate("postgres_bench", args, rate)) return;
  if (!EndpointHooks().postgresBenchRate) return NotRunning("postgres_bench", "PostgreSQL endpoint");
  EndpointHooks().postgresBenchRate(rate);
});

ConsoleCommand s_pubSubSubscribe("PubSub.RedisSubscribe", [](const CmdArgs& args) {
  if (!EndpointHooks().pubSubTestSubscribe) return NotRunning("PubSub.RedisSubscribe", "publish/subscribe endpoint");
  EndpointHooks().pubSubTestSubscribe(args.Arg(1));
});

ConsoleCommand s_pubSubPublish("PubSub.RedisPublish", [](const CmdArgs& args) {
  if (args.Count() < 3 || !EndpointHooks().pubSubPublish) return;
  EndpointHooks().pubSubPublish(args.Arg(1), args.Arg(2));
});

}  // namespace

}  // namespace Net
