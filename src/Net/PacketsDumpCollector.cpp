/*
 * Keeps recent packets in memory as pcapng blocks and writes them to a file on request.
 * AddInterface builds the section header and the interface blocks in m_header, and must come
 * before AddPacket, which refuses unknown interface ids. Packet blocks go into a linked chain of
 * chunks that works as a byte queue: Append writes at the back, while Peek and DropFront serve the
 * front when old packets have to make room. Emptied chunks move to a free list and are used again.
 * Save writes the header and then the chain, leaving both unchanged.
 */
#include "Net/PacketsDumpCollector.h"

#include <bit>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/LittleEndian.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"

// Limits the bytes of stored packet blocks; the header and the unused space in chunks are not
// counted.
static CVar cv_memoryLimit("Proto.PacketsDumpCollector.MemoryLimit", "1048576", 0, 0x7FFFFFFF);
static CVar cv_maxCaptureSize("Proto.PacketsDumpCollector.MaxCaptureSize", "32768", 1, 0x7FFFFFFF);

// Block words are appended from u32 arrays as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char kWriter[] = "Written by Vesnor PacketsDumpCollector";

// Rounds up to a multiple of four, the alignment pcapng asks of blocks and options: 5 becomes 8,
// while 0 and 8 stay.
u32 Pad4(u32 n) { return (n + 3) & ~3u; }

// Only the data is padded; the option length written before it remains the unpadded one, so a
// reader can find the end of the text.
void PutPadded(std::vector<u8>& v, StringView text) {
  v.insert(v.end(), text.ptr, text.ptr + text.len);
  v.resize(v.size() + (Pad4(text.len) - text.len), 0);
}

}  // namespace

// The limits are taken from the CVars once, at construction.
PacketsDumpCollector::PacketsDumpCollector()
    : PacketsDumpCollector(u32(cv_memoryLimit.Int()), u32(cv_maxCaptureSize.Int())) {}

PacketsDumpCollector::PacketsDumpCollector(u32 memoryLimit, u32 maxCaptureSize)
    : m_memoryLimit(memoryLimit), m_maxCaptureSize(maxCaptureSize) {}

// Both lists own their chunks, and a chunk is in only one of them at a time.
PacketsDumpCollector::~PacketsDumpCollector() {
  for (Chunk* list : {m_first, m_free}) {
    while (list) {
      Chunk* next = list->next;
      delete list;
      list = next;
    }
  }
}

u32 PacketsDumpCollector::AddInterface(u16 linkType, StringView name, StringView description) {
  // Option lengths are 16 bits; longer texts are cut rather than written with a wrong length.
  if (name.len > 0xFFFF) name.len = 0xFFFF;
  if (description.len > 0xFFFF) description.len = 0xFFFF;
  // The section header has to open the file, so it is written just once, ahead of the first
  // interface. The two 0xFFFFFFFF words together form a 64-bit -1, which in pcapng means that the
  // section length is not given.
  if (m_interfaceCount == 0) {
    m_header.reserve(1024);
    LittleEndian::Put32(m_header, 0x0A0D0D0A);
    // The block length is stored at both ends and must equal the bytes written between them, so a
    // writer text of another padded size needs a new kSectionHeaderBytes.
    LittleEndian::Put32(m_header, kSectionHeaderBytes);
    LittleEndian::Put32(m_header, 0x1A2B3C4D);
    LittleEndian::Put16(m_header, 1);
    LittleEndian::Put16(m_header, 0);
    LittleEndian::Put32(m_header, 0xFFFFFFFF);
    LittleEndian::Put32(m_header, 0xFFFFFFFF);
    LittleEndian::Put16(m_header, 1);
    LittleEndian::Put16(m_header, sizeof(kWriter) - 1);
    PutPadded(m_header, StringView(kWriter, sizeof(kWriter) - 1));
    LittleEndian::Put32(m_header, 0);
    LittleEndian::Put32(m_header, kSectionHeaderBytes);
  }
  // The 32 fixed bytes are 16 up to the capture size, 4 for each of the two option heads, 4 for
  // the end option and 4 for the closing length. A 3-character name and a 10-character description
  // give 32 + 4 + 12 = 48.
  const u32 length = 32 + Pad4(name.len) + Pad4(description.len);
  LittleEndian::Put32(m_header, 1);
  LittleEndian::Put32(m_header, length);
  LittleEndian::Put16(m_header, linkType);
  LittleEndian::Put16(m_header, 0);
  LittleEndian::Put32(m_header, m_maxCaptureSize);
  LittleEndian::Put16(m_header, 2);
  LittleEndian::Put16(m_header, u16(name.len));
  PutPadded(m_header, name);
  LittleEndian::Put16(m_header, 3);
  LittleEndian::Put16(m_header, u16(description.len));
  PutPadded(m_header, description);
  LittleEndian::Put32(m_header, 0);
  LittleEndian::Put32(m_header, length);
  // The id is the interface's position in the file, counted from 0, which is how packet blocks
  // refer to it.
  return m_interfaceCount++;
}

// Prefers a chunk from the free list and resets its positions. Its old data is left in place,
// since only bytes between read and write are ever used. The caller links the chunk into the
// chain.
PacketsDumpCollector::Chunk* PacketsDumpCollector::TakeChunk() {
  Chunk* c = m_free;
  if (c)
    m_free = c->next;
  else
    c = new Chunk;
  c->next = nullptr;
  c->read = 0;
  c->write = 0;
  return c;
}

// A null source appends n zero bytes, which AddPacket uses for padding. Data that does not fit the
// last chunk continues in the next, so a block may be split anywhere.
void PacketsDumpCollector::Append(const void* bytes, u32 n) {
  const u8* p = static_cast<const u8*>(bytes);
  while (n > 0) {
    if (!m_last || m_last->write == sizeof(m_last->data)) {
      Chunk* c = TakeChunk();
      if (m_last)
        m_last->next = c;
      else
        m_first = c;
      m_last = c;
    }
    const u32 room = u32(sizeof(m_last->data)) - m_last->write;
    const u32 take = n < room ? n : room;
    if (p) {
      std::memcpy(m_last->data + m_last->write, p, take);
      p += take;
    } else {
      std::memset(m_last->data + m_last->write, 0, take);
    }
    m_last->write += take;
    n -= take;
  }
}

// Copies from the front without consuming, gathering across chunk borders because even the first
// eight bytes of a block can be split.
void PacketsDumpCollector::Peek(void* out, u32 n) const {
  u8* o = static_cast<u8*>(out);
  for (const Chunk* c = m_first; c && n > 0; c = c->next) {
    const u32 have = c->write - c->read;
    const u32 take = n < have ? n : have;
    std::memcpy(o, c->data + c->read, take);
    o += take;
    n -= take;
  }
  CORE_CHECK(n == 0);
}

// The caller must not ask for more than is stored.
void PacketsDumpCollector::DropFront(u32 n) {
  while (n > 0) {
    Chunk* c = m_first;
    CORE_CHECK(c != nullptr);
    const u32 have = c->write - c->read;
    const u32 take = n < have ? n : have;
    c->read += take;
    n -= take;
    // A used-up chunk is released if it is full or has a successor. A partly filled last chunk
    // stays, as Append can still write to its remaining space.
    if (c->read == c->write && (c->write == sizeof(c->data) || c != m_last)) {
      m_first = c->next;
      if (m_last == c) m_last = nullptr;
      c->next = m_free;
      m_free = c;
    }
  }
}

void PacketsDumpCollector::AddPacket(u32 interfaceId, const PacketPiece* pieces, u32 pieceCount, u64 timestamp,
                                     bool inbound) {
  CORE_CHECK(interfaceId < m_interfaceCount);
  u64 full = 0;
  for (u32 i = 0; i < pieceCount; ++i) full += pieces[i].length;
  // Longer packets are cut to the capture limit, while the block still reports the full length.
  const u32 captured = full < m_maxCaptureSize ? u32(full) : m_maxCaptureSize;
  // The overhead has to match the 28 bytes of block and the 16 of tail written below. A 5-byte
  // packet thus takes 28 + 8 + 16 = 52 bytes.
  const u32 length = Pad4(captured) + kPacketBlockOverhead;
  // Whole blocks are dropped from the oldest on until the new one fits. With a limit of 100 and
  // one 52-byte block stored, another of 52 would make 104, so the first goes. The loop ends when
  // nothing is left, so a block larger than the limit is still stored, alone.
  while (m_usedBytes > 0 && u64(m_usedBytes) + length > m_memoryLimit) {
    u32 head[2];
    // The second word of a block is its total length, which tells how much to drop.
    Peek(head, 8);
    CORE_CHECK(head[1] <= m_usedBytes);
    DropFront(head[1]);
    ++m_droppedPackets;
    m_droppedBytes += head[1];
    m_usedBytes -= head[1];
  }
  const u32 block[7] = {6,
                        length,
                        interfaceId,
                        u32(timestamp >> 32),
                        u32(timestamp),
                        captured,
                        full > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(full)};
  Append(block, sizeof(block));
  u32 left = captured;
  // The pieces are joined in order until the captured size is used up, so a cut may fall inside a
  // piece and later ones are left out.
  for (u32 i = 0; i < pieceCount && left > 0; ++i) {
    const u32 take = pieces[i].length < left ? pieces[i].length : left;
    Append(pieces[i].data, take);
    left -= take;
  }
  Append(nullptr, Pad4(captured) - captured);
  // The first word packs option code 2, the packet flags, with its length of 4. The direction, an
  // end option of 0 and the repeated block length follow.
  const u32 tail[4] = {2u | (4u << 16), inbound ? kFlagInbound : kFlagOutbound, 0, length};
  Append(tail, 16);
  m_usedBytes += length;
}

// Returns the packet blocks alone, without the section and interface blocks a complete file needs.
std::vector<u8> PacketsDumpCollector::Blocks() const {
  std::vector<u8> out;
  out.reserve(m_usedBytes);
  for (const Chunk* c = m_first; c; c = c->next) out.insert(out.end(), c->data + c->read, c->data + c->write);
  return out;
}

bool PacketsDumpCollector::Save(StringView path) const {
  FileHandle file = FileSystem::OpenFile(path, 2);
  if (!file) {
    CORE_LOG(LOG_ERROR, "PacketsDumpCollector failed to open file (file: %.*s)", int(path.len), path.ptr);
    return false;
  }
  // The header goes first because readers need the interface blocks before the packets that refer
  // to them.
  bool ok = file.Write(m_header.data(), u32(m_header.size())) == m_header.size();
  for (const Chunk* c = m_first; c && ok; c = c->next) {
    const u32 n = c->write - c->read;
    ok = file.Write(c->data + c->read, n) == n;
  }
  // Flush is the left operand so that it also runs after a failed write.
  ok = file.Flush() && ok;
  if (!ok) CORE_LOG(LOG_ERROR, "PacketsDumpCollector failed to write to file (file: %.*s)", int(path.len), path.ptr);
  return ok;
}
