/*
 * Packs and unpacks the 12-byte message header, compresses payloads with LZ4, and seals or opens
 * messages with ChaCha20 and Poly1305. Seal enciphers first and tags the enciphered bytes; Open
 * goes the other way round, so nothing is deciphered before the tag word matches. Both draw the
 * tag key and the bytes to XOR from one MessageKeystream made of key and counter. The two ends
 * must therefore agree on the counter of each message, and a counter must not repeat under one
 * key.
 */
#include "Net/Proto/ProtoWire.h"

#include <lz4.h>

#include <cstring>
#include <strings.h>

#include "Core/Utils/Crypto/ChaCha20.h"
#include "Net/Proto/Poly1305.h"

// The fields are copied in the machine's own byte order, which gives the little-endian wire form
// on a little-endian host.
void ProtoMessageHeader::Pack(u8 out[12]) const {
  std::memcpy(out, &signature, 4);
  std::memcpy(out + 4, &size, 4);
  std::memcpy(out + 8, &code, 2);
  out[10] = channel;
  out[11] = filler;
}

ProtoMessageHeader ProtoMessageHeader::Unpack(const u8 in[12]) {
  ProtoMessageHeader h;
  std::memcpy(&h.signature, in, 4);
  std::memcpy(&h.size, in + 4, 4);
  std::memcpy(&h.code, in + 8, 2);
  h.channel = in[10];
  h.filler = in[11];
  return h;
}

namespace ProtoWire {
namespace {

// Unlike a plain memset, explicit_bzero is not dropped when the memory is about to go out of use.
void Wipe(void* p, size_t n) { explicit_bzero(p, n); }

// The keystream a message needs, in one pass where it fits: block 0 under nonce ~counter (the
// Poly1305 key), block 0 under nonce counter (header bytes 8-11), then the payload's blocks 1.. .
// A payload of more than 14 blocks is enciphered by Xor instead (`whole` false).
struct MessageKeystream {
  static constexpr u32 kMaxPayloadBlocks = 14;
  alignas(64) u8 bytes[64 * (2 + kMaxPayloadBlocks)];
  u32 blocks = 0;
  bool whole = false;

  MessageKeystream(const u8 key[32], u64 counter, u32 length) {
    // Rounds up to 64-byte blocks: a payload of 100 bytes needs 2, so 4 blocks are made in all.
    const u32 k = (length + 63) / 64;
    whole = k <= kMaxPayloadBlocks;
    u64 cn[2 + kMaxPayloadBlocks][2];
    cn[0][0] = 0, cn[0][1] = ~counter;
    cn[1][0] = 0, cn[1][1] = counter;
    blocks = whole ? 2 + k : 2;
    for (u32 i = 2; i < blocks; ++i) cn[i][0] = i - 1, cn[i][1] = counter;
    ChaCha20::Keystream(key, cn, blocks, bytes);
  }
  ~MessageKeystream() { Wipe(bytes, 64 * blocks); }
  const u8* MacKey() const { return bytes; }

  void Crypt(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length) const {
    for (u32 i = 0; i < 4; ++i) header[8 + i] ^= bytes[64 + i];
    if (whole) {
      const u8* ks = bytes + 128;
      u32 i = 0;
      for (; i + 8 <= length; i += 8) {
        u64 d, k;
        std::memcpy(&d, payload + i, 8);
        std::memcpy(&k, ks + i, 8);
        d ^= k;
        std::memcpy(payload + i, &d, 8);
      }
      for (; i < length; ++i) payload[i] ^= ks[i];
      return;
    }
    // Starts at block 1, as the one-pass path does for the payload, so that both paths give the
    // same bytes for the same message.
    u32 state[16];
    ChaCha20::InitState(state, key, 1, counter);
    ChaCha20::Xor(state, payload, length);
    Wipe(state, sizeof(state));
  }
};

// Tag word 0 of the 12 header bytes (signature as 0) and the payload.
u32 Tag(const u8 macKey[32], const u8 header[12], const u8* payload, u32 length) {
  Poly1305State mac;
  Poly1305::Init(mac, macKey);
  u8 h[12];
  std::memcpy(h, header, 12);
  // These four bytes will carry the tag word itself, so both ends must hash them as zeros to
  // agree.
  std::memset(h, 0, 4);
  Poly1305::Update(mac, h, 12);
  Poly1305::Update(mac, payload, length);
  u8 tag[16];
  Poly1305::Finish(mac, tag);
  u32 word;
  std::memcpy(&word, tag, 4);
  return word;
}

}  // namespace

bool Compress(const u8* payload, u32 length, Vector<u8>& out) {
  const u32 bound = length + length / 255 + 20;
  out.Resize(bound + 4);
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(payload), reinterpret_cast<char*>(out.Data() + 4),
                                     int(length), int(bound));
  // The 4-byte length prefix counts too: 100 raw bytes that shrink to 96 come to 100 and are
  // refused, while 95 pass.
  if (n <= 0 || u64(n) + 4 >= length) return false;
  std::memcpy(out.Data(), &length, 4);
  out.Resize(u32(n) + 4);
  return true;
}

bool Decompress(const u8* block, u32 length, Vector<u8>& out) {
  if (length < 4) return false;
  u32 raw;
  std::memcpy(&raw, block, 4);
  if (raw == 0 || raw > kProtoMaxRawSize) return false;
  // LZ4 expands at most 255-fold; a claim beyond that cannot be honest, so nothing is reserved for it.
  if (u64(raw) > u64(length - 4) * 255 + 16) return false;
  // For a 10-byte block the checks above let a raw size of at most 6 * 255 + 16 = 1546 through.
  out.Resize(raw);
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block + 4), reinterpret_cast<char*>(out.Data()),
                                    int(length - 4), int(raw));
  return n >= 0 && u32(n) == raw;
}

void Seal(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length) {
  const MessageKeystream ks(key, counter, length);
  ks.Crypt(key, counter, header, payload, length);
  const u32 word = Tag(ks.MacKey(), header, payload, length);
  std::memcpy(header, &word, 4);
}

u32 TagWord(const u8 key[32], u64 counter, const u8 header[12], const u8* payload, u32 length) {
  // Length 0 makes just the two fixed blocks; the first holds the tag key, and no payload
  // keystream is needed to compute a tag.
  const MessageKeystream ks(key, counter, 0);
  return Tag(ks.MacKey(), header, payload, length);
}

bool Open(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length) {
  u32 received;
  std::memcpy(&received, header, 4);
  const MessageKeystream ks(key, counter, length);
  // Constant-time compare of the one word sent.
  if ((received ^ Tag(ks.MacKey(), header, payload, length)) != 0) return false;
  ks.Crypt(key, counter, header, payload, length);
  return true;
}

}  // namespace ProtoWire
