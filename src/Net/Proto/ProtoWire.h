// The link wire format: the 12-byte message header, payload compression and the link cipher.
//
// Header (little-endian): signature u32 (0xAEAEAEAE, or word 0 of the Poly1305 tag on an encrypted
// link), size u32 (bits 0-29 payload length, bit 30 COMPRESSED, bit 31 SYSTEM), code u16, channel u8
// (255 = system channel), filler u8. The payload follows; there is no other framing on TCP or TLS.
// A compressed payload is the raw length u32 and one LZ4 block that must decode to exactly that length.
// Link cipher, per message with counter n: ChaCha20 (64-bit counter, 64-bit nonce n) keystream block 0
// covers header bytes 8-11, blocks 1.. the payload; the Poly1305 key is the first 32 keystream bytes of
// nonce ~n; the tag covers the 12 header bytes (signature 0) and the enciphered payload.
// docs/proto-wire-format.md describes the whole link stream.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

constexpr u32 HANDSHAKE_SIGNATURE = 0xAEAEAEAEu;
constexpr u32 MAX_MESSAGE_SIZE = 0x2000000u;
constexpr u32 kProtoMaxRawSize = 0x8000000u;  // largest decompressed payload
constexpr u32 kProtoSizeMask = 0x3FFFFFFFu;
constexpr u32 kProtoCompressedFlag = 0x40000000u;
constexpr u32 kProtoSystemFlag = 0x80000000u;
constexpr u8 SYSTEM_CHANNEL = 255;
constexpr u32 kProtoHeaderBytes = 12;

enum ProtoSystemCode : u16 {
  SYS_HELLO = 0,
  SYS_HELLO_ACK = 1,
  SYS_FIN = 2,
  SYS_BYE = 3,
  SYS_PING = 4,
  SYS_PONG = 5,
};

struct ProtoMessageHeader {
  u32 signature = HANDSHAKE_SIGNATURE;
  u32 size = 0;
  u16 code = 0;
  u8 channel = 0;
  u8 filler = 0;

  u32 Length() const { return size & kProtoSizeMask; }
  bool IsSystem() const { return (size & kProtoSystemFlag) != 0; }
  bool IsCompressed() const { return (size & kProtoCompressedFlag) != 0; }
  void Pack(u8 out[12]) const;
  static ProtoMessageHeader Unpack(const u8 in[12]);
};

namespace ProtoWire {
// Compresses into out as the raw length and one LZ4 block. False (out unspecified) when the result
// would not be smaller than the input.
bool Compress(const u8* payload, u32 length, Vector<u8>& out);
// The block's raw size must lie in 1..kProtoMaxRawSize and the block must decode to exactly that many
// bytes; false otherwise (out unspecified).
bool Decompress(const u8* block, u32 length, Vector<u8>& out);

// Enciphers header bytes 8-11 and the payload in place and sets the header's signature word.
void Seal(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length);
// Checks the signature word against the tag of the received bytes; when it matches, deciphers header
// bytes 8-11 and the payload in place and returns true. On a mismatch nothing is changed.
bool Open(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length);
// Tag word 0 of the received header and payload (signature replaced by 0).
u32 TagWord(const u8 key[32], u64 counter, const u8 header[12], const u8* payload, u32 length);
}  // namespace ProtoWire
