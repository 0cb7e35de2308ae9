// Reply bytes of a Redis server through the RESP reader: any bytes must be read or refused without
// touching memory outside them; bytes fed in two parts give the same replies as fed at once; and
// every reply written back as RESP reads to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Persistence/VesnoRedis/RedisProtocol.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

struct Read {
  std::vector<DictValue> values;
  std::vector<bool> errors;
  RedisReadStatus last = RedisReadStatus::NeedMore;
};

void Drain(RedisReplyReader& reader, Read& out) {
  for (;;) {
    DictValue v;
    bool err = false;
    out.last = reader.Next(v, err);
    if (out.last != RedisReadStatus::Reply) return;
    out.values.push_back(std::move(v));
    out.errors.push_back(err);
  }
}

void Encode(const DictValue& v, String& out) {
  if (v.IsNull()) {
    out.Append("$-1\r\n", 5);
  } else if (v.IsInt()) {
    out.AppendFormat(":%lld\r\n", static_cast<long long>(v.AsInt()));
  } else if (v.IsString()) {
    const StringView s = v.AsStringView();
    out.AppendFormat("$%u\r\n", s.len);
    out.Append(s.ptr, s.len);
    out.Append("\r\n", 2);
  } else {
    const DictArray* a = v.AsArray();
    Require(a != nullptr);  // the reader makes nothing else
    out.AppendFormat("*%u\r\n", a->Count());
    for (const DictValue& e : *a) Encode(e, out);
  }
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 20)) return 0;
  uint8_t* bytes = new uint8_t[size ? size : 1];
  std::memcpy(bytes, input, size);
  const u32 n = static_cast<u32>(size);

  RedisReplyLimits limits;
  limits.maxDepth = 8;
  limits.maxLineLength = 256;
  RedisReplyReader whole(limits);
  whole.Feed(bytes, n);
  Read a;
  Drain(whole, a);
  if (a.last == RedisReadStatus::Malformed) Require(whole.ErrorOffset() <= size);

  // The same bytes in two parts, split where the first byte says.
  const u32 cut = n ? bytes[0] % (n + 1) : 0;
  RedisReplyReader split(limits);
  Read b;
  split.Feed(bytes, cut);
  Drain(split, b);
  if (b.last != RedisReadStatus::Malformed) {
    split.Feed(bytes + cut, n - cut);
    Drain(split, b);
  }
  Require(a.last == b.last && a.values.size() == b.values.size());
  for (size_t i = 0; i < a.values.size(); ++i) {
    Require(a.errors[i] == b.errors[i] && DictValue::Equals(a.values[i], b.values[i]));
    String again;
    Encode(a.values[i], again);
    RedisReplyReader reread(limits);
    reread.Feed(again.c_str(), again.Length());
    DictValue v;
    bool err = false;
    Require(reread.Next(v, err) == RedisReadStatus::Reply && DictValue::Equals(v, a.values[i]));
    Require(reread.Buffered() == 0);
  }
  delete[] bytes;
  return 0;
}
