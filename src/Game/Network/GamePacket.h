// The framing of every battle packet: a payload whose first byte is the message id, optionally
// wrapped in a compressed form (147 Huffman, 148 zstd: id, u32 uncompressed size in bits, coded
// bytes), zero-padded to whole bytes and followed by the MurmurHash2 of those bytes (little-endian)
// under a seed both ends share.
//
// `GamePacketCodec` owns what the framing needs: the packet Huffman coder, the zstd contexts with
// the trained dictionary, the scratch buffers (reused, so a warmed-up codec allocates nothing for
// packets it has seen the size of) and the optional packet capture. Main thread only.
//
// Received bytes are the peer's: a wrong hash drops the packet, a declared size above
// kMaxUncompressedBits is refused, a coded body must decode to exactly the declared bytes (a declared
// 0 sizes one byte, the message id's), and a compressed form never holds another compressed form.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/PacketCapture.h"
#include "Net/PacketHuffmanCoder.h"

class CVar;
struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;
struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

namespace GamePacket {
// Message-id ranges of the first payload byte.
constexpr u8 kFirstSessionId = 134;
constexpr u8 kDisconnectReasonId = 146;  // two bytes, handed to the transport without hash
constexpr u8 kHuffmanId = 147;
constexpr u8 kZstdId = 148;
constexpr u8 kFirstGameId = 152;
constexpr u8 kLastGameId = 203;

constexpr u32 kHashSeed = 0x7A5C31D9u;
constexpr u32 kHashBytes = 4;
// Automatic compression is tried above this many payload bytes; zstd above kZstdMinBytes.
constexpr u32 kAutoCompressBytes = 1400;
constexpr u32 kZstdMinBytes = PacketCapture::kZstdMinPacket;
// A packet this long or longer is logged (and sent all the same).
constexpr u32 kLongPacketBytes = 65535;
// The largest uncompressed size a received wrapper may declare (1 MiB).
constexpr u32 kMaxUncompressedBits = 8u * 1024u * 1024u;

enum Compression : u32 { kCompressAuto = 0, kCompressNever = 1, kCompressAlways = 2 };

// What became of received bytes.
enum class Unwrap : u8 {
  kOk = 0,
  kBadHash,        // dropped: the hash does not match
  kMalformed,      // dropped: empty, or a compressed wrapper that is malformed, oversized or nested
};

// The hash both ends append: MurmurHash2 of the bytes under kHashSeed.
u32 Hash(const u8* bytes, u32 length);
}  // namespace GamePacket

class GamePacketCodec {
 public:
  GamePacketCodec();
  ~GamePacketCodec();
  GamePacketCodec(const GamePacketCodec&) = delete;
  GamePacketCodec& operator=(const GamePacketCodec&) = delete;

  // Digests the dictionary (empty: zstd runs without one); replaces any earlier one.
  void SetDictionary(const u8* bytes, u32 length);
  // The dictionary file through the file system; a missing or empty file is logged (INFO) and leaves
  // zstd without a dictionary.
  void LoadDictionary(StringView path);
  u32 DictionarySize() const { return m_dictionarySize; }

  // Writes form 148 (zstd on, source above kZstdMinBytes, and zstd shrinks it) or else form 147
  // into `dst` (emptied first); true when `dst` is shorter in whole bytes than the source.
  bool Compress(const BitStream& src, BitStream& dst);
  bool Compress(const u8* bytes, u32 bits, BitStream& dst);
  // Unwraps a form-147 or -148 payload; `out`/`outLength` point into the codec's buffer until the
  // next call. False (logged with `from`, null on a client: the server) for a malformed, oversized or
  // nested wrapper.
  bool Decompress(const u8* bytes, u32 length, const u8*& out, u32& outLength, const char* from);

  // The wire bytes of `payload` (its unread bits) in the given compression mode: `packet` receives
  // the padded payload (or its compressed form) followed by the hash. `compressed` tells whether the
  // compressed form was chosen.
  void Frame(const BitStream& payload, u32 compression, std::vector<u8>& packet, bool* compressed = nullptr);
  // Room in the codec's own buffers for payloads of up to `bytes` both ways, so that a new longest
  // packet within it takes no heap block while the game runs. Longer ones grow the buffers as before.
  void KeepRoomFor(u32 bytes);
  // The compression the last Frame tried (none: `tried` false), for the traffic statistics.
  struct CompressionSample {
    bool tried = false;
    bool used = false;
    u32 inputBytes = 0;
    u32 outputBytes = 0;
  };
  const CompressionSample& LastCompression() const { return m_lastCompression; }
  // Received wire bytes to the message: checks the hash (packets of 4 bytes or less carry none and are
  // the message whole), then unwraps a compressed form. `from` names the sender in the log lines.
  // `hashChecked`: the caller found the hash right with `IntactPlain`.
  GamePacket::Unwrap Unframe(const u8* bytes, u32 length, const u8*& message, u32& messageLength, const char* from,
                             bool hashChecked = false);
  // The common case first, with nothing logged and no sender's name made: true when the hash holds
  // and the message is plain (`message` then set); `hashRight` tells Unframe what is known.
  static bool IntactPlain(const u8* bytes, u32 length, const u8*& message, u32& messageLength, bool& hashRight);

  // Packet capture: every compressed and decompressed packet is appended while
  // Net.CollectPacketsToPcap is on; `Save` writes it to Net.CollectPacketsToPcapFilepath.
  const PacketCapture& Capture() const { return m_capture; }
  bool SaveCapture();
  // Server captures also record received compressed packets ("c") and their contents ("u").
  void SetCaptureReceived(bool on) { m_captureReceived = on; }

 private:
  void FindVariables();
  bool Capturing();
  void CaptureBytes(const u8* bytes, u32 length, u16 tag);
  void ClearDictionaries();
  // The unread bits of `s` from a byte boundary (copied into m_unread when they do not start on one).
  const u8* Unread(const BitStream& s, u32& bits);

  PacketHuffmanCoder m_huffman;
  ZSTD_CCtx_s* m_cctx = nullptr;
  ZSTD_DCtx_s* m_dctx = nullptr;
  ZSTD_CDict_s* m_cdict = nullptr;
  ZSTD_DDict_s* m_ddict = nullptr;
  u32 m_dictionarySize = 0;
  std::vector<u8> m_zstdOut;
  BitStream m_unread;
  BitStream m_compressed;
  std::vector<u8> m_decompressed;
  PacketCapture m_capture;
  bool m_captureReceived = false;
  CompressionSample m_lastCompression;
  CVar* m_useZstd = nullptr;
  CVar* m_collect = nullptr;
  CVar* m_collectPath = nullptr;
};
