/*
 * Checks the batch that reads XML files through the loader, parses them and hands each document to
 * a callback. A request goes from Read or Submit through the loader to that callback, which
 * records path, root name, outcome and thread, and stores the outcome through the request's target
 * if there is one. Failed reads and failed parses both arrive with success false but are logged
 * with different messages. The pending count must be back at zero before a batch is destroyed; the
 * last test breaks that rule and expects the process to die.
 */
#include "Core/AsyncLoader/XmlReadBatch.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/AsyncLoader/AsyncLoaderTestSupport.h"
#include "Core/Memory/Allocator.h"
#include "Core/Xml/XmlDocument.h"

namespace Core_AsyncLoader_XmlReadBatch_test {
using namespace loadertest;

namespace {

struct Seen {
  std::string path;
  std::string root;  // the document element's name, read inside the callback
  bool success;
  std::string thread;
};

// Hands out default-allocator blocks and checks that each comes back once with its size.
struct CheckingAllocator final : IAllocator {
  // Guards the map and both results, since reads are served on a thread other than the test's.
  std::mutex mutex;
  std::map<void*, size_t> live;
  u32 allocations = 0;
  bool mismatch = false;
  void* Allocate(size_t size, size_t alignment) override {
    void* p = DefaultAllocator::Get()->Allocate(size, alignment);
    std::lock_guard<std::mutex> g(mutex);
    live[p] = size;
    ++allocations;
    return p;
  }
  void Free(void* p, size_t size, size_t alignment) override {
    {
      std::lock_guard<std::mutex> g(mutex);
      auto it = live.find(p);
      // An unknown pointer or a wrong size is noted and the block is kept from the real allocator,
      // so a double free shows up as a failed check instead of a damaged heap.
      if (it == live.end() || it->second != size) {
        mismatch = true;
        return;
      }
      // The entry goes before the block does. Once freed, the address may be handed to another
      // thread at once, and erasing afterwards could remove that thread's new entry.
      live.erase(it);
    }
    DefaultAllocator::Get()->Free(p, size, alignment);
  }
};

class XmlReadBatchTest : public LoaderFixture {
 protected:
  // The callback captures this, which holds because the batches using it are locals of the test
  // bodies and end before the fixture. It asks the document for its root even after a failure, so
  // a failed document must still answer.
  XmlReadBatch::Callback Recorder() {
    return [this](XmlDocument& doc, StringView path, void* target, bool success) {
      if (target) *static_cast<u8*>(target) = success ? 1 : 0;
      std::lock_guard<std::mutex> g(mutex);
      seen.push_back(
          {std::string(path.ptr, path.len), doc.DocumentElement().Name(), success, GetCurrentThreadRecord()->name});
    };
  }
  void PutFiles() {
    dir.Put("a.xml", "<Rules><Rule id=\"1\"/></Rules>");
    // Rules is closed while Rule is still open, so this file reads well and fails only in the
    // parser.
    dir.Put("bad.xml", "<Rules><Rule></Rules>");
    dir.Put("c.xml", "<?xml version=\"1.0\"?>\n<Colors/>");
  }
  std::mutex mutex;
  std::vector<Seen> seen;
};

TEST_F(XmlReadBatchTest, QueuedReadsCompleteInRequestOrderWithLoadedFlags) {
  PutFiles();
  CheckingAllocator alloc;
  LogCapture log;
  u8 flags[4] = {9, 9, 9, 9};
  {
    // The inner scope ends the batch before the allocator's records are checked, so a buffer
    // released as late as the destructor would still count.
    XmlReadBatch batch(Recorder(), &alloc);
    batch.Read("a.xml", &flags[0]);
    batch.Read("missing.xml", &flags[1]);
    batch.Read("bad.xml", &flags[2]);
    batch.Read("c.xml", &flags[3]);
    EXPECT_EQ(batch.Pending(), 4u);  // the loader is paused: nothing has completed
    EXPECT_TRUE(seen.empty());
    batch.Wait();
    EXPECT_EQ(batch.Pending(), 0u);
    EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);  // paused again after the wait
    ASSERT_EQ(seen.size(), 4u);
    batch.Wait();  // nothing pending: at once
  }
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 1);
  const char* order[] = {"a.xml", "missing.xml", "bad.xml", "c.xml"};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].path, order[i]);
    // Wait is called on the main thread, yet the callbacks run on the loader's own.
    EXPECT_EQ(seen[i].thread, "FileIO");
  }
  EXPECT_EQ(seen[0].root, "Rules");
  EXPECT_EQ(seen[3].root, "Colors");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to read xml file 'missing.xml'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to parse xml file 'bad.xml'. Context '"));
  // Three files were read into the batch's buffers, and every one went back with its size.
  EXPECT_EQ(alloc.allocations, 3u);
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_FALSE(alloc.mismatch);
}

TEST_F(XmlReadBatchTest, ImmediateReadsCompleteInsideTheCall) {
  AsyncLoader::Stop();
  PutFiles();
  u8 flag = 9;
  XmlReadBatch batch(Recorder());  // no allocator: the loader's buffers
  // With the loader stopped, reading, parsing and the callback all happen inside Read, so the
  // results are there without a Wait.
  batch.Read("c.xml", &flag);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].success);
  EXPECT_EQ(seen[0].root, "Colors");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(batch.Pending(), 0u);
  batch.Read("bad.xml");  // no target
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].success);
  batch.Wait();
}

TEST_F(XmlReadBatchTest, EmptyFileIsAParseFailure) {
  dir.Put("empty.xml", "");
  LogCapture log;
  XmlReadBatch batch(Recorder());
  // The request is built with a null handler, which the batch fills in on Submit. The read-now
  // flag completes it although the loader is paused.
  AsyncReadRequest r = MakeRequest("empty.xml", nullptr, kAsyncReadNow);
  batch.Submit(r);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].success);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to parse xml file 'empty.xml'."));
}

// EXPECT_DEATH runs its statement in a child process, so the set-up is done there by hand and does
// not reach other tests. The empty pattern accepts any error output.
TEST(XmlReadBatchDeathTest, DestroyedWithRequestsPending) {
  EXPECT_DEATH(
      {
        CoreStartup();
        FileSystem::UnmountAll();
        TempDir d;
        d.Put("x.xml", "<x/>");
        FileSystem::Mount(SV(d.path()));
        AsyncLoader::Start();  // paused: the request stays queued
        auto* batch = new XmlReadBatch([](XmlDocument&, StringView, void*, bool) {});
        batch->Read("x.xml");
        delete batch;
      },
      "");
}

}  // namespace
}  // namespace Core_AsyncLoader_XmlReadBatch_test
