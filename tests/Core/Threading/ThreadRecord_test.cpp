/*
 * Checks how threads are tied to their records, whichever way the record comes about: made with
 * the thread by CreateNamedThread, made when a foreign thread first asks for its own, or made from
 * outside by NameThread on a handle. The tests then follow the record through lookup by handle,
 * renaming, release and reuse. List counts are compared with a value taken beforehand, since the
 * list is shared by the whole process. Events hold threads at known points, so a record is
 * inspected while its thread is certain to be alive.
 */
#include "Core/Threading/ThreadRecord.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "Core/CoreStartup.h"
#include "Core/Threading/TaskWorkerHooks.h"
#include "Core/Threading/ThreadEvent.h"
#include "ThreadTestUtil.h"

namespace Core_Threading_ThreadRecord_test {
namespace {

class ThreadRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
};

TEST_F(ThreadRecordTest, StartupMakesTheMainRecordFirst) {
  ThreadRecord* main = ThreadList::MainRecord();
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->name, "Main Thread");
  EXPECT_EQ(main->priorityIndex, 1u);
  EXPECT_TRUE(main->flags & ThreadRecord::kBound);
  EXPECT_EQ(main->threadId, CurrentThreadId());
  EXPECT_EQ(MainThreadId, CurrentThreadId());
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(GetCurrentThreadRecord(), main);

  ThreadRecord* first = nullptr;
  // The callback keeps only the first record it is given, so the result shows which one heads the
  // walk. State goes through the user pointer, as the lambda captures nothing.
  ThreadRecord::ForEach(
      [](ThreadRecord& r, void* user) {
        auto** out = static_cast<ThreadRecord**>(user);
        if (!*out) *out = &r;
      },
      &first);
  EXPECT_EQ(first, main);

  CoreStartup();  // a second start changes nothing
  EXPECT_EQ(ThreadList::MainRecord(), main);
  std::thread([] { EXPECT_FALSE(IsMainThread()); }).join();
  CoreShutdown();
}

// Filled in by the new thread and read by its creator only after WaitForThread, so the fields need
// no lock. The probe must outlive the thread, which holds a bare pointer to it.
struct NamedThreadProbe {
  ThreadRecord* record = nullptr;
  u32 tid = 0;
  char osName[32] = {};
  int nice = 0;
  int errnoAtRead = 0;
};

void ProbeEntry(void* argument) {
  auto* probe = static_cast<NamedThreadProbe*>(argument);
  probe->record = GetCurrentThreadRecord();
  probe->tid = CurrentThreadId();
  pthread_getname_np(pthread_self(), probe->osName, sizeof(probe->osName));
  // getpriority can return -1 as a genuine nice value, so errno has to be cleared first for an
  // error to be told apart.
  errno = 0;
  probe->nice = getpriority(PRIO_PROCESS, 0);
  probe->errnoAtRead = errno;
}

TEST_F(ThreadRecordTest, CreateNamedThreadBindsNamesAndSetsPriority) {
  threadtest::LogCapture log;
  NamedThreadProbe probe;
  // Taken before the thread exists, so that its record shows up as exactly one more.
  const u32 before = ThreadList::Count();
  ThreadHandle h = CreateNamedThread(1 << 20, kThreadPriorityAboveNormal, &ProbeEntry, &probe, "RenderingThread");
  WaitForThread(h);

  ASSERT_NE(probe.record, nullptr);
  EXPECT_STREQ(probe.record->name, "RenderingThread");
  EXPECT_EQ(probe.record->threadId, probe.tid);
  EXPECT_EQ(probe.record->priorityIndex, 0u);
  EXPECT_TRUE(pthread_equal(probe.record->handle, h));
  EXPECT_FALSE(probe.record->flags & ThreadRecord::kAttached);
  // The thread is over but its record is not: it stays readable, marked as ended, until
  // ForgetThread below. Reading probe.record after that call would touch a released record.
  EXPECT_TRUE(probe.record->flags & ThreadRecord::kEnded);
  EXPECT_EQ(probe.record->entry, &ProbeEntry);
  EXPECT_STREQ(probe.osName, "RenderingThread");
  // Raising the priority needs privileges: either it took effect or the refusal was logged.
  EXPECT_TRUE(probe.nice == -1 || log.Contains("SetThreadPriority() failed for 'RenderingThread'"))
      << "nice " << probe.nice;

  // The caller owns the handle; the record stays until it is forgotten.
  EXPECT_EQ(ThreadRecord::FindByHandle(h), probe.record);
  EXPECT_EQ(ThreadList::Count(), before + 1);
  ForgetThread(h);
  EXPECT_EQ(ThreadRecord::FindByHandle(h), nullptr);
  EXPECT_EQ(ThreadList::Count(), before);
}

// A handle value comes back for a new thread once the old one was waited for; a record still kept for the
// old thread (not yet forgotten) must not be found in place of the new thread's.
TEST_F(ThreadRecordTest, AReusedHandleNamesTheNewThreadsRecord) {
  NamedThreadProbe oldProbe;
  ThreadHandle old = CreateNamedThread(1 << 20, 0, &ProbeEntry, &oldProbe, "OldThread");
  WaitForThread(old);
  bool reused = false;
  // The old record is kept on purpose while new threads are made. Whether a handle value comes
  // back is up to the system, hence several attempts, ending at the first reuse.
  for (int attempt = 0; attempt < 8 && !reused; ++attempt) {
    NamedThreadProbe probe;
    ThreadHandle h = CreateNamedThread(1 << 20, 0, &ProbeEntry, &probe, "NewThread");
    WaitForThread(h);
    reused = pthread_equal(h, old);
    // On a reuse two records carry the same handle value, and the lookup must pick the one the new
    // thread itself reported.
    EXPECT_EQ(ThreadRecord::FindByHandle(h), probe.record) << "attempt " << attempt;
    ForgetThread(h);
  }
  ForgetThread(old);  // its handle names no record any more: nothing is found, nothing is freed twice
  // Without a reuse the case under test never arose, so the test reports a skip instead of a pass.
  if (!reused) GTEST_SKIP() << "the system gave every new thread a handle of its own";
}

TEST_F(ThreadRecordTest, TryCreateNamedThreadFailsWithoutKeepingARecord) {
  // Walks the list itself, so a record left linked by a failed creation would be counted.
  auto count = [] {
    u32 n = 0;
    ThreadRecord::ForEach([](ThreadRecord&, void* user) { ++*static_cast<u32*>(user); }, &n);
    return n;
  };
  u32 before = count();
  NamedThreadProbe probe;
  ThreadHandle h{};
  // No system gives a thread a stack of 2^46 bytes.
  EXPECT_FALSE(TryCreateNamedThread(size_t{1} << 46, kThreadPriorityNormal, &ProbeEntry, &probe, "TooBig", &h));
  EXPECT_EQ(count(), before);
  // Still null, so the entry function never ran for the failed creation.
  EXPECT_EQ(probe.record, nullptr);
  ASSERT_TRUE(TryCreateNamedThread(1 << 20, kThreadPriorityNormal, &ProbeEntry, &probe, "Fits", &h));
  WaitForThread(h);
  ASSERT_NE(probe.record, nullptr);
  EXPECT_STREQ(probe.record->name, "Fits");
  CoreShutdown();
}

TEST_F(ThreadRecordTest, NamesAreCutToThirtyOneAndFifteenBytes) {
  const char* kLong = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40 characters
  ASSERT_EQ(std::strlen(kLong), 40u);
  NamedThreadProbe probe;
  ThreadHandle h = CreateNamedThread(0, kThreadPriorityNormal, &ProbeEntry, &probe, kLong);
  WaitForThread(h);
  // The 40 characters are cut after "01234": 26 letters and 5 digits make 31, which leaves the
  // last byte of the name for the terminator.
  EXPECT_EQ(std::string(probe.record->name), std::string(kLong, 31));
  EXPECT_EQ(probe.record->name[31], '\0');
  // Linux allows 16 bytes for a thread name with its terminator, and pthread_setname_np refuses a
  // longer one instead of cutting it. The system therefore sees "ABCDEFGHIJKLMNO" while the record
  // keeps more.
  EXPECT_EQ(std::string(probe.osName), std::string(kLong, 15));
  ForgetThread(h);

  NamedThreadProbe empty;
  h = CreateNamedThread(0, kThreadPriorityBelowNormal, &ProbeEntry, &empty, "");
  WaitForThread(h);
  EXPECT_STREQ(empty.record->name, "");
  ForgetThread(h);
}

TEST_F(ThreadRecordTest, LibraryThreadGetsOneAttachedRecordReleasedAtItsEnd) {
  const u32 before = ThreadList::Count();
  ThreadRecord* first = nullptr;
  ThreadRecord* second = nullptr;
  u8 flags = 0;
  // Starts non-empty so that the final check for "" proves the thread really copied the record's
  // name.
  std::string name = "x";
  std::thread t([&] {
    first = GetCurrentThreadRecord();
    second = GetCurrentThreadRecord();
    // Flags and name are copied out while the thread runs, because its record is released when it
    // ends. After the join the two pointers are only compared, not followed.
    flags = first->flags;
    name = first->name;
    EXPECT_EQ(first->threadId, CurrentThreadId());
    EXPECT_EQ(ThreadRecord::FindByHandle(pthread_self()), first);
  });
  t.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(flags, ThreadRecord::kAttached | ThreadRecord::kOwnsHandle | ThreadRecord::kBound);
  EXPECT_EQ(name, "");
  EXPECT_EQ(ThreadList::Count(), before);
}

TEST_F(ThreadRecordTest, NameThreadTwiceKeepsOneRecordAndTheThreadFindsIt) {
  Threading::Event* go = Threading::Event::Acquire(Threading::Event::kManualReset);
  ThreadRecord* own = nullptr;
  std::thread t([&] {
    // Holds the thread back from asking for its record, so that NameThread gets to create it
    // first.
    Threading::Event::Wait(go);
    own = GetCurrentThreadRecord();
  });
  const ThreadHandle h = t.native_handle();
  const u32 before = ThreadList::Count();

  NameThread(h, "CurlPerformThread");
  ThreadRecord* record = ThreadRecord::FindByHandle(h);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(ThreadList::Count(), before + 1);
  // Neither bound nor owning its handle: the record was made from outside, and the thread has not
  // yet looked itself up.
  EXPECT_EQ(record->flags, ThreadRecord::kAttached | ThreadRecord::kNamedLater);
  EXPECT_STREQ(record->name, "CurlPerformThread");
  const u32 sequence = record->sequence;

  NameThread(h, "MTR Thread");
  EXPECT_EQ(ThreadRecord::FindByHandle(h), record);
  EXPECT_EQ(ThreadList::Count(), before + 1);
  EXPECT_STREQ(record->name, "MTR Thread");
  // A recycled record gets a higher sequence, so an unchanged one shows that the second call
  // renamed the record in place.
  EXPECT_EQ(record->sequence, sequence);
  char osName[32] = {};
  pthread_getname_np(h, osName, sizeof(osName));
  EXPECT_STREQ(osName, "MTR Thread");

  Threading::Event::Signal(go);
  t.join();
  EXPECT_EQ(own, record);                  // the thread found the record by its handle
  EXPECT_EQ(ThreadList::Count(), before);  // released when the thread ended
  Threading::Event::Release(go);
}

TEST_F(ThreadRecordTest, NamingARecordThatOwnsItsHandleDropsOwnership) {
  Threading::Event* named = Threading::Event::Acquire(Threading::Event::kManualReset);
  Threading::Event* done = Threading::Event::Acquire(Threading::Event::kManualReset);
  ThreadRecord* record = nullptr;
  std::thread t([&] {
    record = GetCurrentThreadRecord();
    Threading::Event::Signal(named);
    Threading::Event::Wait(done);
  });
  // The thread stores record before signalling, so the pointer is set once this wait returns. The
  // thread then stays parked on done, which keeps the record alive for the checks below.
  Threading::Event::Wait(named);
  EXPECT_TRUE(record->flags & ThreadRecord::kOwnsHandle);
  NameThread(t.native_handle(), "Sound BankLoadingThread");
  EXPECT_EQ(ThreadRecord::FindByHandle(t.native_handle()), record);
  EXPECT_FALSE(record->flags & ThreadRecord::kOwnsHandle);
  EXPECT_TRUE(record->flags & ThreadRecord::kNamedLater);
  EXPECT_STREQ(record->name, "Sound BankLoadingThread");

  // Forgetting a live bound thread only marks it; its end releases it.
  const u32 before = ThreadList::Count();
  ForgetThread(t.native_handle());
  EXPECT_TRUE(record->flags & ThreadRecord::kForgotten);
  EXPECT_EQ(ThreadList::Count(), before);
  Threading::Event::Signal(done);
  t.join();
  EXPECT_EQ(ThreadList::Count(), before - 1);
  Threading::Event::Release(named);
  Threading::Event::Release(done);
}

TEST_F(ThreadRecordTest, ReleasedRecordsAreReusedWithNewSequence) {
  NamedThreadProbe a;
  ThreadHandle h = CreateNamedThread(0, 1, &ProbeEntry, &a, "FileIO");
  WaitForThread(h);
  ThreadRecord* record = a.record;
  // Saved by value, since the same record object is filled in again for the next thread and its
  // old sequence is lost.
  const u32 sequence = record->sequence;
  ForgetThread(h);
  ForgetThread(h);  // unknown now: ignored

  NamedThreadProbe b;
  h = CreateNamedThread(0, 1, &ProbeEntry, &b, "Decompress");
  WaitForThread(h);
  EXPECT_EQ(b.record, record);  // the free list comes first
  // The address alone cannot tell the two uses of this record apart; the sequence can.
  EXPECT_GT(b.record->sequence, sequence);
  EXPECT_STREQ(b.record->name, "Decompress");
  EXPECT_FALSE(b.record->flags & ThreadRecord::kForgotten);
  ForgetThread(h);
}

TEST_F(ThreadRecordTest, WorkerHooksNameAndReleaseWorkers) {
  Threading::Event* started = Threading::Event::Acquire(Threading::Event::kManualReset);
  Threading::Event* stop = Threading::Event::Acquire(Threading::Event::kManualReset);
  u32 depth1 = 0, depth2 = 0;
  const u32 before = ThreadList::Count();
  std::thread worker([&] {
    TaskWorkerStart(23);
    // Waits nest: the two starts return depths 1 and 2, and the two stops bring the depth back to
    // 0, which the slot copy read below confirms.
    depth1 = TaskWaitStart(23);
    depth2 = TaskWaitStart(23);
    TaskWaitStop(23);
    TaskWaitStop(23);
    TaskSuspendStart(23);
    TaskSuspendStop(23);
    Threading::Event::Signal(started);
    Threading::Event::Wait(stop);
    TaskWorkerStop(23);
  });
  Threading::Event::Wait(started);
  // Read while the worker is parked on stop, because TaskWorkerStop clears the slot's thread id.
  const TaskWorkerSlot slot = GetTaskWorkerSlot(23);
  EXPECT_NE(slot.threadId, 0u);
  EXPECT_EQ(slot.waitDepth, 0u);
  ThreadRecord* record = ThreadRecord::FindByHandle(slot.handle);
  ASSERT_NE(record, nullptr);
  // Worker names count from the first worker slot, 21, so slot 23 gives 23 - 21 = 2.
  EXPECT_STREQ(record->name, "Worker 2");
  EXPECT_EQ(ThreadList::Count(), before + 1);
  Threading::Event::Signal(stop);
  worker.join();
  EXPECT_EQ(depth1, 1u);
  EXPECT_EQ(depth2, 2u);
  EXPECT_EQ(GetTaskWorkerSlot(23).threadId, 0u);
  EXPECT_EQ(ThreadList::Count(), before);

  void* block = TaskSchedulerAlloc(20);
  ASSERT_NE(block, nullptr);
  // 20 is not a multiple of 16, so the alignment cannot simply follow from the requested size.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  TaskSchedulerFree(block);
  Threading::Event::Release(started);
  Threading::Event::Release(stop);
}

// Each statement runs in its own child process, so a trap in one does not keep the next from being
// tried. Slot 20 lies just below the first worker slot, and slot 5 has no wait open that a stop
// could close.
TEST(ThreadRecordDeathTest, HookInvariantsTrap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TaskWorkerStart(20), "");
  EXPECT_DEATH(TaskWorkerStart(256), "");
  EXPECT_DEATH(TaskWaitStop(5), "");
  EXPECT_DEATH(TaskWaitStart(256), "");
  EXPECT_DEATH(TaskWorkerStop(30), "");  // slot holds no worker
}

}  // namespace
}  // namespace Core_Threading_ThreadRecord_test
