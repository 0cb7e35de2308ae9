/*
 * Turns a message into wire bytes and back. Frame takes the unread bits, may compress them, clears
 * the padding and appends the hash; Unframe undoes this in reverse, testing the hash before
 * anything is decompressed. IntactPlain is a shortcut for plain packets, and its hash result can
 * be passed on to Unframe. The scratch buffers are shared between calls, so a decompressed message
 * must be used before the next one is unwrapped. Both ends need the same hash seed, Huffman
 * frequencies and zstd dictionary.
 */
#include "Game/Network/GamePacket.h"

#include <zstd.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/Hash.h"
#include "Core/Time/Timer.h"

namespace GamePacket {
u32 Hash(const u8* bytes, u32 length) { return MurmurHash2(bytes, length, kHashSeed); }
}  // namespace GamePacket

namespace {

constexpr u32 kWrapperHeaderBytes = 5;  // id, u32 size in bits

// Built byte by byte, so neither the host's byte order nor the alignment matters; the size field
// in a wrapper starts at offset 1.
u32 ReadLE32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

bool IsCompressedId(u8 id) { return id == GamePacket::kHuffmanId || id == GamePacket::kZstdId; }

}  // namespace

GamePacketCodec::GamePacketCodec() {
  m_huffman.Build(PacketHuffmanCoder::kPacketFrequencies);
  m_cctx = ZSTD_createCCtx();
  m_dctx = ZSTD_createDCtx();
}

// A variable that is found is kept, and a null one is looked up again on the next call, so callers
// still have to test for null.
void GamePacketCodec::FindVariables() {
  // Registered by the packet tools of the network library; found once the registry is built.
  if (!m_useZstd) m_useZstd = CVar::Find("Net.UseZstdCompression");
  if (!m_collect) m_collect = CVar::Find("Net.CollectPacketsToPcap");
  if (!m_collectPath) m_collectPath = CVar::Find("Net.CollectPacketsToPcapFilepath");
}

GamePacketCodec::~GamePacketCodec() {
  ClearDictionaries();
  ZSTD_freeCCtx(m_cctx);
  ZSTD_freeDCtx(m_dctx);
}

void GamePacketCodec::ClearDictionaries() {
  ZSTD_freeCDict(m_cdict);
  ZSTD_freeDDict(m_ddict);
  m_cdict = nullptr;
  m_ddict = nullptr;
  m_dictionarySize = 0;
}

// A frame compressed with a dictionary cannot be decoded without it, so the peer must load the
// same bytes.
void GamePacketCodec::SetDictionary(const u8* bytes, u32 length) {
  ClearDictionaries();
  if (!bytes || length == 0) return;
  m_cdict = ZSTD_createCDict(bytes, length, ZSTD_CLEVEL_DEFAULT);
  m_ddict = ZSTD_createDDict(bytes, length);
  // Both halves or neither: with only one, this codec would send and receive under different
  // dictionaries.
  if (!m_cdict || !m_ddict) {
    CORE_LOG(LOG_ERROR, "ZstdEncoding::Init: the dictionary (%u bytes) cannot be digested", length);
    ClearDictionaries();
    return;
  }
  m_dictionarySize = length;
}

void GamePacketCodec::LoadDictionary(StringView path) {
  std::vector<u8> bytes = ReadWholeFile(path);
  if (bytes.empty()) {
    CORE_LOG(LOG_INFO, "ZstdEncoding::Init: Couldn't load Zstd dictionary");
    ClearDictionaries();
    return;
  }
  SetDictionary(bytes.data(), u32(bytes.size()));
}

bool GamePacketCodec::Capturing() {
  FindVariables();
  return m_collect && m_collect->Bool();
}

void GamePacketCodec::CaptureBytes(const u8* bytes, u32 length, u16 tag) {
  if (!Capturing()) return;
  u8 header[PacketCapture::kPseudoHeaderBytes];
  PacketCapture::MakePseudoHeader(tag, header);
  // Milliseconds become whole microseconds: 12.5 ms is stored as 12500.
  m_capture.Append(bytes, length, header, u64(ClockMilliseconds() * 1000.0));
}

bool GamePacketCodec::SaveCapture() {
  FindVariables();
  if (!m_collectPath || m_capture.Bytes().empty()) return false;
  return m_capture.Save(StringView(m_collectPath->GetString()));
}

// `bits` is the exact count without padding. With readOffset 16 the result points into the
// stream's own data at byte 2; with readOffset 13 and 40 bits used, 27 bits are copied into
// m_unread, which the next unaligned call overwrites.
const u8* GamePacketCodec::Unread(const BitStream& s, u32& bits) {
  bits = s.bitsUsed > s.readOffset ? s.bitsUsed - s.readOffset : 0;
  if ((s.readOffset & 7) == 0) return s.data + (s.readOffset >> 3);
  m_unread.bitsUsed = 0;
  m_unread.readOffset = 0;
  m_unread.AppendUnread(s);
  return m_unread.data;
}

bool GamePacketCodec::Compress(const BitStream& src, BitStream& dst) {
  u32 bits = 0;
  const u8* bytes = Unread(src, bits);
  return Compress(bytes, bits, dst);
}

bool GamePacketCodec::Compress(const u8* bytes, u32 bits, BitStream& dst) {
  dst.bitsUsed = 0;
  dst.readOffset = 0;
  const u32 n = (bits + 7) >> 3;
  CaptureBytes(bytes, n, PacketCapture::kTagUncompressed);
  FindVariables();
  if (m_useZstd && m_useZstd->Bool() && n > GamePacket::kZstdMinBytes) {
    // Room for zstd's worst case keeps it on its fast path; only a shorter result is used.
    const size_t room = ZSTD_compressBound(n);
    if (m_zstdOut.size() < room) m_zstdOut.resize(room);
    const size_t r = m_cdict ? ZSTD_compress_usingCDict(m_cctx, m_zstdOut.data(), room, bytes, n, m_cdict)
                             : ZSTD_compressCCtx(m_cctx, m_zstdOut.data(), room, bytes, n, ZSTD_CLEVEL_DEFAULT);
    // r leaves out the 5 header bytes, so this form can be chosen and still not pay off: 2000
    // bytes coded to 1997 make 2002, and the result is false. Huffman is not tried after that.
    if (!ZSTD_isError(r) && r < n) {
      dst.WriteU8(GamePacket::kZstdId);
      dst.WriteUInt32(bits);
      dst.WriteBits(m_zstdOut.data(), u32(r) * 8);
      CaptureBytes(dst.data, dst.BytesUsed(), PacketCapture::kTagZstd);
      return dst.BytesUsed() < n;
    }
  }
  // Reached when zstd is off, the source is too short, or zstd failed or did not shrink it. dst is
  // still empty, because the branch above writes only once it has succeeded.
  dst.WriteU8(GamePacket::kHuffmanId);
  dst.WriteUInt32(bits);
  m_huffman.Encode(bytes, n, dst);
  CaptureBytes(dst.data, dst.BytesUsed(), PacketCapture::kTagHuffman);
  return dst.BytesUsed() < n;
}

bool GamePacketCodec::Decompress(const u8* bytes, u32 length, const u8*& out, u32& outLength, const char* from) {
  const char* who = from ? from : "server";
  // The length test comes first, so the id and the four size bytes exist when they are read.
  if (length < kWrapperHeaderBytes || !IsCompressedId(bytes[0])) {
    CORE_LOG(LOG_ERROR, "DecompressPacket: %u bytes from %s are no compressed packet", length, who);
    return false;
  }
  const u32 bits = ReadLE32(bytes + 1);
  // Tested before any buffer is sized from the peer's number; the limit also keeps bits + 7 from
  // overflowing below.
  if (bits > GamePacket::kMaxUncompressedBits) {
    CORE_LOG(LOG_ERROR, "DecompressPacket: %s declares %u uncompressed bits (at most %u); dropped", who, bits,
             GamePacket::kMaxUncompressedBits);
    return false;
  }
  // The declared bits in whole bytes; a declared 0 still sizes the one byte that every message (its
  // id) takes, and the body must then code exactly that byte.
  const u32 n = bits == 0 ? 1u : (bits + 7) >> 3;
  const u8* body = bytes + kWrapperHeaderBytes;
  const u32 bodyLength = length - kWrapperHeaderBytes;
  bool ok = false;
  if (bytes[0] == GamePacket::kHuffmanId) {
    m_decompressed.clear();
    m_decompressed.reserve(n);
    // Decoding must succeed and also yield exactly n bytes; a shorter result is refused too.
    ok = m_huffman.Decode(body, bodyLength * 8, m_decompressed, n) && m_decompressed.size() == n;
  } else {
    // The buffer only grows here and may be longer than n after a larger packet. zstd is therefore
    // given n as its room, and r, not the vector's size, tells the decoded length.
    if (m_decompressed.size() < n) m_decompressed.resize(n);
    const size_t r = m_ddict ? ZSTD_decompress_usingDDict(m_dctx, m_decompressed.data(), n, body, bodyLength, m_ddict)
                             : ZSTD_decompressDCtx(m_dctx, m_decompressed.data(), n, body, bodyLength);
    ok = !ZSTD_isError(r) && r == n;
  }
  if (!ok) {
    CORE_LOG(LOG_ERROR, "DecompressPacket: form %u from %s does not decode to the %u bytes it declares; dropped",
             bytes[0], who, n);
    return false;
  }
  // n is at least 1, so the first byte exists. Refusing a second wrapper limits unwrapping to one
  // level per packet.
  if (IsCompressedId(m_decompressed[0])) {
    CORE_LOG(LOG_ERROR, "DecompressPacket: form %u from %s holds another compressed form; dropped", bytes[0], who);
    return false;
  }
  out = m_decompressed.data();
  outLength = n;
  return true;
}

void GamePacketCodec::KeepRoomFor(u32 bytes) {
  const size_t zstdRoom = ZSTD_compressBound(bytes);
  // This reserves capacity without changing the size; the later resize in Compress then stays
  // within it and allocates nothing.
  if (m_zstdOut.capacity() < zstdRoom) m_zstdOut.reserve(zstdRoom);
  if (m_decompressed.capacity() < bytes) m_decompressed.reserve(bytes);
  // The compressed form's header (its id and the source's bit count), then the coder's own room.
  m_compressed.ReserveBits(40u + PacketHuffmanCoder::EncodeRoomBits(bytes));
  m_unread.ReserveBits(bytes * 8u);
}

void GamePacketCodec::Frame(const BitStream& payload, u32 compression, std::vector<u8>& packet, bool* compressed) {
  u32 bits = 0;
  const u8* bytes = Unread(payload, bits);
  u32 n = (bits + 7) >> 3;
  bool tryIt = compression == GamePacket::kCompressAlways;
  // 1400 bytes stay plain and 1401 are tried. A payload that already starts with a compressed id
  // is left as it is, because the receiver refuses nested forms.
  if (compression == GamePacket::kCompressAuto)
    tryIt = n > GamePacket::kAutoCompressBytes && !IsCompressedId(bytes[0]);
  bool useCompressed = false;
  // Reset first, so a packet sent plain does not report the previous packet's figures.
  m_lastCompression = CompressionSample();
  if (tryIt && n > 0) {
    useCompressed = Compress(bytes, bits, m_compressed);
    m_lastCompression = {true, useCompressed, n, m_compressed.BytesUsed()};
  }
  if (useCompressed) {
    bytes = m_compressed.data;
    bits = m_compressed.bitsUsed;
    n = m_compressed.BytesUsed();
  }
  if (compressed) *compressed = useCompressed;
  packet.resize(n + GamePacket::kHashBytes);
  if (n) std::memcpy(packet.data(), bytes, n);
  // Clears the padding bits, which could hold leftovers from the source buffer. For 13 bits the
  // mask is 0xFF << 3 = 0xF8, which keeps the upper 5 bits of byte 1. It must precede the hash,
  // which covers the padded bytes.
  if (bits & 7) packet[n - 1] &= u8(0xFF << (8 - (bits & 7)));
  const u32 hash = GamePacket::Hash(packet.data(), n);
  // Lowest byte first, the order ReadLE32 expects on the other end.
  for (u32 i = 0; i < 4; ++i) packet[n + i] = u8(hash >> (8 * i));
}

bool GamePacketCodec::IntactPlain(const u8* bytes, u32 length, const u8*& message, u32& messageLength,
                                  bool& hashRight) {
  u32 n = length;
  hashRight = false;
  // With 4 bytes or fewer there is no hash to test, and hashRight stays false even when the result
  // is true.
  if (length > GamePacket::kHashBytes) {
    n = length - GamePacket::kHashBytes;
    hashRight = ReadLE32(bytes + n) == GamePacket::Hash(bytes, n);
    if (!hashRight) return false;
  }
  // A compressed packet returns false here with hashRight already true, so the caller can go on to
  // Unframe without hashing again.
  if (n == 0 || IsCompressedId(bytes[0])) return false;
  message = bytes;
  messageLength = n;
  return true;
}

GamePacket::Unwrap GamePacketCodec::Unframe(const u8* bytes, u32 length, const u8*& message, u32& messageLength,
                                            const char* from, bool hashChecked) {
  u32 n = length;
  // Even when the hash was tested earlier, its 4 bytes still have to be cut off the message.
  if (length > GamePacket::kHashBytes && hashChecked) {
    n = length - GamePacket::kHashBytes;
  } else if (length > GamePacket::kHashBytes) {
    n = length - GamePacket::kHashBytes;
    const u32 got = ReadLE32(bytes + n);
    const u32 expect = GamePacket::Hash(bytes, n);
    if (got != expect) {
      if (from)
        CORE_LOG(LOG_ERROR, "Got wrong packet hash %08x (expect %08x). %s, command %d", got, expect, from, bytes[0]);
      else
        CORE_LOG(LOG_ERROR, "Got wrong packet hash %08x (expect %08x). command %d", got, expect, bytes[0]);
      // Leaving here keeps damaged bytes away from the decoders.
      return GamePacket::Unwrap::kBadHash;
    }
  }
  if (n == 0) return GamePacket::Unwrap::kMalformed;
  if (!IsCompressedId(bytes[0])) {
    // A plain message points into the caller's buffer, whereas an unwrapped one points into the
    // codec's, so the two stay valid for different lengths of time.
    message = bytes;
    messageLength = n;
    return GamePacket::Unwrap::kOk;
  }
  if (m_captureReceived) CaptureBytes(bytes, n, PacketCapture::kTagCompressedIn);
  if (!Decompress(bytes, n, message, messageLength, from)) return GamePacket::Unwrap::kMalformed;
  if (m_captureReceived) CaptureBytes(message, messageLength, PacketCapture::kTagUncompressed);
  return GamePacket::Unwrap::kOk;
}
