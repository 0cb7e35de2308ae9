/*
 * Runs the asynchronous file loader end to end against files in a temporary folder. The fixture
 * starts the loader paused, so a test can queue requests first and then let them go with
 * FileSystem::ResumeWatchers, which also switches the loader to running. Results come back in two
 * ways: through the callbacks a Recorder stores, and through the control handle, which the test
 * has to release because the fixture checks at the end that no handle is left. The tests cover
 * order, cancelling, buffers, threads, archives, stopping and the conditions that trap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/AsyncLoader/AsyncLoaderTestSupport.h"
#include "Core/AsyncLoader/ReadHandlers.h"
#include "Core/FileSystem/Archive.h"

namespace Core_AsyncLoader_AsyncLoader_test {
using namespace loadertest;

namespace {

class AsyncLoaderTest : public LoaderFixture {};

// Lower priority values are served first, then lower order values, then earlier submissions. Among
// the three requests of priority 1, p1a.bin goes first because its order 3 is below 0xFFFF, and
// p1b.bin precedes p1c.bin because it was submitted earlier.
TEST_F(AsyncLoaderTest, PausedQueueHoldsRequestsAndServesThemByPriority) {
  Recorder rec;
  struct Item {
    const char* name;
    u16 priority;
    u16 order;
  } items[] = {{"p5.bin", 5, 0xFFFF}, {"none.bin", 0xFFFF, 0xFFFF}, {"p1b.bin", 1, 0xFFFF},
               {"p1a.bin", 1, 3},     {"p0.bin", 0, 0xFFFF},        {"p1c.bin", 1, 0xFFFF}};
  for (const Item& it : items) dir.Put(it.name, std::string("data of ") + it.name);
  std::vector<FileAsyncControl*> handles;
  for (const Item& it : items) {
    AsyncReadRequest r = MakeRequest(it.name, &rec);
    // The loader reads the priority from word 0 and the order within a priority from word 1.
    // 0xFFFF is the largest value of a u16, so it sorts behind all the others.
    r.loaderWords[0] = it.priority;
    r.loaderWords[1] = it.order;
    FileAsyncControl* h = nullptr;
    AsyncLoader::Request(r, &h);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->IsReady());
    handles.push_back(h);
  }
  // Paused: all six are held (the order below also proves no early start).
  EXPECT_EQ(AsyncLoader::PendingCount(4), 6u);
  EXPECT_EQ(AssetLoader::PendingFileLoads(), 6u);
  EXPECT_EQ(rec.CompleteCount(), 0u);
  // The priority of a request that is still queued can be changed through its handle: 0xFFFF
  // becomes 2, which places it after the three requests of priority 1.
  handles[1]->SetPriority(2);  // "none.bin" moves ahead of p5

  FileSystem::ResumeWatchers();
  EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStateRunning);
  // Waits for OnFinished and then reads the OnComplete records, so it relies on each completion
  // being recorded before its finish.
  ASSERT_TRUE(WaitUntil([&] { return rec.Finished().size() == 6; }));
  std::vector<std::string> order;
  for (const Call& c : rec.Completed()) {
    order.push_back(c.path);
    EXPECT_EQ(c.code, kAsyncReadDone);
    EXPECT_EQ(c.data, "data of " + c.path);
    EXPECT_EQ(c.threadName, "FileIO");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"p0.bin", "p1a.bin", "p1b.bin", "p1c.bin", "none.bin", "p5.bin"}));
  for (FileAsyncControl* h : handles) {
    EXPECT_TRUE(h->IsReady());
    EXPECT_EQ(h->Status(), kAsyncReadDone);
    h->Release();
  }
  // The count is waited for and not asserted at once, because it may still drop shortly after the
  // last callback has run.
  EXPECT_TRUE(WaitUntil([] { return AsyncLoader::PendingCount(4) == 0; }));
}

TEST_F(AsyncLoaderTest, CancelWhileQueuedDeliversStatusFourAtOnce) {
  Recorder rec;
  dir.Put("a.txt", "A");
  dir.Put("b.txt", "B");
  FileAsyncControl* ha = nullptr;
  FileAsyncControl* hb = nullptr;
  AsyncLoader::Request(MakeRequest("a.txt", &rec), &ha);
  AsyncLoader::Request(MakeRequest("b.txt", &rec), &hb);
  hb->Cancel();
  ASSERT_EQ(rec.CompleteCount(), 1u);  // delivered inside Cancel, on this thread
  Call c = rec.Completed()[0];
  EXPECT_EQ(c.path, "b.txt");
  EXPECT_EQ(c.code, kAsyncReadCancelled);
  EXPECT_EQ(c.size, 0u);
  EXPECT_EQ(c.thread, CurrentThreadId());
  EXPECT_EQ(rec.Finished(), std::vector<u32>{kAsyncReadCancelled});
  EXPECT_TRUE(hb->IsReady());
  EXPECT_EQ(hb->Status(), kAsyncReadCancelled);
  // Cancelling took b.txt out of the pending count at once, even though the loader is paused;
  // a.txt stays queued.
  EXPECT_EQ(AsyncLoader::PendingCount(4), 1u);
  hb->Cancel();  // a second cancel changes nothing
  EXPECT_EQ(rec.CompleteCount(), 1u);

  FileSystem::ResumeWatchers();
  ASSERT_TRUE(WaitUntil([&] { return ha->IsReady(); }));
  EXPECT_EQ(ha->Status(), kAsyncReadDone);
  ha->Cancel();  // after completion only the status changes
  EXPECT_EQ(ha->Status(), kAsyncReadCancelled);
  // Still 2, one callback for b.txt and one for a.txt: the late cancel replaced the status but
  // delivered nothing again.
  EXPECT_EQ(rec.CompleteCount(), 2u);
  ha->Release();
  hb->Release();
}

TEST_F(AsyncLoaderTest, MissingFileCompletesAsFailedToOpen) {
  FileSystem::ResumeWatchers();
  // This recorder would hand out a buffer if asked, so the null buffer below shows that the open
  // fails before any allocation.
  Recorder rec(true);
  FileAsyncControl* h = nullptr;
  AsyncLoader::Request(MakeRequest("no/such/file.bin", &rec), &h);
  ASSERT_TRUE(WaitUntil([&] { return h->IsReady(); }));
  EXPECT_EQ(h->Status(), kAsyncReadFailedToOpen);
  std::vector<Call> calls = rec.Completed();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, kAsyncReadFailedToOpen);
  EXPECT_EQ(calls[0].size, 0u);
  EXPECT_EQ(calls[0].buffer, nullptr);  // no buffer was asked for
  EXPECT_EQ(rec.Finished(), std::vector<u32>{kAsyncReadFailedToOpen});
  h->Release();
}

TEST_F(AsyncLoaderTest, BuffersOffsetsAndBackslashes) {
  FileSystem::ResumeWatchers();
  dir.Put("sub/data.bin", "0123456789");
  dir.Put("empty.bin", "");
  Recorder own(true);
  Recorder loaderBuffers;
  char caller[8] = {};
  // A size of 0 reads from the offset to the end of the file, so offset 4 of the 10 bytes gives 6.
  // A larger size than what is left is cut: 5 bytes asked at offset 8 give the 2 bytes "89", and
  // the reported size is 2.
  struct Case {
    std::string path;
    u64 offset;
    u32 size;
    Recorder* rec;
    void* buffer;
    std::string expect;
  } cases[] = {
      {"sub\\data.bin", 0, 0, &loaderBuffers, nullptr, "0123456789"},  // '\\' taken as '/'
      {"sub/data.bin", 4, 0, &own, nullptr, "456789"},
      {"sub/data.bin", 2, 3, &loaderBuffers, nullptr, "234"},
      {"sub/data.bin", 8, 5, &loaderBuffers, caller, "89"},  // short read into the caller's buffer
      {"sub/data.bin", 50, 0, &loaderBuffers, nullptr, ""},  // offset past the end: 0 bytes, done
      {"empty.bin", 0, 0, &own, nullptr, ""},
  };
  for (Case& c : cases) {
    AsyncReadRequest r = MakeRequest(SV(c.path), c.rec);
    r.offset = c.offset;
    r.size = c.size;
    r.buffer = c.buffer;
    FileAsyncControl* h = nullptr;
    AsyncLoader::Request(r, &h);
    ASSERT_TRUE(WaitUntil([&] { return h->IsReady(); }));
    // The handle shows the path with forward slashes, also when the request was made with a
    // backslash.
    EXPECT_TRUE(h->Path() == StringView(c.path == "sub\\data.bin" ? "sub/data.bin" : c.path.c_str()));
    h->Release();
    // Requests go out one at a time and each is waited for, so the last record belongs to this
    // case.
    Call last = c.rec->Completed().back();
    EXPECT_EQ(last.code, kAsyncReadDone) << c.path << " " << c.offset;
    EXPECT_EQ(last.data, c.expect) << c.path << " " << c.offset;
    EXPECT_EQ(last.size, c.expect.size());
    if (c.buffer) {
      EXPECT_EQ(last.buffer, c.buffer);
    }
    if (c.rec == &own) {
      EXPECT_TRUE(own.Owns(last.buffer));
    }
  }
  EXPECT_EQ(std::string(caller, 2), "89");
}

TEST_F(AsyncLoaderTest, SkipFlagsSuppressTheCallbacks) {
  FileSystem::ResumeWatchers();
  dir.Put("f.txt", "x");
  Recorder rec;
  FileAsyncControl* h = nullptr;
  AsyncLoader::Request(MakeRequest("f.txt", &rec, kAsyncReadNoComplete | kAsyncReadNoFinished), &h);
  // With both callbacks suppressed the handle is the one sign of completion left, and it still
  // becomes ready.
  ASSERT_TRUE(WaitUntil([&] { return h->IsReady(); }));
  EXPECT_EQ(rec.CompleteCount(), 0u);
  EXPECT_TRUE(rec.Finished().empty());
  h->Release();
  // No handle is asked for here, so the arrival of OnComplete tells that the read is over.
  AsyncLoader::Request(MakeRequest("f.txt", &rec, kAsyncReadNoFinished));
  ASSERT_TRUE(WaitUntil([&] { return rec.CompleteCount() == 1; }));
  EXPECT_TRUE(rec.Finished().empty());
}

TEST_F(AsyncLoaderTest, SynchronousSwitchReadsOnTheCallingThread) {
  dir.Put("s.txt", "sync");
  AsyncLoader::SetSynchronous(true);
  Recorder rec;
  FileAsyncControl* h = nullptr;
  AsyncLoader::Request(MakeRequest("s.txt", &rec), &h);
  // Complete inside the call, although the loader is started and paused.
  ASSERT_TRUE(h->IsReady());
  EXPECT_EQ(h->Status(), kAsyncReadDone);
  ASSERT_EQ(rec.CompleteCount(), 1u);
  EXPECT_EQ(rec.Completed()[0].thread, CurrentThreadId());
  EXPECT_EQ(rec.Completed()[0].data, "sync");
  // A request read inside the call gets a handle from a separate phony count, which falls back to
  // 0 on Release just as an ordinary handle has to be given back.
  EXPECT_EQ(AsyncLoader::LivePhonyHandleCount(), 1u);
  h->Release();
  EXPECT_EQ(AsyncLoader::LivePhonyHandleCount(), 0u);
  EXPECT_EQ(AsyncLoader::PendingCount(4), 0u);
}

// Four threads issue 160 reads through one batch. Each k = t * kPerThread + i belongs to a single
// thread, so the threads write different elements and need no lock. The vectors get their full
// size beforehand, because the batch is given pointers into them that a later growth would
// invalidate.
TEST_F(AsyncLoaderTest, RequestsFromSeveralThreads) {
  FileSystem::ResumeWatchers();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 40;
  for (int i = 0; i < 10; ++i) dir.Put("m/" + std::to_string(i) + ".txt", std::string(100 + i, char('a' + i)));
  AsyncReadBatch batch;
  std::vector<AsyncLoader::ReadSlot> slots(kThreads * kPerThread);
  // 0xEE is neither of the two results, so a flag the batch did not write would fail both the 0
  // and the 1 check.
  std::vector<u8> loaded(slots.size(), 0xEE);
  std::vector<std::string> paths(slots.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        int k = t * kPerThread + i;
        paths[k] = "m/" + std::to_string(k % 10) + ".txt";
        // Every 13th path does not exist, so successes and failures mix in one batch; a failed
        // read leaves a flag of 0 and a null data pointer.
        if (k % 13 == 0) paths[k] = "m/missing" + std::to_string(k) + ".txt";
        batch.Read(SV(paths[k]), &slots[k], &loaded[k]);
      }
    });
  }
  // The threads are joined before the wait, so all reads have been added to the batch by the time
  // it is waited for.
  for (std::thread& th : threads) th.join();
  batch.Wait();
  EXPECT_EQ(batch.Pending(), 0u);
  EXPECT_TRUE(batch.Failed());
  for (size_t k = 0; k < slots.size(); ++k) {
    if (k % 13 == 0) {
      EXPECT_EQ(loaded[k], 0) << k;
      EXPECT_EQ(slots[k].data, nullptr);
      continue;
    }
    ASSERT_EQ(loaded[k], 1) << k;
    // Rebuilds the content from k: for k = 27 the file is m/7.txt, which holds 107 times the
    // letter h.
    std::string expect(100 + k % 10, char('a' + k % 10));
    ASSERT_EQ(slots[k].size, expect.size());
    EXPECT_EQ(std::string(static_cast<char*>(slots[k].data), slots[k].size), expect);
    // The loaded data comes from the batch's allocator and belongs to the caller, who gives it
    // back with the same size and an alignment of 16.
    batch.Allocator()->Free(slots[k].data, slots[k].size, 16);
  }
  EXPECT_TRUE(WaitUntil([] { return AsyncLoader::PendingCount(4) == 0; }));
}

TEST_F(AsyncLoaderTest, MainThreadCompletionsRunFromThePump) {
  dir.Put("main.txt", "on main");
  ArchiveWriter w(4096);
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  w.Add("packed/big.txt", StringView(big.c_str(), static_cast<u32>(big.size())));
  ASSERT_TRUE(w.Write(SV(dir / "data.pk2")));
  ASSERT_GE(FileSystem::MountArchive(SV(dir / "data.pk2")), 0);

  Recorder rec;
  FileAsyncControl* h1 = nullptr;
  FileAsyncControl* h2 = nullptr;
  AsyncLoader::Request(MakeRequest("main.txt", &rec, kAsyncReadOnMainThread), &h1);
  AsyncLoader::Request(MakeRequest("packed/big.txt", &rec, kAsyncReadOnMainThread), &h2);
  FileSystem::ResumeWatchers();
  // Both are read on the loader's threads, then wait for the main thread.
  ASSERT_TRUE(WaitUntil([] { return MainThreadWork::HasWork() && AsyncLoader::LiveEntryCount() == 2; }));
  // One Run call need not finish both requests, so it is repeated until both handles are ready.
  // The callbacks run inside Run, which is why the thread recorded below is this one.
  ASSERT_TRUE(WaitUntil([&] {
    MainThreadWork::Run(0.004);
    return h1->IsReady() && h2->IsReady();
  }));
  EXPECT_FALSE(MainThreadWork::HasWork());
  std::vector<Call> calls = rec.Completed();
  ASSERT_EQ(calls.size(), 2u);
  for (const Call& c : calls) {
    EXPECT_EQ(c.thread, CurrentThreadId()) << c.path;
    EXPECT_EQ(c.code, kAsyncReadDone);
    EXPECT_EQ(c.data, c.path == "main.txt" ? std::string("on main") : big) << c.path;
  }
  h1->Release();
  h2->Release();
}

TEST_F(AsyncLoaderTest, CompressedArchiveDataGoesThroughTheDecompressThread) {
  ArchiveWriter w(4096);
  std::string big;
  for (int i = 0; i < 30000; ++i) big += "row " + std::to_string(i * 7) + ";";
  std::string raw(9000, 'r');
  w.Add("a/big.txt", StringView(big.c_str(), static_cast<u32>(big.size())));
  // Stored whole, this entry needs no decompression, so its completion comes from the FileIO
  // thread and not from Decompress.
  w.Add("a/raw.bin", StringView(raw.c_str(), static_cast<u32>(raw.size())), ArchiveWriter::Storage::kWhole);
  ASSERT_TRUE(w.Write(SV(dir / "pack.grp")));
  ASSERT_GE(FileSystem::MountArchive(SV(dir / "pack.grp")), 0);
  FileSystem::ResumeWatchers();

  Recorder rec;
  // Offsets and sizes count in unpacked bytes: offset 5000 with size 10000 gives exactly that part
  // of the text, and 100 bytes asked 10 before the end give 10. The upper-case path has to find
  // the same entry as the lower-case one.
  struct Case {
    const char* path;
    u64 offset;
    u32 size;
    std::string expect;
    const char* thread;
  } cases[] = {
      {"a/big.txt", 0, 0, big, "Decompress"},
      {"A/BIG.TXT", 5000, 10000, big.substr(5000, 10000), "Decompress"},  // a range inside the blocks
      {"a/big.txt", big.size() - 10, 100, big.substr(big.size() - 10), "Decompress"},
      {"a/raw.bin", 100, 50, raw.substr(100, 50), "FileIO"},
  };
  for (const Case& c : cases) {
    AsyncReadRequest r = MakeRequest(c.path, &rec);
    r.offset = c.offset;
    r.size = c.size;
    FileAsyncControl* h = nullptr;
    AsyncLoader::Request(r, &h);
    ASSERT_TRUE(WaitUntil([&] { return h->IsReady(); }));
    h->Release();
    Call last = rec.Completed().back();
    EXPECT_EQ(last.code, kAsyncReadDone);
    EXPECT_EQ(last.data.size(), c.expect.size()) << c.path << " " << c.offset;
    EXPECT_TRUE(last.data == c.expect) << c.path << " " << c.offset;
    EXPECT_EQ(last.threadName, c.thread);
  }
}

// Odd requests ask for the main thread and use class 4, even ones use class 3. The first three get
// a handle and the last two do not, so cancelling is checked with and without one.
TEST_F(AsyncLoaderTest, StopDeliversQueuedRequestsAsCancelled) {
  for (int i = 0; i < 5; ++i) dir.Put("q" + std::to_string(i), "q");
  Recorder rec;
  std::vector<FileAsyncControl*> handles;
  for (int i = 0; i < 5; ++i) {
    FileAsyncControl* h = nullptr;
    u32 flags = i % 2 ? u32(kAsyncReadOnMainThread) : 0u;
    std::string p = "q" + std::to_string(i);
    AsyncReadRequest r = MakeRequest(SV(p), &rec, flags);  // the loader keeps its own copy of the path
    r.requestClass = static_cast<u16>(3 + i % 2);
    AsyncLoader::Request(r, i < 3 ? &h : nullptr);
    if (h) handles.push_back(h);
  }
  // Classes 3 and 4 are counted apart, three requests in one and two in the other, so the sum is
  // compared.
  EXPECT_EQ(AssetLoader::PendingSlotLoads() + AssetLoader::PendingFileLoads(), 5u);
  AsyncLoader::Stop();
  EXPECT_FALSE(AsyncLoader::IsStarted());
  ASSERT_EQ(rec.CompleteCount(), 5u);
  for (const Call& c : rec.Completed()) {
    EXPECT_EQ(c.code, kAsyncReadCancelled) << c.path;
    // Stop delivers the cancellations on its own calling thread, also those marked for the main
    // thread, without a call to MainThreadWork::Run.
    EXPECT_EQ(c.thread, CurrentThreadId());
  }
  for (FileAsyncControl* h : handles) {
    EXPECT_TRUE(h->IsReady());
    EXPECT_EQ(h->Status(), kAsyncReadCancelled);
    h->Release();
  }
  EXPECT_EQ(AssetLoader::PendingSlotLoads() + AssetLoader::PendingFileLoads(), 0u);
  // Not started: requests are read at once.
  dir.Put("after.txt", "after");
  // No wait is needed before reading the record, since a stopped loader completes the request
  // inside the call.
  AsyncLoader::Request(MakeRequest("after.txt", &rec));
  EXPECT_EQ(rec.Completed().back().data, "after");
  // And it starts again.
  AsyncLoader::Start();
  EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);
}

TEST_F(AsyncLoaderTest, StopWhileOtherThreadsSubmit) {
  dir.Put("r.txt", "r");
  FileSystem::ResumeWatchers();
  Recorder rec;
  constexpr u32 kThreads = 3;
  constexpr u32 kEach = 600;
  std::atomic<u32> submitted{0};
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (u32 i = 0; i < kEach; ++i) {
        AsyncLoader::Request(MakeRequest("r.txt", &rec));
        submitted.fetch_add(1);
      }
    });
  }
  // Stop is called after more than 100 of the 1800 requests are in, so that it can meet the
  // threads still submitting.
  ASSERT_TRUE(WaitUntil([&] { return submitted.load() > 100; }));
  AsyncLoader::Stop();  // later requests are read at once on their threads
  for (std::thread& th : threads) th.join();
  // The count can be checked right after the join without waiting: Stop has delivered what was
  // queued, and later requests completed inside their own calls.
  EXPECT_EQ(rec.CompleteCount(), size_t(kThreads) * kEach);  // every request delivered exactly once
  for (const Call& c : rec.Completed()) EXPECT_TRUE(c.code == kAsyncReadDone || c.code == kAsyncReadCancelled);
}

TEST_F(AsyncLoaderTest, PauseStopsTakingAndResumeGoesOn) {
  FileSystem::ResumeWatchers();
  dir.Put("x.txt", "x");
  Recorder rec;
  FileAsyncControl* h = nullptr;
  AsyncLoader::Request(MakeRequest("x.txt", &rec), &h);
  ASSERT_TRUE(WaitUntil([&] { return h->IsReady(); }));
  h->Release();
  h = nullptr;
  // Pausing the watchers pauses the loader as well, so the next request stays queued until
  // something resumes it.
  FileSystem::PauseWatchers();
  EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);
  AsyncLoader::Request(MakeRequest("x.txt", &rec), &h);
  {
    // The scope switches the loader to running for its lifetime and puts the paused state back
    // when it ends, which the check after the block confirms.
    LoaderResumeScope scope;  // what blocking waits on the main thread do
    EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStateRunning);
    ASSERT_TRUE(WaitUntil([&] { return h->IsReady(); }));
  }
  EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);
  h->Release();
}

using AsyncLoaderDeathTest = AsyncLoaderTest;

TEST_F(AsyncLoaderDeathTest, BrokenInvariantsTrap) {
  // The loader's threads are running, and a plain fork copies just the calling thread; the
  // threadsafe style starts the test program anew for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AsyncReadRequest r = MakeRequest("x", nullptr);
  // Each bad request is a copy of r with one thing changed, so each trap can be traced to one
  // broken rule.
  AsyncReadRequest empty = r;
  empty.pathLength = 0;
  EXPECT_DEATH(AsyncLoader::Request(empty), "");
  AsyncReadRequest badWord = r;
  badWord.classWord = 0xFFFF;
  EXPECT_DEATH(AsyncLoader::Enqueue(badWord), "");
  AsyncReadRequest now = r;
  now.flags = kAsyncReadNow;
  EXPECT_DEATH(AsyncLoader::Enqueue(now), "");
  char buf[4];
  AsyncReadRequest noSize = r;
  // A caller's buffer has to come with its size, since reading to the end of the file could run
  // past it.
  noSize.buffer = buf;
  EXPECT_DEATH(AsyncLoader::Enqueue(noSize), "");
  // Resuming is tied to the main thread, so the same call that works in the tests above has to
  // trap on another thread.
  EXPECT_DEATH(
      {
        std::thread t([] { FileSystem::ResumeWatchers(); });
        t.join();
      },
      "");
}

}  // namespace
}  // namespace Core_AsyncLoader_AsyncLoader_test
