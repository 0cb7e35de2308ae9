/*
 * Builds small archives with ArchiveWriter in a temporary directory and checks that Archive and
 * ArchiveFile give the same bytes back. Reads go through Read and ReadAt, and through the split
 * path in which MakeReadRequest describes the stored bytes and DecompressRequest turns them into
 * the requested range. A second part damages a valid archive image and expects Open to refuse it
 * with a logged reason. Archives and files are reference counted, and an open file keeps its
 * archive alive.
 */
#include "Core/FileSystem/Archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zstd.h>

#include "Core/FileSystem/NativeFile.h"
#include "TempDir.h"

namespace Core_FileSystem_Archive_test {
namespace {

// Small enough that a few kilobytes span several blocks and their edges.
constexpr u32 kBlock = 1024;

// The same size and seed give the same bytes. Even blocks repeat "abcdefg" and odd blocks hold
// noise, taken from the top byte because the low bits of such a generator repeat after short
// periods.
std::string Pattern(size_t n, u32 seed) {
  std::string s(n, 0);
  u32 x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Half compressible text, half noise, so that blocks of both kinds appear.
    s[i] = (i / kBlock) % 2 ? static_cast<char>(x >> 24) : static_cast<char>('a' + (i % 7));
  }
  return s;
}

// With 1024-byte blocks, exact fills four blocks, ragged ends in a block of 17 bytes and raw in
// one of 5, so full and partial last blocks are both covered.
struct ArchiveFixture : testing::Test {
  TempDir dir;
  std::string exact = Pattern(kBlock * 4, 1);  // an exact multiple of the block size
  std::string ragged = Pattern(kBlock * 3 + 17, 2);
  std::string raw = Pattern(kBlock * 2 + 5, 3);
  std::string whole = "stored in one piece";
  // Holds a reference that TearDown drops; a test that drops it earlier must set this to null.
  Archive* archive = nullptr;

  void SetUp() override {
    ArchiveWriter w(kBlock);
    // The capital letter is deliberate input: lookup uses the lower-case name, while GetName must
    // return the spelling given here.
    w.Add("data/Exact.bin", exact.data(), exact.size());
    w.Add("data/ragged.bin", ragged.data(), ragged.size());
    w.Add("raw.bin", raw.data(), raw.size(), ArchiveWriter::Storage::kRawBlocks);
    w.Add("whole.txt", SV(whole), ArchiveWriter::Storage::kWhole);
    w.Add("empty.txt", StringView(), ArchiveWriter::Storage::kBlocks);
    ASSERT_TRUE(w.Write(SV(dir / "test.pk2")));
    archive = Archive::Open(SV(dir / "test.pk2"));
    ASSERT_NE(archive, nullptr);
  }
  void TearDown() override {
    if (archive) archive->DropRef();
  }
  // The caller owns the returned file and must call DropRef. The index is checked for a negative
  // value before the cast, which would otherwise turn -1 into a huge entry number.
  ArchiveFile* OpenEntry(const char* name) {
    i32 e = archive->Find(VfsPath_Fold(name));
    EXPECT_GE(e, 0) << name;
    return e < 0 ? nullptr : ArchiveFile::Create(archive, static_cast<u32>(e));
  }
  static std::string VfsPath_Fold(const char* s) {
    std::string r(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  }
  // Starts at the file's current position, so callers seek first. Stops at the first read of 0
  // bytes, which means a chunk of 0 would give an empty string.
  static std::string ReadAll(VfsFile* f, u32 chunk) {
    std::string out;
    std::vector<char> buf(chunk);
    while (u32 n = f->Read(buf.data(), chunk)) out.append(buf.data(), n);
    return out;
  }
};

TEST_F(ArchiveFixture, IndexAndWholeReads) {
  EXPECT_EQ(archive->EntryCount(), 5u);
  EXPECT_EQ(archive->BlockSize(), kBlock);
  // A stored length can exceed 255 with 1024-byte blocks, so one byte per table value would be too
  // narrow.
  EXPECT_EQ(archive->TableWidth(), 2u);
  for (const char* name : {"data/Exact.bin", "data/ragged.bin", "raw.bin", "whole.txt", "empty.txt"}) {
    ArchiveFile* f = OpenEntry(name);
    ASSERT_NE(f, nullptr);
    // The last branch is a temporary, so the whole expression yields one, and binding it to a
    // const reference keeps it alive for the loop body.
    const std::string& want = std::string(name) == "data/Exact.bin"    ? exact
                              : std::string(name) == "data/ragged.bin" ? ragged
                              : std::string(name) == "raw.bin"         ? raw
                              : std::string(name) == "whole.txt"       ? whole
                                                                       : std::string();
    EXPECT_EQ(f->GetSize(), want.size());
    // 333 does not divide the block size: the fourth read covers bytes 999 to 1331 and crosses the
    // edge at 1024. The last size is larger than any entry.
    for (u32 chunk : {1u, 333u, kBlock, 100000u}) {
      f->Seek(0);
      EXPECT_EQ(ReadAll(f, chunk), want) << name << " chunk " << chunk;
    }
    EXPECT_EQ(std::string(f->GetName().sv()), name);
    EXPECT_EQ(f->GetNativeHandle(), VfsFile::kInvalidHandle);
    EXPECT_EQ(f->GetLastWriteTime(), 0u);
    f->DropRef();
  }
  // Counts files still alive, so a missing DropRef in the loop would show here.
  EXPECT_EQ(ArchiveFile::LiveCount(), 0u);
  EXPECT_EQ(archive->Find("missing"), -1);
}

TEST_F(ArchiveFixture, BlockWalkEdges) {
  ArchiveFile* f = OpenEntry("data/exact.bin");  // any case
  // The block after the last of an exact multiple has index -1.
  f->Seek(exact.size());
  EXPECT_EQ(f->CurrentBlock().index, -1);
  char b[4];
  EXPECT_EQ(f->Read(b, 4), 0u);
  EXPECT_EQ(f->Tell(), exact.size());
  f->Seek(exact.size() + 100);  // clamped
  EXPECT_EQ(f->Tell(), exact.size());
  EXPECT_EQ(f->Read(b, 0), 0u);

  // ReadAt inside the cached block decompresses nothing again.
  std::string got(10, 0);
  EXPECT_EQ(f->ReadAt(5, got.data(), 10), 10u);
  // Taken after the first read has loaded block 0; the checks below compare against this value
  // rather than an absolute count.
  u64 loads = ArchiveFile::BlockLoads();
  EXPECT_EQ(f->ReadAt(500, got.data(), 10), 10u);
  EXPECT_EQ(got, exact.substr(500, 10));
  EXPECT_EQ(ArchiveFile::BlockLoads(), loads);
  // A read across a block edge loads the next block once.
  std::string across(20, 0);
  // Bytes 1014 to 1033 take ten from cached block 0 and ten from block 1, hence one more load.
  EXPECT_EQ(f->ReadAt(kBlock - 10, across.data(), 20), 20u);
  EXPECT_EQ(across, exact.substr(kBlock - 10, 20));
  EXPECT_EQ(ArchiveFile::BlockLoads(), loads + 1);
  f->DropRef();

  // Raw blocks (table value 0): each next block begins one block size later.
  ArchiveFile* r = OpenEntry("raw.bin");
  EXPECT_EQ(r->CurrentBlock().storedLength, 0u);
  // Offset 2049 is the second byte of block 2, which starts at 2048 and holds 5 bytes, so 4 remain
  // to be read.
  r->Seek(kBlock * 2 + 1);
  EXPECT_EQ(r->CurrentBlock().index, 2);
  EXPECT_EQ(r->CurrentBlock().archiveOffset - archive->Entry(archive->Find("raw.bin")).dataOffset, 2u * kBlock);
  EXPECT_EQ(r->CurrentBlock().uncompressedLength, 5u);
  std::string tail(4, 0);
  EXPECT_EQ(r->Read(tail.data(), 10), 4u);
  EXPECT_EQ(tail, raw.substr(kBlock * 2 + 1));
  r->DropRef();
}

TEST_F(ArchiveFixture, ReadRequestsAndDecompression) {
  ArchiveFile* f = OpenEntry("data/ragged.bin");
  u32 first = archive->Entry(archive->Find("data/ragged.bin")).firstBlock;
  // A table value of 0 marks a block stored raw, so its stored length is its plain length: 1024,
  // or 3089 - 3072 = 17 for the last block.
  auto stored = [&](u32 i) {
    u32 v = archive->BlockTableValue(first + i);
    return v ? v : std::min<u32>(kBlock, static_cast<u32>(ragged.size() - i * kBlock));
  };
  VfsReadDescription one;
  f->MakeReadRequest({10, 20, nullptr}, &one);
  EXPECT_TRUE(one.compressed);
  EXPECT_EQ(one.firstBlock.index, 0);
  // Only 20 bytes are wanted, but a compressed block has to be fetched whole.
  EXPECT_EQ(one.readBytes, stored(0));
  VfsReadDescription three;
  // The range ends at 1023 + 1026 = 2049, just one byte into block 2, and that block still counts
  // in full.
  f->MakeReadRequest({kBlock - 1, kBlock + 2, nullptr}, &three);  // touches blocks 0, 1 and 2
  EXPECT_EQ(three.readBytes, u64(stored(0)) + stored(1) + stored(2));
  VfsReadDescription none;
  f->MakeReadRequest({ragged.size(), 10, nullptr}, &none);
  EXPECT_EQ(none.readBytes, 0u);
  EXPECT_EQ(none.firstBlock.index, -1);

  // The asynchronous half: read the stored bytes as the loader would, then decompress.
  ZSTD_DCtx* ctx = CreateZstdDecompressionContext();
  // The ranges are the whole file, one that starts and ends inside blocks, exactly block 1, and a
  // few bytes within block 0.
  for (auto [off, len] :
       std::vector<std::pair<u64, u64>>{{0, ragged.size()}, {kBlock - 1, kBlock + 2}, {kBlock, kBlock}, {7, 3}}) {
    VfsReadDescription d;
    f->MakeReadRequest({off, len, nullptr}, &d);
    std::vector<u8> src(d.readBytes);
    // The offset refers to the request's source, not to the start of the entry.
    ASSERT_EQ(d.source->ReadAt(d.readOffset, src.data(), static_cast<u32>(src.size())), src.size());
    std::vector<u8> dst(d.fileLength), scratch(archive->ScratchCapacity());
    ArchiveFile::DecompressJob job{&d, ctx, src.data(), dst.data(), scratch.data(), static_cast<u32>(scratch.size())};
    EXPECT_EQ(f->DecompressRequest(job), len);
    EXPECT_EQ(std::string(dst.begin(), dst.end()), ragged.substr(off, len)) << off << "+" << len;
  }
  // One context serves all the ranges in turn; it may be reused, but not by two threads at once.
  ZSTD_freeDCtx(ctx);

  ArchiveFile* w = OpenEntry("whole.txt");
  VfsReadDescription d;
  // The request for 100 bytes is cut to the 19 - 3 = 16 that exist. Without compression the wanted
  // bytes can be read directly, so the offset already includes the 3.
  w->MakeReadRequest({3, 100, nullptr}, &d);
  EXPECT_FALSE(d.compressed);
  EXPECT_EQ(d.readOffset, archive->Entry(archive->Find("whole.txt")).dataOffset + 3);
  EXPECT_EQ(d.readBytes, whole.size() - 3);
  w->DropRef();
  f->DropRef();
}

TEST_F(ArchiveFixture, OpenFilesKeepTheArchiveAlive) {
  ArchiveFile* f = OpenEntry("whole.txt");
  archive->DropRef();
  // Keeps TearDown from dropping the same reference twice.
  archive = nullptr;
  char buf[6] = {};
  EXPECT_EQ(f->Read(buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "stored");
  f->DropRef();
}

// A missing or corrupt index is reported with the archive's path, and the archive refused.
TEST(ArchiveIndex, MissingOrCorruptIsRefused) {
  TempDir dir;
  ArchiveWriter w(kBlock);
  std::string payload = Pattern(5000, 9);
  w.Add("ab/c.bin", payload.data(), payload.size());
  w.Add("c.txt", "hello", ArchiveWriter::Storage::kWhole);
  std::vector<u8> good = w.Build();
  auto u64At = [&](std::vector<u8>& v, size_t at) -> u8* { return v.data() + at; };

  // The name labels failures and names the file, damage edits a copy of the good image, and reason
  // is text the log must contain.
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>&)> damage;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"truncated", [](std::vector<u8>& v) { v.resize(40); }, "index missing"},
      {"not-an-archive", [](std::vector<u8>& v) { v[0] = 'X'; }, "index missing"},
      {"index-past-end", [](std::vector<u8>& v) { v.resize(v.size() - 3); }, "index missing"},
      {"no-index", [&](std::vector<u8>& v) { std::memset(u64At(v, 24), 0, 16); }, "index missing"},
      {"flipped-index-byte", [](std::vector<u8>& v) { v[v.size() - 2] ^= 0x20; }, "index corrupt"},
      {"bad-width", [](std::vector<u8>& v) { v[12] = 9; }, "index corrupt"},
      // An entry count far beyond what the index holds must not be trusted for a reservation.
      {"huge-entry-count", [](std::vector<u8>& v) { std::memset(v.data() + 16, 0xFF, 4); }, "index corrupt"},
  };
  for (Case& c : cases) {
    // A fresh copy each time, so that damage from one case does not carry into the next.
    std::vector<u8> bytes = good;
    c.damage(bytes);
    std::string path = dir / (std::string(c.name) + ".grp");
    FileHandle h = OpenNativeFile(SV(path), 1, 1);
    h.Write(bytes.data(), static_cast<u32>(bytes.size()));
    // Closing first matters because small writes can still sit in the handle's buffer when Open
    // reads the file.
    h.Close();
    LogCapture log;
    EXPECT_EQ(Archive::Open(SV(path)), nullptr) << c.name;
    EXPECT_TRUE(log.Has(LOG_ERROR, path)) << c.name;
    EXPECT_TRUE(log.Has(LOG_ERROR, c.reason)) << c.name;
  }

  // A consistent checksum does not save an index whose entries point outside the data or climb out.
  auto rebuild = [&](std::function<void(std::vector<u8>&, size_t)> edit) {
    std::vector<u8> v = good;
    size_t indexOffset = 0;
    // The header keeps the index offset at byte 24 as eight bytes, lowest first.
    for (int i = 0; i < 8; ++i) indexOffset |= size_t(v[24 + i]) << (8 * i);
    edit(v, indexOffset);
    // Has to follow the edit: the sum covers everything from the index to the end of the image.
    // With a stale sum, Open could refuse the image before looking at the entries.
    u64 sum = ArchiveIndexChecksum(v.data() + indexOffset, v.size() - indexOffset);
    for (int i = 0; i < 8; ++i) v[40 + i] = static_cast<u8>(sum >> (8 * i));
    return v;
  };
  std::vector<std::pair<const char*, std::vector<u8>>> forged = {
      {"size-too-big", rebuild([](std::vector<u8>& v, size_t at) {
         size_t blocks = v[at] | v[at + 1] << 8;
         // The index starts with the block count, the two-byte table values begin 8 bytes in, and
         // the entries follow. With 5 blocks they start 18 bytes into the index.
         size_t entry = at + 8 + blocks * 2;
         v[entry + 4] = 0x7F;  // size far past the data
       })},
      {"dotdot-name", rebuild([](std::vector<u8>& v, size_t at) {
         size_t blocks = v[at] | v[at + 1] << 8;
         size_t name = at + 8 + blocks * 2 + 24;
         // Overwrites the "ab" of "ab/c.bin" in place, so the name keeps its length and nothing
         // after it moves.
         v[name] = '.';
         v[name + 1] = '.';  // "../c.bin"
       })},
  };
  // These images carry matching checksums, so the refusal has to come from checking the entries
  // themselves.
  for (auto& [name, bytes] : forged) {
    std::string path = dir / (std::string(name) + ".pk2");
    FileHandle h = OpenNativeFile(SV(path), 1, 1);
    h.Write(bytes.data(), static_cast<u32>(bytes.size()));
    h.Close();
    LogCapture log;
    EXPECT_EQ(Archive::Open(SV(path)), nullptr) << name;
    EXPECT_TRUE(log.Has(LOG_ERROR, "index corrupt")) << name;
  }

  // A missing archive file is not an index problem: refused without a message.
  LogCapture log;
  EXPECT_EQ(Archive::Open(SV(dir / "absent.pk2")), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace Core_FileSystem_Archive_test
