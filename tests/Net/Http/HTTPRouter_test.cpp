// Route matching, dispatch, methods, and the URL utilities beside the router.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "Net/HTTPRouter.h"
#include "Net/URLUtils.h"

namespace Net_Http_HTTPRouter_test {
namespace {

using M = HTTPRequestMethod;

// A null span becomes "" first, because std::string must not be built from a null pointer. The
// length is passed along, so the text needs no terminator and may hold zero bytes.
std::string Str(StringView s) { return std::string(s.ptr ? s.ptr : "", s.len); }

TEST(MatchRoutePattern, WildcardsAndTails) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
    const char* tail;  // expected tail, or null when the tail is not set
  } cases[] = {
      {"/users/*/info", "/users/abc_1/info", true, nullptr},
      {"/users/*/info", "/users//info", true, nullptr},
      {"/users/*/info", "/users/a.b/info", false, nullptr},
      {"/files/**", "/files/a/b.txt", true, "a/b.txt"},
      {"/files/**", "/files/", true, ""},
      {"/files/**", "/files", false, nullptr},
      {"/a/**/b", "/a/xy/b", true, nullptr},  // "**" inside is two "*"
      {"/a/**/b", "/a/x/y/b", false, nullptr},
      {"/Status", "/status", false, nullptr},  // letter case counts
      {"/Status", "/Status", true, nullptr},
      {"/Status", "/Status/", false, nullptr},
      {"/x*", "/x", true, ""},
      {"/x", "/xy", false, nullptr},
      {"/", "/", true, nullptr},
  };
  for (const Case& c : cases) {
    StringView tail("untouched");
    const bool got = MatchRoutePattern(c.path, c.pattern, tail);
    EXPECT_EQ(got, c.match) << c.pattern << " vs " << c.path;
    // What a failed match does to the tail is left open here, so the tail is compared only after a
    // match.
    if (got) {
      EXPECT_EQ(Str(tail), c.tail ? c.tail : "untouched") << c.pattern << " vs " << c.path;
    }
  }
}

struct Dispatched {
  bool found = false;
  std::string names;
  std::string label;
};

// Flattens one dispatch into plain strings that a table can hold. Every matched route adds its
// name and a space, in the order Dispatch listed them, so expected values end in a space ("status
// ") and two names in a row would show that more than one route was taken.
Dispatched Route(const HTTPRouter& r, M method, const char* path) {
  Vector<const HTTPRoute*> matched;
  StaticString256_t label;
  Dispatched d;
  d.found = r.Dispatch(method, path, matched, label);
  for (const HTTPRoute* route : matched) d.names += std::string(route->name.c_str()) + " ";
  d.label = label.c_str();
  return d;
}

TEST(HTTPRouter, WinnerRules) {
  HTTPRouter r;
  EXPECT_TRUE(r.AddRoute(M::GET, "/Status", {}, "status"));
  // M::Unknown on a route means that it takes any method. The same value on a request passes every
  // route's filter, as the "/Status" row with M::Unknown shows.
  EXPECT_TRUE(r.AddRoute(M::Unknown, "/**", {}, "catchall"));
  EXPECT_TRUE(r.AddRoute(M::Unknown, "/a/*", {}, "a-one"));
  EXPECT_TRUE(r.AddRoute(M::Unknown, "/a/**", {}, "a-rest"));
  EXPECT_TRUE(r.AddRoute(M::POST, "/p/*", {}, "p-first"));
  EXPECT_TRUE(r.AddRoute(M::POST, "/p/x", {}, "p-second"));  // same length as /p/*
  // A pattern must begin with "/". Add refuses these two with false, and they must not turn up as
  // winners below.
  EXPECT_FALSE(r.AddRoute(M::GET, "Status", {}, "no-slash"));
  EXPECT_FALSE(r.AddRoute(M::GET, "", {}, "empty"));
  struct Case {
    M method;
    const char* path;
    const char* winner;
  } cases[] = {
      {M::GET, "/Status", "status "},      // a route with a method beats the catch-all
      {M::POST, "/Status", "catchall "},   // the GET route is filtered out
      {M::GET, "/a/b", "a-rest "},         // the longer pattern wins
      {M::POST, "/p/x", "p-first "},       // equal length: the earlier one
      {M::Unknown, "/Status", "status "},  // an unknown method passes every filter
      {M::GET, "Status", ""},              // nothing matches a path without "/"
  };
  for (const Case& c : cases) {
    const Dispatched d = Route(r, c.method, c.path);
    EXPECT_EQ(d.names, c.winner) << c.path;
    // An empty winner string stands for "no route", so the expected result of Dispatch comes from
    // its first character and needs no column of its own.
    EXPECT_EQ(d.found, c.winner[0] != 0) << c.path;
  }
}

TEST(HTTPRouter, HeadIsRoutedAsGetAndOnlyToGetRoutes) {
  HTTPRouter r;
  r.AddRoute(M::GET, "/Status", {}, "status");
  r.AddRoute(M::POST, "/Shutdown", {}, "shutdown");
  // HEAD has no method value of its own in this mapping: it becomes GET plus the headersOnly flag.
  // Routing then needs no special case, and whoever writes the response has to look at the flag.
  const HTTPMethodRouting head = HTTPMethodFromName("HEAD");
  EXPECT_EQ(head.method, M::GET);
  EXPECT_TRUE(head.headersOnly);
  EXPECT_EQ(Route(r, head.method, "/Status").names, "status ");
  // As method 0 it would also reach the POST-only route.
  EXPECT_FALSE(Route(r, head.method, "/Shutdown").found);
  struct Case {
    const char* name;
    M method;
  } cases[] = {{"GET", M::GET},         {"POST", M::POST},   {"PUT", M::PUT},     {"DELETE", M::DELETE},
               {"OPTIONS", M::OPTIONS}, {"PATCH", M::PATCH}, {"PURGE", M::PURGE}, {"TRACE", M::Unknown},
               {"get", M::Unknown},     {"", M::Unknown}};
  // Names are compared with letter case, so "get" is as unknown as "TRACE" or the empty name. None
  // of these rows may set headersOnly, which belongs to HEAD.
  for (const Case& c : cases) {
    EXPECT_EQ(HTTPMethodFromName(c.name).method, c.method) << c.name;
    EXPECT_FALSE(HTTPMethodFromName(c.name).headersOnly) << c.name;
  }
}

TEST(HTTPRouter, PassThroughRoutesComeFirstAndNestedRoutersTakeTheRest) {
  HTTPRouter api;
  // The nested router's pattern is written relative to the mount, with its own leading slash and
  // without "/api".
  api.AddRoute(M::GET, "/users/*", {}, "user");
  HTTPRouter root;
  HTTPRoute audit;
  audit.pattern = "/**";
  audit.passThrough = true;
  audit.name = "audit";
  ASSERT_TRUE(root.Add(std::move(audit)));
  HTTPRoute mount;
  mount.pattern = "/api/**";
  // The route holds a plain pointer to the nested router, so api has to outlive root's use of it.
  // Declaring api before root gives that order, since locals are destroyed in reverse.
  mount.nested = &api;
  mount.name = "api";
  ASSERT_TRUE(root.Add(std::move(mount)));
  HTTPRoute badMount;
  badMount.pattern = "/bad/*";
  badMount.nested = &api;
  EXPECT_FALSE(root.Add(std::move(badMount)));

  Dispatched d = Route(root, M::GET, "/api/users/7");
  EXPECT_TRUE(d.found);
  EXPECT_EQ(d.names, "audit api user ");
  EXPECT_EQ(d.label, "/api/users/*");
  d = Route(root, M::GET, "/api/nothing");
  // The pass-through route and the mount both match this path, yet neither counts as an answer.
  // Without a match inside the nested router the dispatch reports nothing found.
  EXPECT_FALSE(d.found);
}

// A GET route also allows HEAD, a route for any method allows the whole set, and OPTIONS is listed
// even where no route matches.
TEST(HTTPRouter, AllowedMethodsAreListedInUpperCase) {
  HTTPRouter r;
  r.AddRoute(M::GET, "/Status", {}, "status");
  r.AddRoute(M::POST, "/Status", {}, "status-post");
  r.AddRoute(M::Unknown, "/any", {}, "any");
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {{"/Status", "GET, HEAD, POST, OPTIONS"},
               {"/any", "GET, HEAD, POST, PUT, DELETE, OPTIONS, PATCH, PURGE"},
               {"/none", "OPTIONS"}};
  for (const Case& c : cases) {
    // The text is made anew for each case because the function appends to what it is given.
    String text;
    AppendAllowedMethodsText(r.AllowedMethods(c.path), text);
    EXPECT_STREQ(text.c_str(), c.text) << c.path;
  }
}

// An escape needs two characters after the "%", so "100%" and "%4" stay as they are. Those two are
// not checked for being hex digits: in "%%41" the second "%" counts as 47, and 47 * 16 + 4 = 756,
// cut to a byte, is 0xF4; the final "1" is left over as text.
TEST(URLUtils, PercentDecodeIsLenientAndNeverFails) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {{"a%2Fb%41", "a/bA"},
               {"100%", "100%"},
               {"%4", "%4"},
               {"a+b", "a+b"},
               {"%%41", std::string("\xF4") + "1"},  // "%" counts as 37 + 10 {"%zz", std::string(1,
                                                     // static_cast<char>((('z' + 10) * 16 + 'z' + 10) & 0xFF))},
               {"%00x", std::string("\0x", 2)},
               {"", ""}};
  for (const Case& c : cases) {
    const String got = PercentDecode(c.in);
    // Compared by length, since "%00x" decodes to a zero byte followed by "x" and a C string
    // comparison would stop before the "x".
    EXPECT_EQ(std::string(got.c_str(), got.Length()), c.out) << c.in;
  }
}

TEST(URLUtils, PercentEncodeRoundTrips) {
  // The explicit length 4 keeps the leading zero byte; built from the bare literal, the string
  // would be empty.
  const std::string texts[] = {"plain-._~", "a b&c=d/e?f#g", std::string("\0\xff\x80%", 4), "ünïcode"};
  for (const std::string& t : texts) {
    String enc;
    PercentEncode(StringView(t.data(), static_cast<u32>(t.size())), enc);
    for (u32 i = 0; i < enc.Length(); ++i) {
      // The cast matters for bytes from 0x80 up: where char is signed they are negative, and
      // isalnum is undefined for such values.
      const char c = enc[i];
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~%", c)) << enc.c_str();
    }
    const String dec = PercentDecode(enc.View());
    EXPECT_EQ(std::string(dec.c_str(), dec.Length()), t);
  }
  String enc;
  PercentEncode("a b/c", enc);
  EXPECT_STREQ(enc.c_str(), "a%20b%2Fc");
  // Without the tilde among the kept bytes; the rest as before, appended to what the text holds.
  String strict("x=");
  PercentEncode("a~b-._Z9 \xE9", strict, false);
  EXPECT_STREQ(strict.c_str(), "x=a%7Eb-._Z9%20%E9");
  // Skips the two bytes of "x=", which were in the text before encoding and are not part of the
  // round trip.
  const String back = PercentDecode(StringView(strict.c_str() + 2, strict.Length() - 2));
  EXPECT_STREQ(back.c_str(), "a~b-._Z9 \xE9");
}

// Arguments are split at "&" and also at "?", and each at its first "=", so "c=d=e" has the value
// "d=e". A name without "=" gets an empty value, and a piece without a name is dropped.
TEST(URLUtils, QueryArguments) {
  struct Case {
    const char* query;
    const char* args;  // "name=value;" per argument
  } cases[] = {
      {"a=1&b&=x&c=d=e", "a=1;b=;c=d=e;"},
      {"time=5%20s&x=%41", "time=5 s;x=A;"},
      {"a=1?b=2", "a=1;b=2;"},
      {"&&=&", ""},
      {"", ""},
      {"n%41me=v", "n%41me=v;"},  // names are not decoded
      {"plus=a+b", "plus=a+b;"},
  };
  for (const Case& c : cases) {
    Vector<URLArgument> args;
    // Holds the text of decoded values that the arguments point to, so it has to live as long as
    // args is read.
    Vector<String> decoded;
    ParseQueryArguments(c.query, args, decoded);
    std::string got;
    for (const URLArgument& a : args) got += Str(a.name) + "=" + Str(a.value) + ";";
    EXPECT_EQ(got, c.args) << c.query;
  }
  // Many decoded values: the spans stay valid while the list of decoded strings grows.
  std::string q;
  // Every value has an escape, so each needs a decoded string: "k7=%417" gives "A7". The "&" at
  // the very end must not add a 41st argument.
  for (int i = 0; i < 40; ++i) q += "k" + std::to_string(i) + "=%41" + std::to_string(i) + "&";
  Vector<URLArgument> args;
  Vector<String> decoded;
  ParseQueryArguments(StringView(q.c_str()), args, decoded);
  ASSERT_EQ(args.Size(), 40u);
  for (u32 i = 0; i < 40; ++i) EXPECT_EQ(Str(args[i].value), "A" + std::to_string(i));
}

TEST(URLUtils, RequestTargets) {
  struct Case {
    const char* target;
    bool ok;
    const char* path;
    const char* query;
  } cases[] = {{"/Status?time=5", true, "/Status", "time=5"},
               {"/a/b", true, "/a/b", ""},
               {"http://host:9001/x?y#frag", true, "/x", "y"},
               {"/p?q#f", true, "/p", "q"},
               {"no slash", false, "", ""},
               {"", false, "", ""}};
  for (const Case& c : cases) {
    StringView path, query;
    EXPECT_EQ(SplitRequestTarget(c.target, path, query), c.ok) << c.target;
    // Path and query have no promised content after a failed split.
    if (!c.ok) continue;
    EXPECT_EQ(Str(path), c.path) << c.target;
    EXPECT_EQ(Str(query), c.query) << c.target;
  }
}

// The fragment is cut off before the query is looked for. In "/f?tok&=v&&k=" the bare "tok" is
// hidden whole, as it could be a value; "=v" becomes "=*", the empty piece stays, and "k=" gets a
// "*" although its value is empty.
TEST(URLUtils, UrlsForTheLogKeepNamesAndHideValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b", "/a/b"},
      {"/a#x?k=v", "/a"},  // a fragment is no query
      {"/a?", "/a?"},
      {"http://h:1/f?X-Sig=abc%2F&t=1#frag", "http://h:1/f?X-Sig=*&t=*"},
      {"/f?tok&=v&&k=", "/f?*&=*&&k=*"},
  };
  for (const auto& [url, shown] : cases) {
    String out;
    AppendUrlForLog(StringView(url), out);
    EXPECT_EQ(Str(out.View()), shown) << url;
  }
}

}  // namespace
}  // namespace Net_Http_HTTPRouter_test
