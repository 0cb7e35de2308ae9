// Settings and console commands of the endpoints above the socket service: the cluster API client,
// route tracing, the HTTP server and the Redis, publish/subscribe and PostgreSQL endpoints.
//
// The variables are registered here, before main, so that configuration files can set them whatever
// modules a program links. The commands check their arguments here and hand the work to the endpoint
// through `EndpointCommandHooks`, which each endpoint fills when it starts; a command whose endpoint is
// not running in this process says so at ERROR. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class CVar;

namespace Net {

struct EndpointCommandHooks {
  // apiName, resource, JSON body, credentials name (empty: the default credentials).
  void (*kubernetesRequest)(StringView apiName, StringView resource, StringView jsonBody,
                            StringView credentials) = nullptr;
  void (*redisBenchRate)(f64 rate) = nullptr;
  void (*postgresBenchRate)(f64 rate) = nullptr;
  // An empty channel only removes the previous test subscription.
  void (*pubSubTestSubscribe)(StringView channel) = nullptr;
  // Null when publish/subscribe is not set up.
  void (*pubSubPublish)(StringView channel, StringView message) = nullptr;
};
EndpointCommandHooks& EndpointHooks();

// The endpoint variables, for their readers.
namespace EndpointSettings {
extern CVar KubernetesDebug;
extern CVar KubernetesAPIServerUrl;
extern CVar KubernetesNamespace;
extern CVar KubernetesCA;
extern CVar KubernetesBearerToken;
extern CVar EchoBeaconsList;
extern CVar HTTPServerSessionTimeout;
extern CVar HTTPServerXRealIPOverXFF;
extern CVar HttpListenPort;
extern CVar HTTPServerMaxConnections;
extern CVar HTTPServerMaxConnectionsPerAddress;
extern CVar HTTPServerHeaderTimeout;
extern CVar HTTPServerRequestLogIgnorePath;
extern CVar DbName;
extern CVar DbRedisHost;
extern CVar PubSubRedisAddr;
extern CVar DbRedisConnPoolShrinkDelay;
extern CVar DbRedisCommandTimeoutMs;
extern CVar DbPqConnPoolMult;
extern CVar DbPqLogQuerries;
extern CVar DbPqConnPoolShrinkDelay;
extern CVar DpPqConnPoolExpandDelay;
extern CVar DbPqCollectStats;
extern CVar DbPqInjectHostaddr;
extern CVar DbPqMigrationFinalization;
}  // namespace EndpointSettings

}  // namespace Net
