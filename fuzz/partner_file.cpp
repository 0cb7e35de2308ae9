// The partner file's scan over arbitrary bytes.
//
// Input: the whole file. Invariants: no crash or hang (lines of any length, any mix of line ends);
// the answer is the same with the byte-order mark put in front.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Game/App/Publisher.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool regional = PartnerFileNamesRegional(StringView(text.data(), u32(text.size())));
  const std::string marked = "\xEF\xBB\xBF" + text;
  Require(PartnerFileNamesRegional(StringView(marked.data(), u32(marked.size()))) == regional);
  return 0;
}
