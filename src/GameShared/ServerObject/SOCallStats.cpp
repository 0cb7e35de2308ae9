/*
 * Measures method calls and keeps running totals for each method name. Begin fills a record and
 * changes nothing in the collector; the caller holds it while the call runs and hands it to End,
 * which completes it, logs it, adds it to the table and sends the timing. Totals change in End
 * alone, so a call that is begun but not ended counts nowhere.
 */
#include "GameShared/ServerObject/SOCallStats.h"

#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/Proto/Principal.h"
#include "Net/StatsdClient.h"

CVar so_measureCallTiming("so_measureCallTiming", CVAR_INT, "1");

StaticString<256> SOCallStats::ParamsText(const Dict& params) {
  StaticString<256> out;
  bool first = true;
  for (const DictEntry& e : params) {
    // A flag, not a test for empty output: an empty text as first value must still be followed by
    // its comma, so "" and 5 give ",5".
    if (!first) out.Append(',');
    first = false;
    const DictValue& v = e.value;
    if (v.IsNull())
      out.Append('0');
    else if (v.IsBool() || v.IsInt())
      out.AppendFormat("%lld", (long long)v.ToInt64());
    else if (v.IsFloat())
      out.AppendFormat("%.3f", double(v.AsFloat()));
    else if (v.IsString())
      out.Append(v.AsStringView());
    else
      out.Append(StringView("..."));
  }
  return out;
}

StaticString<8> SOCallStats::FlagLetters(u32 flags) {
  StaticString<8> out;
  // At most one origin letter, the lowest set bit winning, then the two independent marks: 1 | 2 |
  // 16 gives "Li".
  if (flags & 1)
    out.Append('L');
  else if (flags & 2)
    out.Append('P');
  else if (flags & 4)
    out.Append('H');
  else if (flags & 8)
    out.Append('W');
  if (flags & 16) out.Append('i');
  if (flags & 32) out.Append('p');
  return out;
}

u32 SOCallStats::DurationBucket(i64 ms) {
  u32 bucket = 0;
  // Limits are inclusive and grow fourfold: 32 stays in bucket 0, 33 goes to 1, 129 to 2. The
  // bucket test stops the loop at 5, so 8193 and above share the last one.
  for (i64 limit = 32; bucket + 1 < SOCallStatEntry::kDurationBuckets && ms > limit; limit *= 4) ++bucket;
  return bucket;
}

SOCallRecord SOCallStats::Begin(const SOObjId& objId, StringView method, const Principal& principal, const Dict& params,
                                u32 flags, i64 nowMs) const {
  SOCallRecord r;
  r.method = SharedString(method);
  r.objId = objId;
  r.flags = flags;
  r.principal = principal.GetName().View();
  r.params = ParamsText(params);
  r.requestSize = method.len + params.BinarySize();
  r.startMs = nowMs;
  return r;
}

void SOCallStats::End(SOCallRecord& r, ErrorCode code, const DictValue* result, u32 dirtyFields, i64 nowMs) {
  r.error = code;
  if (code == ErrorCode::OK) {
    // A failed call keeps the record's starting answer size of 4 and adds no dirty fields.
    if (result) r.answerSize += result->BinarySize();
    r.dirtyFields = dirtyFields;
  }
  // A clock that stepped back gives 0, not a negative that would turn huge when cast to unsigned.
  const i64 ms = nowMs > r.startMs ? nowMs - r.startMs : 0;
  const char* className = SOClassNameOf(r.objId.idType);
  // This exception affects the log only; the call is still counted and timed below.
  if (so_logCalls.Int() &&
      !(r.method.View() == StringView("AcquireLeadership") && StringView(className) == StringView("LeadershipToken")))
    CORE_LOG(LOG_INFO, "SOCall: [%3ums][%-4s][%s][%s] %s/%.*s(%s)", unsigned(ms), FlagLetters(r.flags).c_str(),
             ErrorCodeShortName(r.error), r.principal.c_str(), r.objId.ToString().c_str(), int(r.method.View().len),
             r.method.View().ptr, r.params.c_str());
  SOCallStatEntry& e = m_entries.FindOrInsert(r.method).first->value;
  ++e.calls;
  e.sumRequest += r.requestSize;
  if (r.requestSize > e.maxRequest) e.maxRequest = r.requestSize;
  e.sumAnswer += r.answerSize;
  if (r.answerSize > e.maxAnswer) e.maxAnswer = r.answerSize;
  e.sumDirty += r.dirtyFields;
  ++e.durationBuckets[DurationBucket(ms)];
  if (so_measureCallTiming.Int()) {
    char tag[StatsdClient::kExtraTagsMax + 1];
    snprintf(tag, sizeof tag, "fnName=%.*s,so=%s", int(r.method.View().len), r.method.View().ptr, className);
    StatsdClient::Timing(2, kStatsdCategorySo, kStatsdMetricSoCallTime, u32(ms), tag);
  }
}

const SOCallStatEntry* SOCallStats::Entry(StringView method) const {
  for (const auto& e : m_entries)
    if (e.key.View() == method) return &e.value;
  return nullptr;
}
