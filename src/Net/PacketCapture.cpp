/*
 * Collects packets in memory as a pcap capture, reads such captures back record by record, and
 * turns them into training pieces and byte counts for the packet coders. Append lays down the
 * global header before the first record and puts a pseudo-header in front of each packet, so the
 * readers have to skip 12 bytes to reach the packet itself. ReadNext is the one parser: the
 * dataset tool and the frequency counter both loop over it with a cursor that starts at 0. The
 * console commands at the end run these tools on fixed paths and on the capture path held in a
 * CVar.
 */
#include "Net/PacketCapture.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/LittleEndian.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"

static CVar cv_collectPackets("Net.CollectPacketsToPcap", CVAR_INT, "0");
static CVar cv_collectPath("Net.CollectPacketsToPcapFilepath", CVAR_STRING, "gamedata/zstd/packets.pcap");
static CVar cv_useZstd("Net.UseZstdCompression", CVAR_INT, "1");

namespace {

constexpr char kTrainFolder[] = "gamedata/zstd/trainSet";
constexpr char kRawDataPath[] = "gamedata/zstd/RawDataToCut.txt";
constexpr char kTablePath[] = "gamedata/huffmanFrequency.txt";
constexpr u32 kPieceBytes = 1024;

// Flush runs even after a short write, and the result is true only when the full count was written
// and the flush succeeded.
bool WriteFile(const char* path, const u8* bytes, u32 n) {
  FileHandle file = FileSystem::OpenFile(StringView(path), 1);
  if (!file) return false;
  const bool ok = file.Write(bytes, n) == n;
  return file.Flush() && ok;
}

}  // namespace

// The words go out low byte first, so the tag's low byte becomes out[0], the byte the readers
// test. Tag 31331 is 0x7A63 and gives 63 7A 00 00, the letters "cz" and two zeros.
void PacketCapture::MakePseudoHeader(u16 tag, u8 out[kPseudoHeaderBytes]) {
  const u32 words[3] = {tag, 0xFFFFFFFFu, 0xCAFEBABEu};
  for (u32 i = 0; i < 3; ++i)
    for (u32 b = 0; b < 4; ++b) out[i * 4 + b] = u8(words[i] >> (8 * b));
}

void PacketCapture::Append(const u8* packet, u32 length, const u8 pseudoHeader[kPseudoHeaderBytes],
                           u64 frameTimeMicroseconds) {
  // An empty buffer means that no record has been added yet, so the 24-byte global header is
  // written exactly once. It holds the magic for microsecond timestamps, version 2.4, zero zone
  // and accuracy fields, a 65535 snapshot length and link type 0.
  if (m_bytes.empty()) {
    LittleEndian::Put32(m_bytes, 0xA1B2C3D4u);
    LittleEndian::Put16(m_bytes, 2);
    LittleEndian::Put16(m_bytes, 4);
    LittleEndian::Put32(m_bytes, 0);
    LittleEndian::Put32(m_bytes, 0);
    LittleEndian::Put32(m_bytes, 65535);
    LittleEndian::Put32(m_bytes, 0);
  }
  // Keeps the sum of length and the 12 pseudo-header bytes from wrapping in the u32 length fields
  // below.
  CORE_CHECK(length <= 0xFFFFFFFFu - kPseudoHeaderBytes);
  // The time is split into whole seconds and the microseconds left over: 2500000 becomes 2 and
  // 500000.
  LittleEndian::Put32(m_bytes, u32(frameTimeMicroseconds / 1000000));
  LittleEndian::Put32(m_bytes, u32(frameTimeMicroseconds % 1000000));
  // The captured and the original length are equal because packets are stored uncut. Both include
  // the pseudo-header, since a pcap reader sees it as part of the packet data.
  LittleEndian::Put32(m_bytes, length + kPseudoHeaderBytes);
  LittleEndian::Put32(m_bytes, length + kPseudoHeaderBytes);
  m_bytes.insert(m_bytes.end(), pseudoHeader, pseudoHeader + kPseudoHeaderBytes);
  m_bytes.insert(m_bytes.end(), packet, packet + length);
}

bool PacketCapture::Save(StringView path) const {
  FileHandle file = FileSystem::OpenFile(path, 1);
  if (!file) {
    CORE_LOG(LOG_ERROR, "PacketCapture: cannot open '%.*s' for writing", int(path.len), path.ptr);
    return false;
  }
  const bool ok = file.Write(m_bytes.data(), u32(m_bytes.size())) == m_bytes.size();
  if (!(file.Flush() && ok)) {
    CORE_LOG(LOG_ERROR, "PacketCapture: writing '%.*s' failed", int(path.len), path.ptr);
    return false;
  }
  return true;
}

// The cursor counts from the end of the global header and moves only on success, so after false it
// still points at the record that could not be read. With 60 bytes holding one 20-byte record, the
// first call starts at 24 and moves the cursor to 36; the second starts at 60, past 60 - 16, and
// returns false. The record pointer refers into the capture, which must outlive it.
bool PacketCapture::ReadNext(const u8* capture, u64 size, u64& cursor, const u8*& record, u32& recordLength) {
  const u64 at = kGlobalHeaderBytes + cursor;
  // The size test comes first because size - kRecordHeaderBytes would wrap for a buffer under 16
  // bytes.
  if (size < kRecordHeaderBytes || at > size - kRecordHeaderBytes) return false;
  const u32 stored = LittleEndian::Load32(capture + at + 8);
  // A record whose length runs past the data ends the reading: a cut capture keeps what is whole.
  if (stored > size - at - kRecordHeaderBytes) return false;
  record = capture + at + kRecordHeaderBytes;
  recordLength = stored;
  cursor += kRecordHeaderBytes + u64(stored);
  return true;
}

// Copies the loaded buffer into a vector and gives the buffer back to the global heap. A failed
// read and an empty file both return an empty vector, so callers cannot tell them apart.
std::vector<u8> ReadWholeFile(StringView path) {
  u8* bytes = nullptr;
  u64 size = 0;
  std::vector<u8> out;
  if (!FileSystem::ReadWholeFile(path, &bytes, &size)) return out;
  out.assign(bytes, bytes + size);
  GlobalHeap::Free(bytes);
  return out;
}

namespace PacketCaptureTools {

// Returns the number of pieces written successfully. A 2500-byte input gives set0.txt and
// set1024.txt with 1024 bytes each and set2048.txt with the last 452; an empty input gives no
// files.
u32 PrepareDataset(StringView rawPath, StringView folder) {
  const std::vector<u8> raw = ReadWholeFile(rawPath);
  u32 written = 0;
  char name[320];
  for (u64 offset = 0; offset < raw.size(); offset += kPieceBytes) {
    const u32 n = u32(raw.size() - offset < kPieceBytes ? raw.size() - offset : kPieceBytes);
    std::snprintf(name, sizeof(name), "%.*s/set%u.txt", int(folder.len), folder.ptr, u32(offset));
    if (WriteFile(name, raw.data() + offset, n)) ++written;
  }
  return written;
}

u32 PrepareDatasetFromPcap(StringView capturePath, StringView folder) {
  const std::vector<u8> capture = ReadWholeFile(capturePath);
  u64 cursor = 0;
  const u8* record;
  u32 length;
  u32 index = 0;
  char name[320];
  while (PacketCapture::ReadNext(capture.data(), capture.size(), cursor, record, length)) {
    // The order of the tests matters: length 0 is ruled out before record[0] is read, and lengths
    // up to 12 before the subtraction, which would wrap otherwise. A record needs at least 679
    // bytes to pass, as 679 - 12 = 667 is the first size above 666.
    if (length == 0 || record[0] != 'u' || length <= PacketCapture::kPseudoHeaderBytes ||
        length - PacketCapture::kPseudoHeaderBytes <= PacketCapture::kZstdMinPacket)
      continue;
    std::snprintf(name, sizeof(name), "%.*s/set%u.txt", int(folder.len), folder.ptr, index);
    WriteFile(name, record + PacketCapture::kPseudoHeaderBytes, length - PacketCapture::kPseudoHeaderBytes);
    // Skipped records do not use up a number, so the file names stay consecutive.
    ++index;
  }
  return index;
}

void CountFrequencies(const u8* capture, u64 size, u32 counts[256]) {
  std::memset(counts, 0, 256 * sizeof(u32));
  u64 cursor = 0;
  const u8* record;
  u32 length;
  while (PacketCapture::ReadNext(capture, size, cursor, record, length)) {
    // The length test also guarantees that record[0] exists. One test on 'c' covers every
    // compressed tag, because "cz", "ch" and "c" share that first byte.
    if (length <= PacketCapture::kPseudoHeaderBytes || record[0] == 'c') continue;
    for (u32 i = PacketCapture::kPseudoHeaderBytes; i < length; ++i) ++counts[record[i]];
  }
}

bool WriteFrequencyTable(StringView capturePath, StringView tablePath) {
  const std::vector<u8> capture = ReadWholeFile(capturePath);
  u32 counts[256];
  CountFrequencies(capture.data(), capture.size(), counts);
  // Each entry takes six bytes, 1536 in total. A count of 300 is stored as 2C 01 00 00 0A 00.
  u8 table[256 * 6];
  for (u32 i = 0; i < 256; ++i) {
    for (u32 b = 0; b < 4; ++b) table[i * 6 + b] = u8(counts[i] >> (8 * b));
    table[i * 6 + 4] = 0x0A;
    table[i * 6 + 5] = 0x00;
  }
  char path[320];
  std::snprintf(path, sizeof(path), "%.*s", int(tablePath.len), tablePath.ptr);
  return WriteFile(path, table, sizeof(table));
}

// The separator bytes are checked entry by entry while counts is being filled, so after false the
// array may hold part of the table.
bool ReadFrequencyTable(const u8* bytes, u64 size, u32 counts[256]) {
  if (size != 256 * 6) return false;
  for (u32 i = 0; i < 256; ++i) {
    if (bytes[i * 6 + 4] != 0x0A || bytes[i * 6 + 5] != 0) return false;
    counts[i] = LittleEndian::Load32(bytes + i * 6);
  }
  return true;
}

}  // namespace PacketCaptureTools

namespace {

// The view refers to the CVar's own string and is cut at 260 characters.
StringView CapturePath() {
  const char* p = cv_collectPath.GetString();
  const u32 n = u32(std::strlen(p));
  return StringView(p, n < 260 ? n : 260);
}

void CmdPrepareDataset(const CmdArgs&) { PacketCaptureTools::PrepareDataset(kRawDataPath, kTrainFolder); }
void CmdPrepareDatasetFromPcap(const CmdArgs&) {
  PacketCaptureTools::PrepareDatasetFromPcap(CapturePath(), kTrainFolder);
}
void CmdGenerateTable(const CmdArgs&) { PacketCaptureTools::WriteFrequencyTable(CapturePath(), kTablePath); }

ConsoleCommand cmd_prepareDataset("Net.Zstd.PrepareDataset", CmdPrepareDataset);
ConsoleCommand cmd_prepareDatasetFromPcap("Net.Zstd.PrepareDatasetFromPcap", CmdPrepareDatasetFromPcap);
ConsoleCommand cmd_generateTable("Net.GenerateHUffmanTableFromPcap", CmdGenerateTable);

}  // namespace
