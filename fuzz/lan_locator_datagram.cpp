// LAN locator datagrams of any content: the header check, then the request or response payload
// readers. Reading stays inside the payload, a response never yields more entries than its bytes can
// hold, and every text read fits its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/LanLocator.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > LanLocator::kMaxDatagram) return 0;
  // Checked as a datagram; the payload readers also run on the bytes after any header.
  LanLocator::CheckHeader(input, u32(size));
  if (size < LanLocator::kHeaderBytes) return 0;
  const u8* payload = input + LanLocator::kHeaderBytes;
  const u32 n = u32(size) - LanLocator::kHeaderBytes;
  u16 id;
  i64 start;
  std::vector<LanLocatorResult> entries;
  if (LanLocator::ReadResponse(payload, n, id, start, entries)) {
    Require(entries.size() * 3 <= n);
    for (const LanLocatorResult& r : entries) {
      Require(r.name.Length() <= 32 && r.type.Length() <= 32 && r.url.Length() <= 256);
      Require(std::strlen(r.name.c_str()) == r.name.Length());
    }
    // What was read writes back and reads again the same.
    std::vector<LanLocatorEntry> copies(entries.size());
    std::vector<const LanLocatorEntry*> pointers;
    for (size_t i = 0; i < entries.size(); ++i) {
      copies[i].name = entries[i].name;
      copies[i].url = entries[i].url;
      copies[i].type = entries[i].type;
      copies[i].properties = entries[i].properties;
      pointers.push_back(&copies[i]);
    }
    BitStream again;
    LanLocator::BuildResponse(again, id, start, pointers);
    if (again.BytesUsed() <= LanLocator::kMaxPayload) {
      u16 id2;
      i64 start2;
      std::vector<LanLocatorResult> back;
      Require(LanLocator::ReadResponse(again.data, again.BytesUsed(), id2, start2, back));
      Require(id2 == id && start2 == start && back.size() == entries.size());
      for (size_t i = 0; i < back.size(); ++i)
        Require(back[i].name == entries[i].name && back[i].url == entries[i].url && back[i].type == entries[i].type);
    }
  }
  return 0;
}
