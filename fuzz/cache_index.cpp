// The downloader's "cache.index" reader over any bytes. Invariants: it never reads past the input or
// allocates by an announced count; it either keeps every entry or none; what it keeps encodes to
// bytes that decode to the same index again (a duplicate URL keeps one entry, so counts may shrink
// only on the first pass).
#include <cstdint>
#include <cstdlib>

#include "Net/CachingFileDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CachingFileDownloader::Cache cache;
  cache.Rebucket(64);
  const bool ok = cache.Decode(data, size, "fuzz");
  if (!ok && cache.Count() != 0) std::abort();
  Vector<u8> bytes;
  cache.Encode(bytes);
  CachingFileDownloader::Cache again;
  again.Rebucket(64);
  if (!again.Decode(bytes.Data(), bytes.Size(), "fuzz-again")) std::abort();
  if (again.Count() != cache.Count()) std::abort();
  for (u32 i = 0; i < cache.Count(); ++i) {
    const u32 at = again.Find(cache.At(i).url.View());
    if (at == CachingFileDownloader::kNoEntry) std::abort();
    if (again.At(at).fileId != cache.At(i).fileId || again.At(at).expiry != cache.At(i).expiry) std::abort();
  }
  return 0;
}
