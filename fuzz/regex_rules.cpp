// Rewrite rules of any bytes (from settings) over a target of any bytes: a rule that cannot apply
// leaves the target exactly as it was, and no rule runs without end (the engine's match limit).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Net/RegexSubstitutions.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 2048) return 0;
  // The first byte splits the rest into the target and the rules.
  const size_t rest = size - 1;
  const size_t cut = input[0] % (rest + 1);
  const std::string before(reinterpret_cast<const char*>(input + 1), cut);
  const std::string rules(reinterpret_cast<const char*>(input + 1 + cut), rest - cut);
  String target(StringView(before.data(), static_cast<u32>(before.size())));
  const bool applied = ApplyRegexSubstitutions(target, StringView(rules.data(), static_cast<u32>(rules.size())));
  if (!applied)
    Require(target.Length() == before.size() && std::memcmp(target.c_str(), before.data(), before.size()) == 0);
  return 0;
}
