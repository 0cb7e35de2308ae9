// The cluster API client (see KubernetesAPI.h).
#include "Net/KubernetesAPI.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/Clock.h"
#include "Core/Types/Dict.h"
#include "Net/EndpointConfig.h"

namespace KubernetesAPI {

namespace {

// The standard place where the cluster mounts a pod's service account, and the API server's
// in-cluster address; settings so that tests and other deployments can point them elsewhere.
CVar cv_serviceAccountDir("Kubernetes.ServiceAccountDir", CVAR_STRING, "/var/run/secrets/kubernetes.io/serviceaccount");
CVar cv_inClusterURL("Kubernetes.InClusterURL", CVAR_STRING, "https://kubernetes.default.svc");

constexpr const char* kNoNamespace = "NO-NAMESPACE";
constexpr u32 kUrlReserve = 1025;
constexpr u32 kDebugCut = 256;

KubernetesCredentials g_inCluster;
i64 g_inClusterDeadline = 0;
KubernetesCredentials g_cvarDriven;
bool g_cvarLoaded = false;
CredentialsResolver g_resolver;
ClockFn g_clock = nullptr;

i64 NowMs() { return g_clock ? g_clock() : GetUnixTimeMs(); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

StringView TrimmedText(StringView text) {
  u32 from = 0, to = text.len;
  while (from < to && IsBlank(text.ptr[from])) ++from;
  while (to > from && IsBlank(text.ptr[to - 1])) --to;
  return StringView(text.ptr + from, to - from);
}

namespace {

bool HasLineBreak(StringView text) {
  for (u32 i = 0; i < text.len; ++i)
    if (text.ptr[i] == '\r' || text.ptr[i] == '\n') return true;
  return false;
}

// The file's text, trimmed; false when it cannot be read.
bool ReadTrimmedText(StringView dir, const char* name, String& out) {
  String path(dir);
  if (path.Empty() || path[path.Length() - 1] != '/') path.PushBack('/');
  path.Append(StringView(name));
  u8* buffer = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path.View(), &buffer, &size)) return false;
  out.Assign(TrimmedText(StringView(reinterpret_cast<const char*>(buffer), u32(size))));
  GlobalHeap::Free(buffer);
  return true;
}

bool CvarChanged(CVar*, void*) {
  g_cvarLoaded = false;  // rebuilt on the next use, after the new value is stored
  return true;
}

struct HookCvars {
  HookCvars() {
    Net::EndpointSettings::KubernetesAPIServerUrl.SetCallback(&CvarChanged, nullptr);
    Net::EndpointSettings::KubernetesNamespace.SetCallback(&CvarChanged, nullptr);
    Net::EndpointSettings::KubernetesBearerToken.SetCallback(&CvarChanged, nullptr);
    Net::EndpointSettings::KubernetesCA.SetCallback(&CvarChanged, nullptr);
  }
};

const KubernetesCredentials* CvarRecord() {
  static HookCvars s_hook;
  if (!g_cvarLoaded) LoadCvarConfig();
  return g_cvarDriven.token.Empty() ? nullptr : &g_cvarDriven;
}

const KubernetesCredentials* FindCredentials(StringView cluster) {
  if (cluster == StringView(kInClusterName)) {
    if (g_inClusterDeadline < NowMs()) LoadInClusterConfig();
    return &g_inCluster;
  }
  if (g_resolver) {
    if (const KubernetesCredentials* found = g_resolver(cluster)) return found;
  }
  return CvarRecord();
}

void ConsoleRequest(StringView apiName, StringView resource, StringView body, StringView cluster) {
  KubernetesRequest request;
  request.apiName = apiName;
  request.resource = resource;
  request.body = body;
  MakeRequest(cluster, request).Then([](HTTPResponse& response) {
    const String text(response.BodyText());
    CORE_LOG(LOG_INFO, "KubernetesAPI.MakeRequest: %s", text.c_str());
  });
}

}  // namespace

HTTPResponseFuture MakeRequest(StringView clusterName, const KubernetesRequest& request) {
  const KubernetesCredentials* creds = FindCredentials(clusterName);
  if (!creds)
    return MakeFailedFuture<HTTPResponse>(ErrorCode::INVALID_PARAMS,
                                          DictValue::FromString(StringView("can't find credentials for cluster")));
  HTTPClient* client = HTTPClient::Get();
  if (!client) return MakeFailedFuture<HTTPResponse>(ErrorCode::OPERATION_CANCELLED);

  HTTPRequestOptions options;
  options.failOnHttpError = true;  // transport and HTTP failures fail the future
  options.headers.PushBack(String("Authorization: Bearer "));
  options.headers.Back().Append(creds->token.View());
  if (!request.body.empty())
    options.headers.PushBack(
        String(request.isPatch ? "Content-Type: application/json-patch+json" : "Content-Type: application/json"));
  for (const String& header : options.headers) {
    if (HasLineBreak(header.View())) {
      CORE_LOG(LOG_ERROR, "KubernetesAPI::MakeRequest(%.*s): a header of credentials '%s' holds a line break; not sent",
               int(request.resource.len), request.resource.ptr, creds->cluster.c_str());
      return MakeFailedFuture<HTTPResponse>(ErrorCode::INVALID_PARAMS,
                                            DictValue::FromString(StringView("header value with a line break")));
    }
  }
  String url;
  BuildURL(*creds, request, url);
  if (HasLineBreak(url.View())) {
    CORE_LOG(LOG_ERROR, "KubernetesAPI::MakeRequest: the URL for credentials '%s' holds a line break; not sent",
             creds->cluster.c_str());
    return MakeFailedFuture<HTTPResponse>(ErrorCode::INVALID_PARAMS,
                                          DictValue::FromString(StringView("URL with a line break")));
  }
  if (request.isPatch) options.method = HTTP_PATCH;
  if (!request.body.empty()) {
    options.body = request.body.ptr;
    options.bodyLength = request.body.len;
  }
  if (!creds->caFile.Empty()) options.caFile = creds->caFile.c_str();
  if (Net::EndpointSettings::KubernetesDebug.Int() > 0) {
    const u32 resourceLen = request.resource.len < kDebugCut ? request.resource.len : kDebugCut;
    const u32 bodyLen = request.body.len < kDebugCut ? request.body.len : kDebugCut;
    CORE_LOG(LOG_INFO, "KubernetesAPI::MakeRequest(%.*s, %.*s) using creds '%s'", int(resourceLen),
             request.resource.ptr, int(bodyLen), request.body.ptr, creds->cluster.c_str());
  }
  return client->Request(url.c_str(), options);
}

void BuildURL(const KubernetesCredentials& creds, const KubernetesRequest& request, String& out) {
  out.Clear();
  out.Reserve(kUrlReserve);
  out.Append(creds.apiServerURL.View());
  if (out.Empty() || out[out.Length() - 1] != '/') out.PushBack('/');
  out.Append(request.apiName);
  out.PushBack('/');
  if (!(request.nameSpace == StringView(kNoNamespace))) {
    out.Append(StringView("namespaces/"));
    out.Append(request.nameSpace.empty() ? creds.ns.View() : request.nameSpace);
    out.PushBack('/');
  }
  out.Append(request.resource);
}

bool LoadInClusterConfig() {
  g_inCluster.apiServerURL.Clear();
  g_inCluster.token.Clear();
  const StringView dir(cv_serviceAccountDir.GetString());
  String ns, token;
  if (!ReadTrimmedText(dir, "namespace", ns) || !ReadTrimmedText(dir, "token", token)) return false;
  String ca(dir);
  if (ca.Empty() || ca[ca.Length() - 1] != '/') ca.PushBack('/');
  ca.Append(StringView("ca.crt"));
  if (!FileSystem::Exists(ca.View())) {
    // Without the cluster's CA the API server could not be told from an impostor.
    CORE_LOG(LOG_ERROR, "KubernetesAPI::LoadInClusterConfig: no CA file '%s'", ca.c_str());
    return false;
  }
  g_inCluster.cluster = SharedString(kInClusterName);
  String url(cv_inClusterURL.GetString());
  while (!url.Empty() && url[url.Length() - 1] == '/') url.SetLength(url.Length() - 1);
  g_inCluster.apiServerURL.MoveAssign(url);
  g_inCluster.token.MoveAssign(token);
  g_inCluster.ns = SharedString(ns.View());
  g_inCluster.caFile.MoveAssign(ca);
  g_inClusterDeadline = NowMs() + kInClusterRefreshMs;
  return true;
}

void LoadCvarConfig() {
  using namespace Net::EndpointSettings;
  g_cvarDriven.cluster = SharedString(kCvarDrivenName);
  g_cvarDriven.apiServerURL.Assign(StringView(KubernetesAPIServerUrl.GetString()));
  g_cvarDriven.token.Assign(TrimmedText(StringView(KubernetesBearerToken.GetString())));
  g_cvarDriven.ns = SharedString(TrimmedText(StringView(KubernetesNamespace.GetString())));
  g_cvarDriven.caFile.Assign(StringView(KubernetesCA.GetString()));
  g_cvarLoaded = true;
}

void Clear() {
  g_inCluster.Clear();
  g_inClusterDeadline = 0;
  g_cvarDriven.Clear();
  g_cvarLoaded = false;
  g_resolver = nullptr;
  if (Net::EndpointHooks().kubernetesRequest == &ConsoleRequest) Net::EndpointHooks().kubernetesRequest = nullptr;
}

void SetCredentialsResolver(CredentialsResolver resolver) { g_resolver = std::move(resolver); }
const KubernetesCredentials& InClusterCredentials() { return g_inCluster; }
const KubernetesCredentials& CvarCredentials() {
  CvarRecord();
  return g_cvarDriven;
}
i64 InClusterRefreshDeadline() { return g_inClusterDeadline; }
void SetClock(ClockFn clock) { g_clock = clock; }

void Start() {
  LoadInClusterConfig();
  Net::EndpointHooks().kubernetesRequest = &ConsoleRequest;
}

}  // namespace KubernetesAPI

void KubernetesCredentials::Clear() {
  cluster.Reset();
  ns.Reset();
  apiServerURL.Clear();
  token.Clear();
  caFile.Clear();
}

void KubernetesCredentials::ReadFromDict(const Dict& dict) {
  Clear();
  String text;
  dict.GetStringByName("cluster", text);
  cluster = SharedString(text.View());
  dict.GetStringByName("apiServerURL", apiServerURL);
  dict.GetStringByName("token", text);
  token.Assign(KubernetesAPI::TrimmedText(text.View()));
  dict.GetStringByName("ns", text);
  ns = SharedString(text.View());
  dict.GetStringByName("caFile", caFile);
}
