/*
 * Keeps a list of routes and walks all of it for each request, testing every pattern with
 * MatchRoutePattern. Dispatch collects pass-through routes on the way, settles on one winner and,
 * if that has a nested router, calls itself there with the rest of the path. AllowedMethods makes
 * the same walk but gathers method bits instead of choosing. The matched list points into
 * m_routes, so its entries hold only while the routes stay unchanged.
 */
#include "Net/HTTPRouter.h"

#include "Core/Base/Log.h"

namespace {

bool IsWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool StartsWithSlash(StringView s) { return s.len > 0 && s.ptr[0] == '/'; }

bool EndsWithDoubleStar(StringView s) {
  return s.len >= 3 && s.ptr[s.len - 3] == '/' && s.ptr[s.len - 2] == '*' && s.ptr[s.len - 1] == '*';
}

// Bits 1 to 7, which is 254: bit 0 stands for Unknown and is no method to offer.
constexpr u32 kAllMethods = ((1u << kHTTPRequestMethodCount) - 1) & ~1u;

// The part of the path a nested router sees: from the "/" before the winner's "**", or nothing.
StringView NestedPath(const HTTPRoute& winner, StringView path) {
  StringView tail;
  MatchRoutePattern(path, winner.pattern.View(), tail);
  if (tail.len > 0 && tail.ptr[0] != '/') tail = StringView(tail.ptr - 1, tail.len + 1);
  return StartsWithSlash(tail) ? tail : StringView();
}

}  // namespace

HTTPMethodRouting HTTPMethodFromName(StringView name) {
  struct Entry {
    const char* name;
    HTTPRequestMethod method;
  };
  static constexpr Entry kNames[] = {{"GET", HTTPRequestMethod::GET},         {"POST", HTTPRequestMethod::POST},
                                     {"PUT", HTTPRequestMethod::PUT},         {"DELETE", HTTPRequestMethod::DELETE},
                                     {"OPTIONS", HTTPRequestMethod::OPTIONS}, {"PATCH", HTTPRequestMethod::PATCH},
                                     {"PURGE", HTTPRequestMethod::PURGE}};
  HTTPMethodRouting r;
  if (name == StringView("HEAD")) {
    r.method = HTTPRequestMethod::GET;
    r.headersOnly = true;
    return r;
  }
  for (const Entry& e : kNames)
    if (name == StringView(e.name)) r.method = e.method;
  return r;
}

const char* HTTPRequestMethodName(HTTPRequestMethod method) {
  static constexpr const char* kNames[kHTTPRequestMethodCount] = {"unknown", "GET",     "POST",  "PUT",
                                                                  "DELETE",  "OPTIONS", "PATCH", "PURGE"};
  const u32 i = static_cast<u32>(method);
  return i < kHTTPRequestMethodCount ? kNames[i] : "unknown";
}

bool MatchRoutePattern(StringView path, StringView pattern, StringView& tail) {
  u32 p = 0, q = 0;
  while (p < path.len) {
    if (q >= pattern.len) return false;
    const char c = pattern.ptr[q];
    if (c == '*') {
      if (q + 2 == pattern.len && pattern.ptr[q + 1] == '*') {
        tail = StringView(path.ptr + p, path.len - p);
        return true;
      }
      while (p < path.len && IsWordByte(path.ptr[p])) ++p;
      ++q;
      continue;
    }
    if (c != path.ptr[p]) return false;
    ++p;
    ++q;
  }
  const u32 left = pattern.len - q;
  if (left == 0) return true;
  const StringView rest(pattern.ptr + q, left);
  if (rest == StringView("**") || rest == StringView("*")) {
    tail = StringView(path.ptr + path.len, 0);
    return true;
  }
  return false;
}

bool HTTPRouter::AddRoute(HTTPRequestMethod method, StringView pattern, HTTPHandler&& handler, StringView name) {
  HTTPRoute route;
  route.method = method;
  route.pattern = pattern;
  route.handler = std::move(handler);
  route.name = name;
  return Add(std::move(route));
}

bool HTTPRouter::Add(HTTPRoute&& route) {
  if (!StartsWithSlash(route.pattern.View())) {
    CORE_LOG(LOG_ERROR, "HTTPRouter::AddRoute: !route.pattern.starts_with( \"/\" ) for '%s'", route.pattern.c_str());
    return false;
  }
  // NestedPath relies on this ending to find the slash where the nested path begins.
  if (route.nested && !EndsWithDoubleStar(route.pattern.View())) {
    CORE_LOG(LOG_ERROR, "HTTPRouter::AddRoute: !route.pattern.ends_with( \"/\" ) for '%s'", route.pattern.c_str());
    return false;
  }
  m_routes.PushBack(std::move(route));
  return true;
}

bool HTTPRouter::Dispatch(HTTPRequestMethod method, StringView path, Vector<const HTTPRoute*>& matched,
                          StaticString256_t& label) const {
  const HTTPRoute* winner = nullptr;
  for (const HTTPRoute& r : m_routes) {
    // Unknown on either side passes the filter, so a request with an unlisted method can reach
    // routes of every method.
    if (r.method != HTTPRequestMethod::Unknown && method != HTTPRequestMethod::Unknown && r.method != method) continue;
    StringView tail;
    if (!MatchRoutePattern(path, r.pattern.View(), tail)) continue;
    if (r.passThrough) {
      matched.PushBack(&r);
      continue;
    }
    const bool hasMethod = r.method != HTTPRequestMethod::Unknown;
    if (!winner) {
      winner = &r;
      continue;
    }
    const bool winnerHasMethod = winner->method != HTTPRequestMethod::Unknown;
    if (hasMethod && !winnerHasMethod)
      winner = &r;
    else if (hasMethod == winnerHasMethod && r.pattern.Length() > winner->pattern.Length())
      winner = &r;
  }
  // Pass-through routes may already be in matched when this returns false.
  if (!winner) return false;
  matched.PushBack(winner);
  label.Append(winner->pattern.View());
  if (!winner->nested) return true;
  u32 len = label.Length();
  while (len > 0 && (label[len - 1] == '*' || label[len - 1] == '/')) --len;
  label.Truncate(len);
  // The choice is final: if the nested router finds nothing, the result is false, no other outer
  // route is tried, and matched and label keep what was added.
  return winner->nested->Dispatch(method, NestedPath(*winner, path), matched, label);
}

u32 HTTPRouter::AllowedMethods(StringView path) const {
  u32 mask = 1u << static_cast<u32>(HTTPRequestMethod::OPTIONS);
  for (const HTTPRoute& r : m_routes) {
    StringView tail;
    if (!MatchRoutePattern(path, r.pattern.View(), tail)) continue;
    if (r.nested) {
      // A nested route adds what its router allows for the rest of the path; its own method is not
      // added.
      mask |= r.nested->AllowedMethods(NestedPath(r, path)) & ~(1u << static_cast<u32>(HTTPRequestMethod::OPTIONS));
      continue;
    }
    mask |= r.method == HTTPRequestMethod::Unknown ? kAllMethods : 1u << static_cast<u32>(r.method);
  }
  return mask;
}

void AppendAllowedMethodsText(u32 methods, String& out) {
  bool first = true;
  auto add = [&](const char* name) {
    if (!first) out.Append(", ", 2);
    out.Append(StringView(name));
    first = false;
  };
  // Starts at 1 to pass over Unknown. GET, POST and OPTIONS are bits 2, 4 and 32, so a mask of 38
  // gives "GET, HEAD, POST, OPTIONS".
  for (u32 m = 1; m < kHTTPRequestMethodCount; ++m) {
    if (!(methods & (1u << m))) continue;
    add(HTTPRequestMethodName(static_cast<HTTPRequestMethod>(m)));
    if (m == static_cast<u32>(HTTPRequestMethod::GET)) add("HEAD");
  }
}
