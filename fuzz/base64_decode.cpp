// Base64 text of any bytes through the decoder in both alphabets.
//
// Input: the first byte picks the mode (low bit), the rest is the text, held in an exact-size copy so
// that a read past it is caught. The decoder must write no more than it reserved, stop at the first
// character outside the alphabet, and give back the same bytes when they are encoded again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/Crypto/Base64.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

bool Accepted(u8 c, i32 mode) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return mode == 1 ? (c == '+' || c == '/') : (c == '-' || c == '_');
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  const i32 mode = input[0] & 1;
  std::vector<char> text(input + 1, input + size);
  const u32 n = u32(text.size());

  Base64Bytes out;
  Base64Decode(out, StringView(text.data(), n), mode);

  u32 run = 0;
  while (run < n && Accepted(u8(text[run]), mode)) ++run;
  Require(out.Size() == run / 4 * 3 + (run % 4 == 1 ? 0 : (run % 4) * 3 / 4));
  Require(out.Size() <= Base64::DecodedMaxSize(n));

  // Encoding again gives the accepted run back, except for the low bits a final group drops.
  String again;
  Base64Encode(again, out.Data(), out.Size(), 0);
  const u32 whole = run % 4 == 1 ? run - 1 : run;
  Require(again.Length() == whole);
  if (mode == 0) {
    const u32 exact = whole / 4 * 4;
    Require(exact == 0 || std::memcmp(again.c_str(), text.data(), exact) == 0);
  }
  Base64Bytes back;
  Base64Decode(back, again, 0);
  Require(back == out);
  return 0;
}
