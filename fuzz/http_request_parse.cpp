// Bytes of any kind as a stream of pipelined HTTP requests, fed in slices of a size the first byte
// picks, under small limits: every span lies inside the bytes held, a body never passes its limit,
// a failure always names a status to answer, and a complete request ends inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Net/HTTPRequestParser.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

void RequireInside(HTTPSpan span, u32 size) { Require(span.length == 0 || u64(span.offset) + span.length <= size); }

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const u32 slice = 1 + input[0] % 64;
  std::vector<u8> buffer;
  HTTPRequestParser parser;
  parser.limits.maxHeaderBytes = 512;
  parser.limits.maxBodyBytes = 256;
  parser.Reset(0);
  u32 fed = 1;
  for (int requests = 0; requests < 64;) {
    if (fed < size) {
      const u32 n = u32(size) - fed < slice ? u32(size) - fed : slice;
      buffer.insert(buffer.end(), input + fed, input + fed + n);
      fed += n;
    }
    const u32 held = u32(buffer.size());
    const HTTPRequestParser::Result r = parser.Feed(buffer.data(), held);
    Require(parser.Parsed() <= held);
    RequireInside(parser.Url(), held);
    RequireInside(parser.Body(), held);
    Require(parser.Body().length <= parser.limits.maxBodyBytes);
    for (const HTTPHeaderEntry& h : parser.Headers()) {
      RequireInside(h.name, held);
      RequireInside(h.value, held);
    }
    if (r == HTTPRequestParser::Result::Failed) {
      const u16 s = parser.FailureStatus();
      Require(s == 400 || s == 413 || s == 431 || s == 505);
      Require(parser.ErrorName() != nullptr);
      break;
    }
    if (r == HTTPRequestParser::Result::Complete) {
      Require(parser.End() <= held && parser.End() > parser.MessageStart());
      (void)parser.Header(buffer.data(), "Content-Type");
      parser.Reset(parser.End());
      ++requests;
      continue;
    }
    if (fed >= size) break;
  }
  return 0;
}
