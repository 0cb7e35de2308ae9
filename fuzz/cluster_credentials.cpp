// Cluster credentials from a settings text of any bytes: whatever the file holds, reading never
// fails hard, the token carries no surrounding white space, and a request URL built from the record
// holds the base address and the resource.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Net/KubernetesAPI.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 65536) return 0;
  Dict settings;
  if (!ParseJSONToDict(reinterpret_cast<const char*>(input), static_cast<u32>(size), settings)) return 0;
  KubernetesCredentials creds;
  creds.ReadFromDict(settings);
  const StringView token = creds.token.View();
  if (token.len > 0) {
    const char first = token.ptr[0], last = token.ptr[token.len - 1];
    Require(first != ' ' && first != '\n' && first != '\r' && first != '\t');
    Require(last != ' ' && last != '\n' && last != '\r' && last != '\t');
  }
  Require(KubernetesAPI::TrimmedText(token).len == token.len);
  KubernetesRequest request;
  request.apiName = "api/v1";
  request.resource = "pods";
  String url;
  KubernetesAPI::BuildURL(creds, request, url);
  Require(url.Length() >= creds.apiServerURL.Length() + request.resource.len);
  return 0;
}
