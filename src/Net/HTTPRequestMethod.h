// Request methods as routes, handlers and metrics see them.
//
// The numbering is fixed (routes and metrics store it): 0 unknown, 1 GET, 2 POST, 3 PUT, 4 DELETE,
// 5 OPTIONS, 6 PATCH, 7 PURGE. HEAD has no number of its own: it is routed as GET and answered with
// the headers of the GET response only (`HTTPMethodFromName` says so), so a HEAD request never
// reaches a route of another method. Every other method name is 0 and passes every method filter.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

enum class HTTPRequestMethod : u8 {
  Unknown = 0,
  GET = 1,
  POST = 2,
  PUT = 3,
  DELETE = 4,
  OPTIONS = 5,
  PATCH = 6,
  PURGE = 7,
};
constexpr u32 kHTTPRequestMethodCount = 8;

struct HTTPMethodRouting {
  HTTPRequestMethod method = HTTPRequestMethod::Unknown;
  bool headersOnly = false;  // HEAD: the response goes without its body
};

// The method of a request line's method name (exact, upper case as HTTP writes it).
HTTPMethodRouting HTTPMethodFromName(StringView name);
// "GET", "POST", ... and "unknown" for 0 (the metric labels).
const char* HTTPRequestMethodName(HTTPRequestMethod method);
