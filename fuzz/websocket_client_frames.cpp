// Bytes of any kind as client WebSocket frames: a frame never reaches past the bytes given, its
// payload lies inside it and within the limit, and a refused frame always says why.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Net/WebSocketFrames.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<u8> bytes(input, input + size);
  constexpr u32 kMax = 1024;
  u32 at = 0;
  while (at < bytes.size()) {
    WsFrame f;
    const char* why = nullptr;
    const u32 left = u32(bytes.size()) - at;
    const WsReadResult r = ReadClientFrame(bytes.data() + at, left, kMax, f, why);
    if (r == WsReadResult::NeedMore) break;
    if (r == WsReadResult::Error) {
      Require(why != nullptr);
      break;
    }
    Require(f.frameLength <= left && f.payloadOffset + f.payloadLength == f.frameLength);
    Require(f.payloadLength <= kMax);
    Require(u8(f.opcode) < 0x8 || (f.final && f.payloadLength <= 125));
    at += f.frameLength;
  }
  Vector<u8> out;
  AppendServerFrame(WsOpcode::Binary, bytes.data(), u32(bytes.size()), out);
  Require(out.Size() >= bytes.size() + 2 && out.Size() <= bytes.size() + 10);
  return 0;
}
