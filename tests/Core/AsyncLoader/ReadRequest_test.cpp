/*
 * Exercises file reads through the asynchronous loader, from requests answered inside the call to
 * queued reads with the ready-made handlers, and then the pump that runs jobs on the main thread.
 * Tests put small files into the fixture's directory, issue requests and check what reached the
 * recorder, slot, status word or event. The fixture leaves the loader paused, so queued reads stay
 * pending until it is resumed: ReadFileSync and a batch's Wait do that themselves on the main
 * thread, while the other queued tests call FileSystem::ResumeWatchers first. Buffers delivered
 * into slots belong to the test, which frees them with the reported size and alignment 16.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/AsyncLoader/AsyncLoaderTestSupport.h"
#include "Core/AsyncLoader/ReadHandlers.h"
#include "Core/Threading/GraphEvent.h"

namespace Core_AsyncLoader_ReadRequest_test {
using namespace loadertest;

namespace {

// Immediate reads: flag bit 0 with a started loader, and every request of a loader not started.
class ReadNowTest : public LoaderFixture {};

// With the read-now flag the request is over when Request returns, so handle and recorder are
// checked without waiting. A failed open still runs both callbacks: completion gets a nonzero
// code, size 0 and a null buffer, and finish gets the failure code.
TEST_F(ReadNowTest, MissingFileWithFlagBitZero) {
  Recorder rec(true);
  FileAsyncControl* h = nullptr;
  AsyncLoader::Request(MakeRequest("missing.bin", &rec, kAsyncReadNow), &h);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->IsReady());
  EXPECT_EQ(h->Status(), kAsyncReadFailedToOpen);
  EXPECT_TRUE(h->Path() == StringView("missing.bin"));
  std::vector<Call> calls = rec.Completed();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].code, 0u);
  EXPECT_EQ(calls[0].size, 0u);
  EXPECT_EQ(calls[0].buffer, nullptr);
  EXPECT_EQ(rec.Finished(), std::vector<u32>{kAsyncReadFailedToOpen});
  // Cancelling a request that has already ended still replaces its status, so the failure code has
  // to be read before this call. The handle came back as a reference that the caller must release.
  h->Cancel();
  EXPECT_EQ(h->Status(), kAsyncReadCancelled);
  h->Release();
}

TEST_F(ReadNowTest, ReadsOffsetsAndBufferOwnership) {
  dir.Put("d.bin", "abcdefgh");
  // Size 0 means up to the end of the file, and a longer range is cut there: of the 8 bytes,
  // offset 6 with size 10 gives the two bytes "gh". An offset at the end (8) or past it (20) is a
  // success with 0 bytes, not an error.
  struct Case {
    u64 offset;
    u32 size;
    bool handlerBuffer;
    std::string expect;
  } cases[] = {{0, 0, false, "abcdefgh"}, {3, 0, true, "defgh"}, {2, 2, false, "cd"},
               {6, 10, true, "gh"},       {20, 0, false, ""},    {8, 0, true, ""}};
  for (const Case& c : cases) {
    Recorder rec(c.handlerBuffer);
    AsyncReadRequest r = MakeRequest("d.bin", &rec, kAsyncReadNow);
    r.offset = c.offset;
    r.size = c.size;
    AsyncLoader::Request(r);
    std::vector<Call> calls = rec.Completed();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, kAsyncReadDone) << c.offset;
    EXPECT_EQ(calls[0].data, c.expect) << c.offset;
    EXPECT_NE(calls[0].buffer, nullptr);  // a shared empty buffer for 0 bytes
    if (c.handlerBuffer) {
      EXPECT_TRUE(rec.Owns(calls[0].buffer));  // the handler's buffer is not freed (the recorder frees it)
    }
  }
}

// Each flag suppresses one of the two callbacks, which leaves the handle's status as the sole sign
// that the read took place.
TEST_F(ReadNowTest, BothSkipFlagsMeanNoCallback) {
  dir.Put("d.bin", "x");
  Recorder rec;
  FileAsyncControl* h = nullptr;
  AsyncLoader::Request(MakeRequest("d.bin", &rec, kAsyncReadNow | kAsyncReadNoComplete | kAsyncReadNoFinished), &h);
  EXPECT_EQ(rec.CompleteCount(), 0u);
  EXPECT_TRUE(rec.Finished().empty());
  EXPECT_EQ(h->Status(), kAsyncReadDone);
  h->Release();
}

TEST_F(ReadNowTest, NotStartedLoaderReadsInsideTheCall) {
  // After Stop, a request without the read-now flag is still carried out before Request returns,
  // so the recorder can be checked at once.
  AsyncLoader::Stop();
  dir.Put("d.bin", "now");
  Recorder rec;
  AsyncLoader::Request(MakeRequest("d.bin", &rec));
  ASSERT_EQ(rec.CompleteCount(), 1u);
  EXPECT_EQ(rec.Completed()[0].data, "now");
  // A path the file system would cut fails to open rather than naming another file.
  std::string longPath(300, 'p');
  // 300 characters exceed the 255 that common file systems accept for one name. The recorder
  // already holds the first result, so back() picks this one.
  AsyncLoader::Request(MakeRequest(SV(longPath), &rec));
  EXPECT_EQ(rec.Completed().back().code, kAsyncReadFailedToOpen);
}

// ReadFileSync and the standard handlers, through the queue.
class ReadHandlersTest : public LoaderFixture {};

// The main thread has to let the paused loader run for the length of the read, or it would wait
// for a completion that cannot come.
TEST_F(ReadHandlersTest, ReadFileSyncResumesAPausedLoaderOnTheMainThread) {
  dir.Put("whole.txt", "whole file");
  dir.Put("empty.txt", "");
  AsyncLoader::ReadSlot out;
  ASSERT_TRUE(AsyncLoader::ReadFileSync("whole.txt", &out));
  EXPECT_EQ(std::string(static_cast<char*>(out.data), out.size), "whole file");
  // No allocator was passed, so the buffer came from the default one and goes back there with the
  // size the slot reports.
  DefaultAllocator::Get()->Free(out.data, out.size, 16);
  EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);  // paused again afterwards

  AsyncLoader::ReadSlot empty;
  ASSERT_TRUE(AsyncLoader::ReadFileSync("empty.txt", &empty));
  EXPECT_EQ(empty.size, 0u);
  DefaultAllocator::Get()->Free(empty.data, 0, 16);

  // The made-up pointer shows that a failed read does not write the slot. A null here could not
  // tell "untouched" from "cleared".
  AsyncLoader::ReadSlot none{reinterpret_cast<void*>(1), 7};
  EXPECT_FALSE(AsyncLoader::ReadFileSync("nothing.txt", &none));
  EXPECT_EQ(none.data, reinterpret_cast<void*>(1));  // left as it was

  std::vector<u8> bytes;
  // The vector itself becomes the read buffer, so the slot points into it and there is nothing to
  // free. The slot's pointer holds only until the vector reallocates.
  VectorReadAllocator into(bytes);
  AsyncLoader::ReadSlot v;
  ASSERT_TRUE(AsyncLoader::ReadFileSync("whole.txt", &v, &into));
  EXPECT_EQ(v.data, bytes.data());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "whole file");
}

TEST_F(ReadHandlersTest, ReadFileSyncFromAnotherThreadWaitsForTheRunningLoader) {
  dir.Put("t.txt", "threaded");
  // The loader must be running before the thread starts, since here the read waits for it instead
  // of resuming it. The join below makes the write to got visible to the check.
  FileSystem::ResumeWatchers();
  std::string got;
  std::thread t([&] {
    AsyncLoader::ReadSlot out;
    if (AsyncLoader::ReadFileSync("t.txt", &out)) {
      got.assign(static_cast<char*>(out.data), out.size);
      DefaultAllocator::Get()->Free(out.data, out.size, 16);
    }
  });
  t.join();
  EXPECT_EQ(got, "threaded");
}

TEST_F(ReadHandlersTest, BatchOfThreeSignalsAfterTheThird) {
  dir.Put("1", "one");
  dir.Put("2", "two");
  AsyncReadBatch batch;
  AsyncLoader::ReadSlot s1, s2;
  // The flags start at 9 so that both outcomes, 1 for loaded and 0 for failed, differ from "never
  // written". A failed read lowers the pending count just as a good one does; otherwise Wait would
  // hang on the missing file.
  u8 f1 = 9, f2 = 9, f3 = 9;
  batch.Read("1", &s1, &f1);
  batch.Read("2", &s2, &f2);
  batch.Read("3", nullptr, &f3);   // missing, and without a target
  EXPECT_EQ(batch.Pending(), 3u);  // paused: nothing completed yet
  batch.Wait();                    // resumes the loader on the main thread
  EXPECT_EQ(batch.Pending(), 0u);
  EXPECT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);
  EXPECT_TRUE(batch.Failed());
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(f3, 0);
  EXPECT_EQ(std::string(static_cast<char*>(s1.data), s1.size), "one");
  EXPECT_EQ(std::string(static_cast<char*>(s2.data), s2.size), "two");
  // The buffers came from the batch's allocator, so they go back through Allocator() and not
  // through an assumed default.
  batch.Allocator()->Free(s1.data, s1.size, 16);
  batch.Allocator()->Free(s2.data, s2.size, 16);
  batch.Wait();  // nothing pending: returns at once
}

TEST_F(ReadHandlersTest, TaskGraphHandlersCountTheirEventDown) {
  dir.Put("slot.bin", "slot data");
  FileSystem::ResumeWatchers();
  // The count is one for each of the three requests below. The missing file counts down too, or
  // the wait would never end.
  GraphEvent* event = GraphEvent::Create(3);
  AsyncLoader::ReadSlot ok{reinterpret_cast<void*>(1), 1}, bad{reinterpret_cast<void*>(1), 1};
  AsyncLoader::FlaggedReadSlot flagged;
  AsyncLoader::FlaggedReadSlot flaggedMissing{reinterpret_cast<void*>(2), 5, 0};
  AsyncLoader::ReadIntoSlot("slot.bin", 3, &ok, event);
  AsyncLoader::ReadIntoSlot("missing.bin", 3, &bad, event);
  AsyncLoader::ReadIntoFlaggedSlot("slot.bin", &flagged, event);
  GraphEvent::Wait(event);
  EXPECT_TRUE(event->IsSignalled());
  EXPECT_EQ(std::string(static_cast<char*>(ok.data), ok.size), "slot data");
  // ReadIntoSlot clears its slot on failure, whereas ReadFileSync and the flagged variant leave
  // the old pointer in place. Callers that test the pointer depend on which one they used.
  EXPECT_EQ(bad.data, nullptr);
  EXPECT_EQ(bad.size, 0u);
  EXPECT_EQ(flagged.loaded, 1);
  EXPECT_EQ(std::string(static_cast<char*>(flagged.data), flagged.size), "slot data");
  DefaultAllocator::Get()->Free(ok.data, ok.size, 16);
  DefaultAllocator::Get()->Free(flagged.data, flagged.size, 16);
  GraphEvent::Release(event);

  // A failed flagged read leaves its slot.
  GraphEvent* e2 = GraphEvent::Create(1);
  AsyncLoader::ReadIntoFlaggedSlot("missing.bin", &flaggedMissing, e2);
  GraphEvent::Wait(e2);
  EXPECT_EQ(flaggedMissing.data, reinterpret_cast<void*>(2));
  EXPECT_EQ(flaggedMissing.loaded, 0);
  GraphEvent::Release(e2);
  // The pending count may drop a little after the event is signalled, so it is polled and not
  // checked once.
  EXPECT_TRUE(WaitUntil([] { return AsyncLoader::PendingCount(3) == 0; }));
}

TEST_F(ReadHandlersTest, StatusAndCountingHandlers) {
  dir.Put("s.bin", "status");
  FileSystem::ResumeWatchers();
  std::atomic<u32> statusOk{0}, statusBad{0};
  AsyncLoader::ReadSlot okSlot, badSlot;
  for (auto [path, slot, status] :
       {std::tuple{"s.bin", &okSlot, &statusOk}, std::tuple{"nope", &badSlot, &statusBad}}) {
    // This handler takes the slot from target, the status word from signal and the allocator from
    // aux. The word goes from 0 to 2 on success and to 1 on failure.
    AsyncReadRequest r = MakeRequest(path, AsyncLoader::StatusSlotReadHandler(), kAsyncReadNoFinished);
    r.target = slot;
    r.signal = status;
    r.aux = DefaultAllocator::Get();
    AsyncLoader::Request(r);
  }
  // With the finish callback off, the status words are what announces the end. Both must be
  // nonzero before the slots are read, and before the test returns, because slots and words live
  // on its stack.
  ASSERT_TRUE(WaitUntil([&] { return statusOk.load() != 0 && statusBad.load() != 0; }));
  EXPECT_EQ(statusOk.load(), 2u);
  EXPECT_EQ(statusBad.load(), 1u);
  EXPECT_EQ(std::string(static_cast<char*>(okSlot.data), okSlot.size), "status");
  EXPECT_EQ(badSlot.data, nullptr);
  DefaultAllocator::Get()->Free(okSlot.data, okSlot.size, 16);

  GraphEvent* event = GraphEvent::Create(2);
  GraphEvent::AddRef(event, 2);  // one reference per request, dropped by the handler
  std::atomic<u32> successes{0};
  AsyncLoader::ReadResult results[2];
  const char* paths[] = {"s.bin", "nope"};
  for (int i = 0; i < 2; ++i) {
    // The same three fields mean something else to this handler: target is the event to count
    // down, aux a success counter shared by the requests, and signal a result record for each one.
    AsyncReadRequest r = MakeRequest(paths[i], AsyncLoader::CountingReadHandler(), kAsyncReadNoFinished);
    r.target = event;
    r.aux = &successes;
    r.signal = &results[i];
    AsyncLoader::Request(r);
  }
  GraphEvent::Wait(event);
  EXPECT_EQ(successes.load(), 1u);
  EXPECT_EQ(results[0].code, 0u);
  EXPECT_EQ(results[0].bytes, 6u);
  EXPECT_EQ(results[1].code, kAsyncReadFailedToOpen);
  EXPECT_EQ(results[1].bytes, 0u);
  // A handler may drop its reference after Wait has returned. Of the three references, the
  // creator's and the two added, one is left once both handlers are done, and that one is released
  // here.
  ASSERT_TRUE(WaitUntil([&] { return event->refs.load() == 1; }));
  GraphEvent::Release(event);
}

// The main-thread work pump.
struct CountJob final : MainThreadJob {
  std::vector<int>* log;
  int id;
  CountJob(std::vector<int>* l, int i) : log(l), id(i) {}
  void Run() override { log->push_back(id); }
};

TEST(MainThreadWorkTest, FirstNonEmptyQueueFirstAndOnlyOnTheMainThread) {
  CoreStartup();
  std::vector<int> log;
  // Jobs are posted by address from this stack frame, so the queues must be drained before the
  // test ends. Posting starts with the lowest queue, which proves that the order 2, 22, 3, 4 comes
  // from queue rank and, within one queue, from posting order.
  CountJob low(&log, 4), normal(&log, 3), high(&log, 2), high2(&log, 22);
  MainThreadWork::Post(MainThreadWork::kLowJobs, &low);
  MainThreadWork::Post(MainThreadWork::kNormalJobs, &normal);
  MainThreadWork::Post(MainThreadWork::kHighJobs, &high);
  MainThreadWork::Post(MainThreadWork::kHighJobs, &high2);
  bool other = false;
  // The generous time budget shows that it is the thread, not the clock, that keeps the jobs from
  // running.
  std::thread t([&] { other = MainThreadWork::Run(1.0); });
  t.join();
  EXPECT_TRUE(other);  // reports work, runs nothing
  EXPECT_TRUE(log.empty());

  EXPECT_TRUE(MainThreadWork::Run(0.0));  // at least one job even with no time
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0], 2);
  // A true result means call again; the loop ends once the pump reports that nothing is left.
  while (AsyncLoader::PumpOnMainThread(10.0)) {
  }
  EXPECT_EQ(log, (std::vector<int>{2, 22, 3, 4}));  // one queue per call, first non-empty first
  EXPECT_FALSE(RunMainThreadWork(0.004));
  EXPECT_FALSE(MainThreadWork::HasWork());
}

}  // namespace
}  // namespace Core_AsyncLoader_ReadRequest_test
