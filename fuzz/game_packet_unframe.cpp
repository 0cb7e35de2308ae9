// Received battle packets of any content through the codec's hash check and unwrapping: whatever it
// accepts is a message of at most the declared bound that is no compressed form itself, and framing
// that message again gives a packet that unwraps to the same bytes. The receive step's fast check of a
// plain packet agrees with the whole one.
//
// Input: a flags byte, then the packet. Bit 0: the packet's correct hash is appended (so the fuzzer
// reaches the unwrapping); bit 1: the packet is first coded by the codec itself (so mutations of the
// flags and of the rest reach real wrappers); bit 2: zstd off while coding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Network/GamePacket.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 200000) return 0;
  CVarRegistry::Init();
  static GamePacketCodec codec;
  static CVar* useZstd = CVar::Find("Net.UseZstdCompression");
  const u8 flags = input[0];
  std::vector<u8> packet(input + 1, input + size);
  if ((flags & 2) && !packet.empty()) {
    BitStream raw(packet.data(), u32(packet.size()));
    if (useZstd) useZstd->SetString((flags & 4) ? "0" : "1");
    BitStream coded;
    codec.Compress(raw, coded);
    if (useZstd) useZstd->SetString("1");
    packet.assign(coded.data, coded.data + coded.BytesUsed());
  }
  if (flags & 1) {
    const u32 hash = GamePacket::Hash(packet.data(), u32(packet.size()));
    for (u32 i = 0; i < 4; ++i) packet.push_back(u8(hash >> (8 * i)));
  }
  const u8* fast = nullptr;
  u32 fastLen = 0;
  bool hashRight = false;
  const bool plain = GamePacketCodec::IntactPlain(packet.data(), u32(packet.size()), fast, fastLen, hashRight);
  const u8* msg = nullptr;
  u32 len = 0;
  const GamePacket::Unwrap full = codec.Unframe(packet.data(), u32(packet.size()), msg, len, "fuzz");
  // The receive step's fast path agrees with the whole check, and what it tells Unframe changes nothing.
  if (plain) {
    Require(full == GamePacket::Unwrap::kOk && fast == msg && fastLen == len);
  } else {
    const u8* again = nullptr;
    u32 againLen = 0;
    Require(codec.Unframe(packet.data(), u32(packet.size()), again, againLen, "fuzz", hashRight) == full);
  }
  if (full != GamePacket::Unwrap::kOk) return 0;
  Require(len >= 1 && len <= GamePacket::kMaxUncompressedBits / 8);
  Require(msg[0] != GamePacket::kHuffmanId && msg[0] != GamePacket::kZstdId);
  std::vector<u8> message(msg, msg + len);
  BitStream again(message.data(), len);
  std::vector<u8> framed;
  codec.Frame(again, GamePacket::kCompressAlways, framed);
  const u8* back = nullptr;
  u32 backLen = 0;
  Require(codec.Unframe(framed.data(), u32(framed.size()), back, backLen, "fuzz") == GamePacket::Unwrap::kOk);
  Require(backLen == len && std::memcmp(back, message.data(), len) == 0);
  return 0;
}
