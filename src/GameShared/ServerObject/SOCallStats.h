// `SOCallStats`: the measure of the method calls a back-end node runs. The server container opens a
// record before an object's dispatch (while `so_collectSOCallStats` is on and a collector is
// installed, `SV_SOContainer::SetCallStats`) and ends it when the result arrives; the end logs one
// "SOCall" line (`so_logCalls`), adds the call to its method's entry and sends the duration as the
// timing "so.so-call-time" with "fnName=<method>,so=<class>" (`so_measureCallTiming`).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashMap.h"
#include "Core/ErrorCode.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOObjId.h"

class Dict;
class DictValue;
struct Principal;

// One running call.
struct SOCallRecord {
  static constexpr u32 kFlagLocal = 1;     // made on this node
  static constexpr u32 kFlagReceived = 2;  // arrived as RPCP::Call or CallIgnoreRes
  static constexpr u32 kFlagIgnoreResult = 16;

  SharedString method;
  SOObjId objId;
  u32 flags = 0;
  StaticString<256> principal;
  StaticString<256> params;
  u32 requestSize = 0;
  u32 answerSize = 4;
  u32 dirtyFields = 0;
  ErrorCode error = ErrorCode::GENERIC;
  i64 startMs = 0;
};

struct SOCallStatEntry {
  static constexpr u32 kDurationBuckets = 6;  // up to 32, 128, 512, 2048, 8192 ms, and above
  u32 calls = 0;
  u32 maxRequest = 0;
  u64 sumRequest = 0;
  u32 maxAnswer = 0;
  u64 sumAnswer = 0;
  u64 sumDirty = 0;
  u32 durationBuckets[kDurationBuckets] = {};
};

class SOCallStats {
 public:
  SOCallRecord Begin(const SOObjId& objId, StringView method, const Principal& principal, const Dict& params, u32 flags,
                     i64 nowMs) const;
  // The result: its code, on success its value's size and the object's dirty-field count.
  void End(SOCallRecord& record, ErrorCode code, const DictValue* result, u32 dirtyFields, i64 nowMs);

  const SOCallStatEntry* Entry(StringView method) const;
  static u32 DurationBucket(i64 ms);
  // "L", "P", "H" or "W", then "i" (result ignored) and "p".
  static StaticString<8> FlagLetters(u32 flags);
  // The parameter values joined by ",": null 0, booleans and integers "%lld", floats "%.3f", texts
  // as they are, objects and arrays "..."; cut at 256 characters.
  static StaticString<256> ParamsText(const Dict& params);

 private:
  struct Hasher {
    u64 operator()(const SharedString& s) const { return s.Hash(); }
  };
  HashMap<SharedString, SOCallStatEntry, Hasher> m_entries;
};
