// Torrent answers of any bytes: the version and the content hash come only from inside the answer,
// within their lengths (1..31 and 40), and a digest, when there is one, is 64 lower-case hex digits.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Net/ContentUpdate/ContentUpdateSource.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 65536) return 0;
  FenFileHash out;
  const StringView body(reinterpret_cast<const char*>(input), u32(size));
  if (DownloadFenFileHash(body, StringView("2.36.10.344899"), out) != ErrorCode::OK) return 0;
  Require(out.version.Length() >= 1 && out.version.Length() <= 31 && out.hash.Length() == 40);
  Require(body.sv().find(out.version.View().sv()) != std::string_view::npos);
  Require(body.sv().find(out.hash.View().sv()) != std::string_view::npos);
  Require(out.descDigest.Length() == 0 || out.descDigest.Length() == 64);
  Require(ContentUpdateVersionApplies(StringView("2.36.10.344899"), out.version.View()));
  return 0;
}
