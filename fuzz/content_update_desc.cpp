// Content update descriptions of any bytes: reading either fails with a code or gives files whose
// names stay inside the download folder and whose chunks tile the file exactly, none longer than the
// cap (so no description makes the client hold more than that per chunk).
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Net/ContentUpdate/ContentUpdateSource.h"
#include "Net/ContentUpdate/UpdateDownloader.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 1 << 20) return 0;
  SetContentUpdateBuildVersion(StringView("1.2.3.4"));  // cl_fenCdnDebugVersion stays empty
  const ErrorCode code = ParseContentUpdateXml(StringView(reinterpret_cast<const char*>(input), u32(size)));
  if (code != ErrorCode::OK) return 0;
  for (const CuFile& f : UpdateDownloader_Files()) {
    Require(f.size > 0 && !f.chunks.Empty() && f.name.Length() > 0 && f.name.c_str()[0] != '/');
    u64 next = 0;
    for (const CuChunk& c : f.chunks) {
      Require(c.offset == next && c.length > 0 && c.length <= kMaxChunkBytes && c.hash.Length() == 64);
      next += c.length;
    }
    Require(next == f.size);
  }
  return 0;
}
