// Text functions of URLs: percent-decoding and -encoding, the split of a request target into path
// and query, and the query's arguments.
//
// `PercentDecode` never fails: a "%" with two bytes after it becomes the byte those two give (each
// counts 0-9 and 10-15 for a-f/A-F, any other byte its own code plus 10, modulo 256); a "%" among the
// last two bytes stays; "+" stays "+". `PercentEncode` keeps the unreserved bytes of RFC 3986
// (A-Z a-z 0-9 - . _ ~) and writes every other byte as "%XX" (upper-case hex), so decoding its output
// gives the input back.
//
// Query arguments: "&" and "?" end an argument; the first "=" parts name from value (later ones belong
// to the value); an argument with an empty name is dropped, a missing value is empty. Values holding
// "%" are decoded into strings of the caller's decoded list and their spans point there; names are
// never decoded. Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

String PercentDecode(StringView text);
// keepTilde false: "~" too is written "%7E" (for services that sign the encoded text that way).
void PercentEncode(StringView text, String& out, bool keepTilde = true);

struct URLArgument {
  StringView name;
  StringView value;
};

// One argument as offsets into its query, so that a holder of a buffer that moves can keep it.
struct URLArgumentRange {
  u32 nameOffset = 0;
  u32 nameLength = 0;
  u32 valueOffset = 0;
  u32 valueLength = 0;   // 0 also for a missing value
  bool escaped = false;  // the value holds "%" and is read through PercentDecode
};

// Appends the arguments of a query (the text after "?", without it) to ranges; nothing is decoded.
void SplitQueryArguments(StringView query, Vector<URLArgumentRange>& ranges);

// Appends the arguments of a query to args, as views into the query. Decoded values are appended to
// decoded, which must not be changed afterwards while the views are used.
void ParseQueryArguments(StringView query, Vector<URLArgument>& args, Vector<String>& decoded);

// The path and query of a request target (origin form "/p?q" or absolute form "http://h/p?q"); the
// fragment is not part of either. False when the target is not a URL.
bool SplitRequestTarget(StringView target, StringView& path, StringView& query);

// The URL for a log line: a query may be a signed URL's signature or a token, so every argument's
// value is written as "*" (names stay) and a fragment is left out.
void AppendUrlForLog(StringView url, String& out);
