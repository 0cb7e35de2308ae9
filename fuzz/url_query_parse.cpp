// Request targets and query texts of any bytes through the URL split, the argument parser and the
// router: spans stay inside the text (values may point into their decoded strings), names are never
// empty and hold no separator, a route's tail is the end of the path, and percent-encoding any bytes
// decodes back to them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Net/HTTPRouter.h"
#include "Net/URLUtils.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

bool Inside(StringView part, const char* text, u32 size) {
  return part.len == 0 || (part.ptr >= text && part.ptr + part.len <= text + size);
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 16)) return 0;
  char* text = new char[size ? size : 1];
  std::memcpy(text, input, size);
  const u32 n = static_cast<u32>(size);
  const StringView view(text, n);

  StringView path, query;
  if (SplitRequestTarget(view, path, query)) Require(Inside(path, text, n) && Inside(query, text, n));
  // The whole input as a query as well: the argument parser sees every byte.
  for (StringView q : {query, view}) {
    Vector<URLArgument> args;
    Vector<String> decoded;
    ParseQueryArguments(q, args, decoded);
    for (const URLArgument& a : args) {
      Require(a.name.len > 0 && Inside(a.name, text, n));
      for (u32 i = 0; i < a.name.len; ++i)
        Require(a.name.ptr[i] != '&' && a.name.ptr[i] != '?' && a.name.ptr[i] != '=');
      bool inDecoded = false;
      for (const String& d : decoded) inDecoded |= a.value.ptr == d.c_str() && a.value.len == d.Length();
      Require(inDecoded || Inside(a.value, text, n));
    }
  }

  // Paths of any bytes against routes of every pattern form.
  static HTTPRouter* router = [] {
    static HTTPRouter nested;
    nested.AddRoute(HTTPRequestMethod::GET, "/users/*", {}, "user");
    auto* r = new HTTPRouter;
    r->AddRoute(HTTPRequestMethod::GET, "/Status", {}, "status");
    r->AddRoute(HTTPRequestMethod::Unknown, "/files/**", {}, "files");
    r->AddRoute(HTTPRequestMethod::POST, "/a/*/b/**/c", {}, "inner");
    HTTPRoute mount;
    mount.pattern = "/api/**";
    mount.nested = &nested;
    r->Add(std::move(mount));
    return r;
  }();
  const StringView routed = path.len ? path : view;
  for (u32 i = 0; i < router->Count(); ++i) {
    StringView tail;
    if (MatchRoutePattern(routed, router->At(i).pattern.View(), tail) && tail.ptr)
      Require(tail.ptr >= routed.ptr && tail.ptr + tail.len == routed.ptr + routed.len);
  }
  Vector<const HTTPRoute*> matched;
  StaticString256_t label;
  if (router->Dispatch(HTTPRequestMethod::GET, routed, matched, label)) Require(!matched.Empty());
  Require(router->AllowedMethods(routed) & (1u << static_cast<u32>(HTTPRequestMethod::OPTIONS)));

  const String dec = PercentDecode(view);
  Require(dec.Length() <= n);
  String enc;
  PercentEncode(view, enc);
  const String back = PercentDecode(enc.View());
  Require(back.Length() == n && std::memcmp(back.c_str(), text, n) == 0);
  delete[] text;
  return 0;
}
