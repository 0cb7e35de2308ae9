/*
 * Drives a worker thread that stores one job at a time through Start, Kick, WaitIdle and Stop. The
 * jobs live on the test's stack, so WaitIdle, Stop or the thread's destructor has to return before
 * a job goes out of scope. CountingJob records where and how often it ran, while GateJob holds the
 * worker inside Run until the test signals its event, which makes the busy state repeatable.
 */
#include "Core/Utils/Workers/JobThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Core/Threading/ThreadEvent.h"

namespace Core_Utils_Workers_JobThread_test {
namespace {

struct CountingJob : Threading::IJob {
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  std::atomic<u32> threadId{0};
  // Plain pointer among atomics: the test reads it after WaitIdle has returned, when the worker no
  // longer writes it.
  Threading::JobThread* seen = nullptr;
  void Run(Threading::JobThread* thread) override {
    seen = thread;
    threadId = CurrentThreadId();
    // Sleeping before the stores below means a WaitIdle that returned too early would find runs
    // and finished unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runs.fetch_add(1);
    finished = true;
  }
};

// Blocks inside Run until released, so the test controls when the job ends.
struct GateJob : Threading::IJob {
  std::atomic<int> runs{0};
  std::atomic<bool> entered{false};
  // Manual reset keeps the event signalled, so Wait also passes when Signal came first. The job
  // owns the event, so the job must outlive its own Run.
  Threading::Event* gate = Threading::Event::Acquire(Threading::Event::kManualReset);
  ~GateJob() override { Threading::Event::Release(gate); }
  void Run(Threading::JobThread*) override {
    entered = true;
    Threading::Event::Wait(gate);
    runs.fetch_add(1);
  }
};

TEST(JobThread, StartThenStopRunsNoJobAndGivesEventsBack) {
  const u32 liveBefore = Threading::Event::LiveCount();
  Threading::JobThread thread;
  EXPECT_TRUE(thread.Start("Update visibility thread", kThreadPriorityNormal));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_STREQ(thread.Name().c_str(), "Update visibility thread");
  // A started thread holds two events; the count is a difference because others may already be
  // live.
  EXPECT_EQ(Threading::Event::LiveCount(), liveBefore + 2);
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(Threading::Event::LiveCount(), liveBefore);
  EXPECT_EQ(thread.Stop(), 0);  // twice is fine
}

TEST(JobThread, WaitIdleReturnsAfterTheJobRanOnTheWorker) {
  Threading::JobThread thread;
  thread.Start("MTR Thread", kThreadPriorityAboveNormal);
  CountingJob job;
  for (int i = 1; i <= 20; ++i) {
    // Cleared each round, or the first round's true would satisfy all later ones.
    job.finished = false;
    thread.Kick(&job);
    thread.WaitIdle();
    EXPECT_TRUE(job.finished.load());
    EXPECT_EQ(job.runs.load(), i);
  }
  EXPECT_EQ(job.seen, &thread);
  EXPECT_NE(job.threadId.load(), CurrentThreadId());
  thread.Stop();
}

TEST(JobThread, WaitIdleOnAnIdleThreadReturnsAtOnce) {
  Threading::JobThread thread;
  thread.Start("idle", kThreadPriorityBelowNormal);
  thread.WaitIdle();
  thread.WaitIdle();
  thread.Stop();
}

TEST(JobThread, KickWhileBusyRunsTheLatestJobOnceMore) {
  Threading::JobThread thread;
  thread.Start("busy", kThreadPriorityNormal);
  GateJob first;
  CountingJob second;
  thread.Kick(&first);
  // Polls at most 2000 times, so a worker that does not enter the job fails the assertion instead
  // of hanging the test.
  for (int i = 0; i < 2000 && !first.entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(first.entered.load());
  thread.Kick(&second);  // replaces the stored job while the first still runs
  Threading::Event::Signal(first.gate);
  thread.WaitIdle();
  EXPECT_EQ(first.runs.load(), 1);
  EXPECT_EQ(second.runs.load(), 1);
  thread.Stop();
}

TEST(JobThread, TwoQuickKicksRunTheJobAtLeastOnce) {
  Threading::JobThread thread;
  thread.Start("twice", kThreadPriorityNormal);
  for (int round = 0; round < 20; ++round) {
    CountingJob job;
    thread.Kick(&job);
    thread.Kick(&job);
    thread.WaitIdle();
    // If the second kick lands before the worker takes the first, both merge into one run; if it
    // lands later, the job runs again.
    EXPECT_GE(job.runs.load(), 1);
    EXPECT_LE(job.runs.load(), 2);
  }
  thread.Stop();
}

TEST(JobThread, StopWaitsForARunningJobAndDestructorStops) {
  // Declared outside the block so that job and releaser outlive the thread, whose destructor still
  // needs both.
  GateJob job;
  std::thread releaser;
  {
    Threading::JobThread thread;
    thread.Start("stop", kThreadPriorityNormal);
    thread.Kick(&job);
    for (int i = 0; i < 2000 && !job.entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job.entered.load());
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Threading::Event::Signal(job.gate);
    });
    // The destructor stops: it must wait for the running job to return.
  }
  EXPECT_EQ(job.runs.load(), 1);
  // Destroying a joinable std::thread would terminate the process.
  releaser.join();
}

TEST(JobThread, NeverStartedStopChangesNothing) {
  Threading::JobThread thread;
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_FALSE(thread.IsRunning());
}

TEST(JobThreadDeath, KickOnAThreadThatIsNotStartedTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Threading::JobThread thread;
  CountingJob job;
  EXPECT_DEATH(thread.Kick(&job), "");
  EXPECT_DEATH(thread.WaitIdle(), "");
}

}  // namespace
}  // namespace Core_Utils_Workers_JobThread_test
