// Game packets captured in memory in the classic pcap format, the reader of such captures, and the
// tools that cut zstd training sets and count byte frequencies for the packet Huffman table.
//
// Every record carries a 12-byte pseudo-header before the packet: a u16 tag whose first byte tells
// an uncompressed packet ('u') from a compressed one ('c'), then 0, 0xFFFFFFFF and 0xCAFEBABE.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class PacketCapture {
 public:
  static constexpr u32 kGlobalHeaderBytes = 24;
  static constexpr u32 kRecordHeaderBytes = 16;
  static constexpr u32 kPseudoHeaderBytes = 12;
  // Tags of the pseudo-header (as bytes: "u", "cz", "ch", "c").
  static constexpr u16 kTagUncompressed = 117;
  static constexpr u16 kTagZstd = 31331;
  static constexpr u16 kTagHuffman = 26723;
  static constexpr u16 kTagCompressedIn = 99;
  // Packets above this size are the ones the game network layer tries zstd on.
  static constexpr u32 kZstdMinPacket = 666;

  static void MakePseudoHeader(u16 tag, u8 out[kPseudoHeaderBytes]);

  // `frameTimeMicroseconds`: the program's frame clock (time since it started).
  void Append(const u8* packet, u32 length, const u8 pseudoHeader[kPseudoHeaderBytes], u64 frameTimeMicroseconds);
  const std::vector<u8>& Bytes() const { return m_bytes; }
  bool Save(StringView path) const;

  // The next record's bytes (pseudo-header included) from `cursor` (0 = the first record, after the
  // global header, which is not checked); false at the end or at a record that runs past the data.
  static bool ReadNext(const u8* capture, u64 size, u64& cursor, const u8*& record, u32& recordLength);

 private:
  std::vector<u8> m_bytes;
};

// The file's contents through the file system; empty when it cannot be opened.
std::vector<u8> ReadWholeFile(StringView path);

namespace PacketCaptureTools {

// Cuts `raw` into files "<folder>/set<offset>.txt" of 1,024 bytes (the last one holds the rest).
u32 PrepareDataset(StringView rawPath, StringView folder);
// Writes each uncompressed packet above kZstdMinPacket bytes of the capture as "<folder>/set<i>.txt".
u32 PrepareDatasetFromPcap(StringView capturePath, StringView folder);
// Byte counts of the packets not marked compressed (records above the pseudo-header's size).
void CountFrequencies(const u8* capture, u64 size, u32 counts[256]);
// The table file: for bytes 0..255 the count as u32 little-endian then 0x0A 0x00.
bool WriteFrequencyTable(StringView capturePath, StringView tablePath);
// Reads such a table file back; false unless it holds exactly 256 entries of that form.
bool ReadFrequencyTable(const u8* bytes, u64 size, u32 counts[256]);

}  // namespace PacketCaptureTools
