// The client of the cluster's API server: REST requests with a bearer token, sent through the HTTP client.
//
// Credentials are found by cluster name: "in-cluster" is the pod's own service account (the folder
// `Kubernetes.ServiceAccountDir` with the files "namespace", "token" and "ca.crt", and the API server at
// `Kubernetes.InClusterURL`), re-read when a request comes more than 60 s after the last good read; any
// other name asks the installed resolver and falls back to the record made from the `Kubernetes.*`
// console variables ("cvar-driven") when its token is set.
//
// Trust: the in-cluster API server is verified against the service account's "ca.crt" and nothing
// else; the cvar-driven one against `Kubernetes.CA` when set, else the HTTP client's store. Tokens and
// namespaces are trimmed of surrounding white space as they are read, and no header goes out that
// holds a CR or LF (such a request fails with INVALID_PARAMS and is logged), so a file or setting can
// never add header lines of its own.
//
// Failures come back through the future: no credentials give INVALID_PARAMS with the message "can't
// find credentials for cluster"; transport and HTTP failures are the HTTP client's. Main thread only
// (the records are plain globals).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Types/Function.h"
#include "Core/Types/SharedString.h"
#include "Net/HTTPClient.h"

class Dict;

struct KubernetesCredentials {
  SharedString cluster;  // the cluster's name
  String apiServerURL;   // base URL of the API server
  String token;          // the bearer token, trimmed
  SharedString ns;       // the default namespace
  String caFile;         // PEM file that verifies the API server; empty: the HTTP client's store

  void Clear();
  // "cluster", "apiServerURL", "token", "ns" and "caFile"; a missing key leaves the value empty. A
  // settings file is outside input: the token is trimmed here as well.
  void ReadFromDict(const Dict& dict);
};

struct KubernetesRequest {
  StringView apiName;    // "api/v1"
  StringView resource;   // "pods" or "pods/<name>"
  StringView nameSpace;  // empty: the credentials' ns; "NO-NAMESPACE": a cluster-scoped path
  StringView body;       // JSON text; empty: no body
  bool isPatch = false;  // the body is a JSON patch (sent with PATCH)
};

namespace KubernetesAPI {

constexpr const char* kInClusterName = "in-cluster";
constexpr const char* kCvarDrivenName = "cvar-driven";
constexpr i64 kInClusterRefreshMs = 60000;

HTTPResponseFuture MakeRequest(StringView clusterName, const KubernetesRequest& request);

// (Re)reads the service account; false, with the URL and token emptied, when a file is missing.
bool LoadInClusterConfig();
// Rebuilds the cvar-driven record from the console variables.
void LoadCvarConfig();
// Clears both records, the refresh deadline and the resolver (application shutdown).
void Clear();

// Cluster name to credentials, or null; none is installed by the program itself.
using CredentialsResolver = InplaceFunction<const KubernetesCredentials*(StringView cluster)>;
void SetCredentialsResolver(CredentialsResolver resolver);

// The records, for the network start-up and tests.
const KubernetesCredentials& InClusterCredentials();
const KubernetesCredentials& CvarCredentials();
i64 InClusterRefreshDeadline();

// The wall clock of the refresh deadline (Unix ms); null restores the system clock. Tests only.
using ClockFn = i64 (*)();
void SetClock(ClockFn clock);

// The URL of a request for the credentials (exactly one "/" between the parts).
void BuildURL(const KubernetesCredentials& creds, const KubernetesRequest& request, String& out);

// The text without white space at either end.
StringView TrimmedText(StringView text);

// The network start-up's hook: loads the in-cluster record and installs the console command's handler.
void Start();

}  // namespace KubernetesAPI
