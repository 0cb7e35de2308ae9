// `HTTPRouter`: maps a request's method and path to the handlers of the HTTP server.
//
// Routes are added at start-up (`AddRoute`) and kept in the order added. A pattern is matched byte for
// byte with letter case against the whole path: "*" takes the longest run of [A-Za-z0-9_] (possibly
// empty), a "**" that ends the pattern takes the rest of the path (the tail), a "**" elsewhere is two
// single "*". `Dispatch` picks one winner among the matching ordinary routes: a route with a method
// beats one without; between equals the longer pattern wins, on equal length the earlier route.
// Pass-through routes that match go into the matched list ahead of the winner. A winner with a nested
// router hands the rest of the path (from the "/" before its "**") to that router.
//
// HEAD is routed as GET (HTTPRequestMethod.h); OPTIONS is answered by the server from
// `AllowedMethods`, the methods of every route that matches the path, written in upper case.
//
// Threads: built during start-up, then read by the server's thread only; no locks, no allocation
// while matching.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Function.h"
#include "Net/HTTPRequestMethod.h"

class HTTPResponseHandle;
class HTTPRouter;

using HTTPHandler = InplaceFunction<void(HTTPResponseHandle&&)>;

struct HTTPRoute {
  HTTPRequestMethod method = HTTPRequestMethod::Unknown;  // Unknown (0) matches every method
  String pattern;
  HTTPRouter* nested = nullptr;
  HTTPHandler handler;  // an empty one is skipped when handlers run
  u32 flags = 0;        // ORed into the session's handler flags; bit 1 (2) runs the response hook
  bool passThrough = false;
  String name;
  Vector<String> extra;
};

class HTTPRouter {
 public:
  // Appends an ordinary route. A pattern that is empty or does not start with "/" is dropped with an
  // error line. Returns whether the route was added.
  bool AddRoute(HTTPRequestMethod method, StringView pattern, HTTPHandler&& handler, StringView name);
  // Appends a route as given; also refuses a nested router whose pattern does not end in "/**".
  bool Add(HTTPRoute&& route);

  // Fills matched (pass-through routes, then the winner, then what a nested router adds) and appends
  // the winner's pattern to label. False when no ordinary route matches (the server answers 404).
  bool Dispatch(HTTPRequestMethod method, StringView path, Vector<const HTTPRoute*>& matched,
                StaticString256_t& label) const;

  // Bit (1 << method) for every method a route matching the path takes (a route of method 0 gives
  // all of them); OPTIONS is always in it. Nested routers are looked at for their part of the path.
  u32 AllowedMethods(StringView path) const;

  u32 Count() const { return m_routes.Size(); }
  const HTTPRoute& At(u32 i) const { return m_routes[i]; }

 private:
  Vector<HTTPRoute> m_routes;
};

// Whole-path match of a route pattern (see the header comment); on a trailing "**" tail is the rest of
// the path (empty when nothing is left), otherwise it is not touched.
bool MatchRoutePattern(StringView path, StringView pattern, StringView& tail);

// "GET, HEAD, POST, OPTIONS": the methods of a mask from AllowedMethods, HEAD beside GET.
void AppendAllowedMethodsText(u32 methods, String& out);
