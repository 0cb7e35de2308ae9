/*
 * Answers the key of a WebSocket upgrade and converts between raw bytes and frames. The reader
 * works on a buffer the caller keeps filling: NeedMore leaves the bytes untouched for another try
 * with more data, while Frame reports offsets into that buffer and how many bytes to drop before
 * the next call. The writer appends complete frames to an output buffer.
 */
#include "Net/WebSocketFrames.h"

#include <cstring>

#include "Core/Utils/Crypto/Base64.h"
#include "Core/Utils/Crypto/Sha.h"

void ComputeWebSocketAccept(StringView key, String& out) {
  static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  Sha1 sha;
  Sha1::Init(&sha);
  Sha1::Update(&sha, key.ptr, i32(key.len));
  // The size less one leaves out the terminating zero, which must not enter the hash.
  Sha1::Update(&sha, kGuid, i32(sizeof(kGuid) - 1));
  u8 digest[20];
  Sha1::Final(&sha, digest);
  Base64Encode(out, digest, sizeof(digest), Base64::kModeStandard);
}

bool IsValidWebSocketKey(StringView key) {
  // 16 bytes are 22 characters and "==".
  if (key.len != 24 || key.ptr[22] != '=' || key.ptr[23] != '=') return false;
  Base64Bytes bytes;
  // 22 characters carry 132 bits, enough for 16 whole bytes; the size check then refuses text that
  // decodes to another length.
  Base64Decode(bytes, key.Sub(0, 22), Base64::kModeStandard);
  return bytes.Size() == 16;
}

WsReadResult ReadClientFrame(u8* data, u32 length, u32 maxPayload, WsFrame& out, const char*& why) {
  why = nullptr;
  if (length < 2) return WsReadResult::NeedMore;
  const u8 b0 = data[0], b1 = data[1];
  if (b0 & 0x70) {
    why = "reserved bits set";
    return WsReadResult::Error;
  }
  const u8 op = b0 & 0x0F;
  if (op > 0x2 && (op < 0x8 || op > 0xA)) {
    why = "unknown opcode";
    return WsReadResult::Error;
  }
  if (!(b1 & 0x80)) {
    why = "unmasked client frame";
    return WsReadResult::Error;
  }
  u64 payload = b1 & 0x7F;
  u32 at = 2;
  if (payload == 126) {
    if (length < 4) return WsReadResult::NeedMore;
    payload = (u64(data[2]) << 8) | data[3];
    at = 4;
  } else if (payload == 127) {
    if (length < 10) return WsReadResult::NeedMore;
    payload = 0;
    for (u32 i = 0; i < 8; ++i) payload = (payload << 8) | data[2 + i];
    at = 10;
  }
  const bool control = op >= 0x8;
  if (control && (payload > 125 || !(b0 & 0x80))) {
    why = "bad control frame";
    return WsReadResult::Error;
  }
  // Checked before waiting for the payload, so an oversized frame is refused once its length field
  // is in, not after its bytes have been buffered.
  if (payload > maxPayload) {
    why = "frame too large";
    return WsReadResult::Error;
  }
  if (length < at + 4) return WsReadResult::NeedMore;
  const u8* mask = data + at;
  at += 4;
  // The sum is made in 64 bits so that a large payload length cannot wrap. Unmasking starts only
  // after this test, because a second XOR over the same bytes would mask them again.
  if (u64(length) < at + payload) return WsReadResult::NeedMore;
  u8* p = data + at;
  for (u32 i = 0; i < u32(payload); ++i) p[i] ^= mask[i & 3];
  out.opcode = WsOpcode(op);
  out.final = (b0 & 0x80) != 0;
  out.payloadOffset = at;
  out.payloadLength = u32(payload);
  out.frameLength = at + u32(payload);
  return WsReadResult::Frame;
}

void AppendServerFrame(WsOpcode opcode, const void* payload, u32 length, Vector<u8>& out) {
  u8 header[10];
  u32 n = 0;
  header[n++] = u8(0x80 | u8(opcode));
  if (length < 126) {
    header[n++] = u8(length);
  } else if (length <= 0xFFFF) {
    header[n++] = 126;
    header[n++] = u8(length >> 8);
    header[n++] = u8(length);
  } else {
    header[n++] = 127;
    // length has 32 bits, so the upper four bytes are written as 0 instead of shifting by 32 or
    // more, which is undefined. 70000 ends in the bytes 00 01 11 70.
    for (i32 i = 7; i >= 0; --i) header[n++] = i >= 4 ? 0 : u8(length >> (8 * i));
  }
  u8* dst = out.AppendZeroed(n + length);
  std::memcpy(dst, header, n);
  // memcpy must not get a null pointer even for zero bytes, and an empty frame may come with one.
  if (length) std::memcpy(dst + n, payload, length);
}
