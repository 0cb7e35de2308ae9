// Archives over arbitrary bytes.
//
// Input: one mode byte, then the archive's bytes, written to a scratch file and mounted with
// Archive::Open. Mode bit 0 rewrites the header's index checksum when the index lies inside the file, so
// that mutations get past the checksum to the index and block checks. A refused archive is the normal
// outcome; an accepted one has every entry (at most 32) read sequentially, at positions taken from the
// input, and through the asynchronous request path (MakeReadRequest and DecompressRequest over the
// input's own bytes), each read capped at 256 KB. Properties: reads never return more than asked, stop
// at the end of the file and make progress; a stored range reads exactly the archive's bytes; the
// synchronous and the asynchronous paths agree where both deliver; a block that cannot be decoded
// ends in the critical IO stop (the program's designed reaction), which this target catches and
// counts as an error, never anything else.
#include <setjmp.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zstd.h>

#include "Core/FileSystem/Archive.h"
#include "Core/FileSystem/FileIOError.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

constexpr u32 kMaxEntries = 32;
constexpr u64 kReadCap = 256 * 1024;

sigjmp_buf g_jump;
bool g_armed = false;

// The critical IO stop must not return: it goes back to the entry being read.
void CatchCriticalIo() {
  Require(g_armed);
  g_armed = false;
  siglongjmp(g_jump, 1);
}

std::string g_path;
ZSTD_DCtx* g_context = nullptr;

// Every buffer a read may be interrupted in lives here: the jump back from the critical IO stop must
// not skip a destructor.
struct Buffers {
  std::vector<u8> seq, chunk, at, out, scratch;
};
Buffers g_buffers;

u64 Load64(const u8* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void FixChecksum(std::vector<u8>& bytes) {
  if (bytes.size() < Archive::kHeaderSize) return;
  const u64 offset = Load64(bytes.data() + 24), size = Load64(bytes.data() + 32);
  if (offset > bytes.size() || size > bytes.size() - offset) return;
  const u64 sum = ArchiveIndexChecksum(bytes.data() + offset, size);
  for (int i = 0; i < 8; ++i) bytes[40 + i] = static_cast<u8>(sum >> (8 * i));
}

bool WriteFile(const std::vector<u8>& bytes) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A position of the file chosen by the input.
u64 Pick(const std::vector<u8>& bytes, u32 salt, u64 size) {
  u64 h = 0x9E3779B97F4A7C15ull * (salt + 1);
  for (size_t i = salt % 7; i < bytes.size(); i += 97) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return size ? h % (size + 2) : h % 3;  // sometimes past the end
}

void Exercise(ArchiveFile* f, const ArchiveEntry& entry, const std::vector<u8>& archive, u8 mode) {
  const u64 size = f->GetSize();
  Require(size == entry.size);
  const bool inBlocks = (entry.flags & ArchiveEntry::kInBlocks) != 0;
  const u64 limit = std::min(size, kReadCap);

  // Sequential reads in chunks of a size set by the mode.
  static const u32 kChunks[] = {1, 7, 300, 4096, 65536, 200000};
  const u32 chunk = kChunks[(mode >> 1) % 6];
  std::vector<u8>& seq = g_buffers.seq;
  std::vector<u8>& buf = g_buffers.chunk;
  seq.clear();
  buf.resize(chunk);
  f->Seek(0);
  while (seq.size() < limit) {
    const u32 want = static_cast<u32>(std::min<u64>(chunk, limit - seq.size()));
    const u32 got = f->Read(buf.data(), want);
    Require(got <= want);
    if (got == 0) break;  // a block that could not be read
    seq.insert(seq.end(), buf.begin(), buf.begin() + got);
    Require(f->Tell() == seq.size());
  }
  if (!inBlocks) {
    // A stored range always reads whole, and reads the archive's own bytes.
    Require(seq.size() == limit);
    Require(std::memcmp(seq.data(), archive.data() + entry.dataOffset, seq.size()) == 0);
  }
  // The end of the file reads nothing.
  f->Seek(size + 10);
  Require(f->Tell() == size);
  Require(f->Read(buf.data(), static_cast<u32>(buf.size())) == 0);

  for (u32 round = 0; round < 3; ++round) {
    const u64 pos = Pick(archive, round * 3 + mode, size);
    const u32 want = static_cast<u32>(std::min<u64>(1 + Pick(archive, round * 3 + 1, 70000), kReadCap));
    const u64 expect = pos < size ? std::min<u64>(want, size - pos) : 0;
    std::vector<u8>& at = g_buffers.at;
    at.resize(want);
    const u32 got = f->ReadAt(pos, at.data(), want);
    Require(got == expect || (inBlocks && got == 0));
    // Where the sequential pass delivered the same bytes, they agree.
    if (got && pos < seq.size()) {
      const u64 overlap = std::min<u64>(got, seq.size() - pos);
      Require(std::memcmp(at.data(), seq.data() + pos, overlap) == 0);
    }

    // The asynchronous path over the same range.
    VfsReadDescription d;
    f->MakeReadRequest(VfsReadRange{pos, want, nullptr}, &d);
    Require(d.fileStart == std::min(pos, size) && d.fileLength == expect);
    Require(d.readOffset <= archive.size() && d.readBytes <= archive.size() - d.readOffset);
    if (d.fileLength == 0) continue;
    std::vector<u8>& out = g_buffers.out;
    out.resize(d.fileLength);
    if (!d.compressed) {
      Require(d.readBytes == d.fileLength);
      std::memcpy(out.data(), archive.data() + d.readOffset, d.fileLength);
    } else {
      std::vector<u8>& scratch = g_buffers.scratch;
      if (scratch.size() < f->ScratchCapacity()) scratch.resize(f->ScratchCapacity());
      if (!g_context) g_context = CreateZstdDecompressionContext();
      ArchiveFile::DecompressJob job;
      job.description = &d;
      job.context = g_context;
      job.stored = archive.data() + d.readOffset;
      job.destination = out.data();
      job.scratch = scratch.data();
      job.scratchCapacity = static_cast<u32>(scratch.size());
      const u32 produced = f->DecompressRequest(job);
      Require(produced <= d.fileLength);
      if (produced != d.fileLength) continue;
    }
    if (got == expect) Require(std::memcmp(out.data(), at.data(), expect) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[64];
  std::snprintf(name, sizeof(name), "/tmp/archive_reader_fuzz_%d.pk2", static_cast<int>(getpid()));
  g_path = name;
  std::atexit([] { std::remove(g_path.c_str()); });
  SetCriticalIoStop(&CatchCriticalIo);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u8 mode = data[0];
  std::vector<u8> bytes(data + 1, data + size);
  if (mode & 1) FixChecksum(bytes);
  if (!WriteFile(bytes)) return 0;
  Archive* archive = Archive::Open(StringView(g_path.c_str()));
  if (!archive) return 0;
  Require(ArchiveFile::LiveCount() == 0);
  const u32 entries = std::min(archive->EntryCount(), kMaxEntries);
  for (u32 i = 0; i < entries; ++i) {
    const ArchiveEntry entry = archive->Entry(i);
    Require(entry.dataOffset >= Archive::kHeaderSize && entry.dataOffset <= bytes.size());
    ArchiveFile* volatile f = ArchiveFile::Create(archive, i);
    if (sigsetjmp(g_jump, 0) == 0) {
      g_armed = true;
      Exercise(f, entry, bytes, mode);
      g_armed = false;
    } else if (g_context) {
      // The asynchronous context may stop mid-frame: start it afresh.
      ZSTD_DCtx_reset(g_context, ZSTD_reset_session_only);
    }
    f->Release();
  }
  Require(ArchiveFile::LiveCount() == 0);
  archive->DropRef();
  return 0;
}
