#include "Net/Proto/ProtoWire.h"

#include <lz4.h>

#include <cstring>

#include "Core/Utils/Crypto/ChaCha20.h"
#include "Net/Proto/Poly1305.h"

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

void Wipe(void* p, size_t n) {
  volatile u8* v = static_cast<volatile u8*>(p);
  while (n--) *v++ = 0;
}

// Keystream block 0 of nonce ~counter: its first 32 bytes are the one-time Poly1305 key.
u32 Tag(const u8 key[32], u64 counter, const u8 header[12], const u8* payload, u32 length) {
  u32 state[16];
  ChaCha20::InitState(state, key, 0, ~counter);
  u8 block[64];
  ChaCha20::Block(state, block, 10);
  Poly1305State mac;
  Poly1305::Init(mac, block);
  u8 h[12];
  std::memcpy(h, header, 12);
  std::memset(h, 0, 4);
  Poly1305::Update(mac, h, 12);
  Poly1305::Update(mac, payload, length);
  u8 tag[16];
  Poly1305::Finish(mac, tag);
  u32 word;
  std::memcpy(&word, tag, 4);
  Wipe(state, sizeof(state));
  Wipe(block, sizeof(block));
  return word;
}

// Header bytes 8-11 with the first four bytes of block 0, the payload with blocks 1 on.
void Crypt(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length) {
  u32 state[16];
  ChaCha20::InitState(state, key, 0, counter);
  ChaCha20::Xor(state, header + 8, 4);
  ChaCha20::Xor(state, payload, length);
  Wipe(state, sizeof(state));
}

}  // namespace

bool Compress(const u8* payload, u32 length, Vector<u8>& out) {
  const u32 bound = length + length / 255 + 20;
  out.Resize(bound + 4);
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(payload), reinterpret_cast<char*>(out.Data() + 4),
                                     int(length), int(bound));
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
  out.Resize(raw);
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block + 4), reinterpret_cast<char*>(out.Data()),
                                    int(length - 4), int(raw));
  return n >= 0 && u32(n) == raw;
}

void Seal(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length) {
  Crypt(key, counter, header, payload, length);
  const u32 word = Tag(key, counter, header, payload, length);
  std::memcpy(header, &word, 4);
}

u32 TagWord(const u8 key[32], u64 counter, const u8 header[12], const u8* payload, u32 length) {
  return Tag(key, counter, header, payload, length);
}

bool Open(const u8 key[32], u64 counter, u8 header[12], u8* payload, u32 length) {
  u32 received;
  std::memcpy(&received, header, 4);
  const u32 word = Tag(key, counter, header, payload, length);
  // Constant-time compare of the one word sent.
  if ((received ^ word) != 0) return false;
  Crypt(key, counter, header, payload, length);
  return true;
}

}  // namespace ProtoWire
