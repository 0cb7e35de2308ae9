// Capture files and frequency tables of any content: the record reader stays inside the data and
// always moves forward, the byte counts cover exactly the packets it returns.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Net/PacketCapture.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  u64 cursor = 0;
  const u8* record;
  u32 length;
  u64 counted = 0;
  while (true) {
    const u64 before = cursor;
    if (!PacketCapture::ReadNext(input, size, cursor, record, length)) break;
    Require(cursor > before);
    Require(record >= input && record + length <= input + size);
    if (length > PacketCapture::kPseudoHeaderBytes && record[0] != 'c')
      counted += length - PacketCapture::kPseudoHeaderBytes;
  }
  u32 counts[256];
  PacketCaptureTools::CountFrequencies(input, size, counts);
  u64 sum = 0;
  for (u32 c : counts) sum += c;
  Require(sum == counted);
  PacketCaptureTools::ReadFrequencyTable(input, size, counts);
  return 0;
}
