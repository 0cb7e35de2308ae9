// Packets recorded in memory as a pcapng capture, written to a file on request. Memory is bounded:
// a packet that would push the capture over its limit first drops the oldest packets, so a file always
// holds the most recent traffic. Belongs to one link and its thread; no lock.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct PacketPiece {
  const void* data;
  u32 length;
};

class PacketsDumpCollector {
 public:
  static constexpr u32 kChunkBytes = 32768;
  static constexpr u32 kSectionHeaderBytes = 76;
  static constexpr u32 kPacketBlockOverhead = 44;
  static constexpr u32 kFlagInbound = 1;
  static constexpr u32 kFlagOutbound = 2;

  // Limits from the console variables Proto.PacketsDumpCollector.MemoryLimit and .MaxCaptureSize.
  PacketsDumpCollector();
  PacketsDumpCollector(u32 memoryLimit, u32 maxCaptureSize);
  ~PacketsDumpCollector();
  PacketsDumpCollector(const PacketsDumpCollector&) = delete;
  PacketsDumpCollector& operator=(const PacketsDumpCollector&) = delete;

  // Declares an interface (a pcapng link type such as 147 for user data); returns its id. The first
  // call also writes the section header.
  u32 AddInterface(u16 linkType, StringView name, StringView description);
  // The packet is the concatenation of the pieces; its first maxCaptureSize bytes are kept.
  void AddPacket(u32 interfaceId, const PacketPiece* pieces, u32 pieceCount, u64 timestampMicroseconds, bool inbound);
  // Appends one complete section (header, interfaces, the packets held) to the file; the collector
  // keeps its contents. False, logged, when the file cannot be opened or written.
  bool Save(StringView path) const;

  const std::vector<u8>& Header() const { return m_header; }
  u32 InterfaceCount() const { return m_interfaceCount; }
  u32 UsedBytes() const { return m_usedBytes; }
  u32 DroppedPackets() const { return m_droppedPackets; }
  u32 DroppedBytes() const { return m_droppedBytes; }
  u32 MemoryLimit() const { return m_memoryLimit; }
  u32 MaxCaptureSize() const { return m_maxCaptureSize; }
  // The packet blocks held, in order (for tests and tools).
  std::vector<u8> Blocks() const;

 private:
  struct Chunk {
    Chunk* next;
    u32 read;
    u32 write;
    u8 data[kChunkBytes - 16];
  };
  static_assert(sizeof(Chunk) == kChunkBytes);

  void Append(const void* bytes, u32 n);
  void AppendU32(u32 v) { Append(&v, 4); }
  void Peek(void* out, u32 n) const;
  void DropFront(u32 n);
  Chunk* TakeChunk();

  u32 m_memoryLimit;
  u32 m_maxCaptureSize;
  std::vector<u8> m_header;
  u32 m_interfaceCount = 0;
  u32 m_droppedPackets = 0;
  u32 m_droppedBytes = 0;
  u32 m_usedBytes = 0;
  Chunk* m_first = nullptr;
  Chunk* m_last = nullptr;
  Chunk* m_free = nullptr;
};
