// Diffs of any shape applied to trees of any shape. The input is two JSON objects separated by a zero
// byte: the target and the diff. A refused diff must leave the target as it was; an applied one must
// be reproducible: the diff MakeDiff builds from the old target to the new one applies to the old
// target and gives the new one (when no object uses the marker keys as data).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

bool UsesMarkers(const DictValue& v);

bool UsesMarkers(const Dict& d) {
  for (const DictEntry& e : d) {
    if (kDictDiffRemoveKey.Matches(e.key.Entry()) || kDictDiffSignKey.Matches(e.key.Entry())) return true;
    if (UsesMarkers(e.value)) return true;
  }
  return false;
}

bool UsesMarkers(const DictValue& v) {
  if (const Dict* d = v.AsDict()) return UsesMarkers(*d);
  if (const DictArray* a = v.AsArray()) {
    for (const DictValue& e : *a) {
      if (UsesMarkers(e)) return true;
    }
  }
  return false;
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 18)) return 0;
  const char* text = reinterpret_cast<const char*>(input);
  const void* zero = std::memchr(text, 0, size);
  if (!zero) return 0;
  const u32 first = static_cast<u32>(static_cast<const char*>(zero) - text);
  Dict base, diff;
  if (!ParseJSONToDict(StringView(text, first), base)) return 0;
  if (!ParseJSONToDict(StringView(text + first + 1, static_cast<u32>(size - first - 1)), diff)) return 0;

  Dict target = base;
  if (!Dict::ApplyDiff(target, diff)) {
    Require(Dict::Equals(target, base));
    return 0;
  }
  if (UsesMarkers(base) || UsesMarkers(target)) return 0;
  for (bool sign : {false, true}) {
    const Dict again = Dict::MakeDiff(base, target, sign);
    Dict rebuilt = base;
    Require(Dict::ApplyDiff(rebuilt, again));
    Require(Dict::Equals(rebuilt, target));
  }
  return 0;
}
