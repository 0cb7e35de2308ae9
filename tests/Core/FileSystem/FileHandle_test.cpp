#include "Core/FileSystem/FileHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/FileSystem/NativeFile.h"
#include "TempDir.h"

namespace Core_FileSystem_FileHandle_test {
namespace {

// A file object that records every write that reaches it.
class RecordingFile final : public VfsFile {
 public:
  std::string data;
  std::vector<u32> writes;
  u32 accept = 0xFFFFFFFFu;  // bytes it takes per write before it fails
  bool* released = nullptr;

  void Release() override {
    if (released) *released = true;
    delete this;
  }
  i64 GetNativeHandle() const override { return kInvalidHandle; }
  u32 GetOpenMode() const override { return 1; }
  u64 GetSize() override { return data.size(); }
  u64 GetLastWriteTime() override { return 0; }
  StringView GetName() const override { return "recording"; }
  bool Flush() override { return true; }
  u32 ReadAt(u64 position, void* buffer, u32 length) override {
    pos = position;
    return Read(buffer, length);
  }
  u32 Read(void* buffer, u32 length) override {
    u64 n = pos < data.size() ? std::min<u64>(length, data.size() - pos) : 0;
    std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    return static_cast<u32>(n);
  }
  u32 Write(const void* buffer, u32 length) override {
    writes.push_back(length);
    u32 n = std::min(length, accept);
    data.append(static_cast<const char*>(buffer), n);
    pos = data.size();
    return n;
  }
  void MakeReadRequest(const VfsReadRange&, VfsReadDescription* out) override { *out = VfsReadDescription(); }
  u64 Tell() override { return pos; }
  void Seek(u64 position) override { pos = position; }

 private:
  u64 pos = 0;
};

TEST(FileHandle, BufferingEdges) {
  constexpr u32 B = FileHandle::kDefaultBufferSize;
  std::string big(B * 2 + 5, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);

  RecordingFile* f = new RecordingFile();
  FileHandle h(f);
  EXPECT_EQ(h.BufferSize(), B);
  // Small writes stay in the buffer until it would overflow.
  EXPECT_EQ(h.Write(big.data(), 10), 10u);
  EXPECT_TRUE(f->writes.empty());
  EXPECT_EQ(h.Write(big.data() + 10, B - 10), B - 10);  // fills it exactly: still buffered
  EXPECT_TRUE(f->writes.empty());
  EXPECT_EQ(h.BufferedBytes(), B);
  EXPECT_EQ(h.Write(big.data() + B, 1), 1u);  // does not fit: the full buffer goes first
  ASSERT_EQ(f->writes.size(), 1u);
  EXPECT_EQ(f->writes[0], B);
  EXPECT_EQ(h.BufferedBytes(), 1u);
  // Exactly the buffer size goes straight to the file, after what was buffered.
  EXPECT_EQ(h.Write(big.data() + B + 1, B), B);
  ASSERT_EQ(f->writes.size(), 3u);
  EXPECT_EQ(f->writes[1], 1u);
  EXPECT_EQ(f->writes[2], B);
  EXPECT_EQ(h.BufferedBytes(), 0u);
  EXPECT_EQ(h.Write(big.data() + 2 * B + 1, 4), 4u);
  EXPECT_EQ(h.Tell(), big.size());
  h.Close();
  EXPECT_FALSE(h);
  EXPECT_EQ(h.BufferSize(), B);
}

TEST(FileHandle, LargerThanBufferAndOrderWithReads) {
  RecordingFile* f = new RecordingFile();
  FileHandle h(f);
  std::string big(FileHandle::kDefaultBufferSize * 3 + 7, 'q');
  h.Write("head", 4);
  EXPECT_EQ(h.Write(big.data(), static_cast<u32>(big.size())), big.size());
  ASSERT_EQ(f->writes.size(), 2u);
  EXPECT_EQ(f->writes[1], big.size());
  h.Write("tail", 4);
  // A read sees every byte written before it.
  EXPECT_EQ(h.Size64(), big.size() + 8);
  char buf[8] = {};
  EXPECT_EQ(h.ReadAt(buf, big.size() + 4, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), "tail");
  EXPECT_EQ(f->data.substr(0, 4), "head");
}

TEST(FileHandle, DropBufferMoveAssignPrintfAndFailures) {
  bool released = false;
  RecordingFile* f = new RecordingFile();
  f->released = &released;
  FileHandle a(f);
  a.Write("abc", 3);
  a.DropBuffer();
  EXPECT_EQ(f->data, "abc");  // written out
  EXPECT_EQ(a.BufferSize(), 0u);
  a.Write("d", 1);  // unbuffered: straight through
  EXPECT_EQ(f->writes.back(), 1u);
  EXPECT_EQ(f->data, "abcd");

  // Move: the target's own file is closed, the source is left empty with the default size.
  RecordingFile* other = new RecordingFile();
  bool otherReleased = false;
  other->released = &otherReleased;
  FileHandle b(other);
  b.Write("zz", 2);
  b.MoveAssign(a);
  EXPECT_TRUE(otherReleased);
  EXPECT_FALSE(a);
  EXPECT_EQ(a.BufferSize(), FileHandle::kDefaultBufferSize);
  EXPECT_EQ(b.BufferSize(), 0u);
  EXPECT_EQ(b.File(), f);
  EXPECT_TRUE(b.Printf("%d-%s", 7, "x"));
  EXPECT_EQ(f->data, "abcd7-x");
  std::string huge(5000, 'h');
  EXPECT_TRUE(b.Printf("%s", huge.c_str()));
  EXPECT_EQ(f->writes.back(), FileHandle::kPrintfMax);

  // A file that takes fewer bytes: the short count reaches the caller.
  f->accept = 2;
  EXPECT_EQ(b.Write("12345", 5), 2u);
  EXPECT_FALSE(b.Printf("%s", "abcdef"));
  b.Close();
  EXPECT_TRUE(released);

  // An empty handle takes nothing and reads nothing.
  FileHandle empty;
  EXPECT_EQ(empty.Write("x", 1), 0u);
  EXPECT_EQ(empty.Read(nullptr, 0), 0u);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_FALSE(empty.Printf("x"));
}

TEST(FileHandle, ReadAtLeavesBytesPastTheEndUntouched) {
  TempDir dir;
  dir.Put("f", "12345");
  FileHandle h = OpenNativeFile(SV(dir / "f"), 0, 3);
  ASSERT_TRUE(h);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(h.ReadAt(buf, 3, 8), 2u);
  EXPECT_EQ(std::string(buf, 8), "45######");
  h.Seek(1);
  EXPECT_EQ(h.Read(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "23");
  EXPECT_EQ(h.Size(), 5u);
}

}  // namespace
}  // namespace Core_FileSystem_FileHandle_test
