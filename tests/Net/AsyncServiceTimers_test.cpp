// Name resolution through the service's loop, timers, deferred calls and owner contexts, and a shutdown
// with work still in flight.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Net/AsyncService.h"
#include "Net/CancelableThisContext.h"
#include "Net/NetTestSupport.h"

namespace Net_AsyncServiceTimers_test {
using namespace Vesnor::async;

namespace {

class AsyncTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
    m_service = AsyncService::Get();
  }
  void TearDown() override {
    AsyncService::SetDeferClock(nullptr);
    AsyncService::Shutdown();
  }
  AsyncService* m_service = nullptr;
};

// The first name of the first IPv4 line of /etc/hosts with its address (host order).
bool FirstHostsEntry(std::string& name, u32& address) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    std::istringstream fields(line);
    std::string ip, host;
    if (!(fields >> ip >> host) || ip[0] == '#') continue;
    in_addr a;
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1) continue;
    name = host;
    address = ntohl(a.s_addr);
    return true;
  }
  return false;
}

struct Resolved {
  bool done = false;
  ErrorCode code = ErrorCode::UNKNOWN;
  Net::NetAddress address;
};

void Capture(Future<Net::NetAddress>&& f, Resolved& out) {
  std::move(f).Then([&out](Result<Net::NetAddress>& r) {
    out.done = true;
    out.code = r.code;
    if (r.IsOk()) out.address = r.Value();
  });
}

TEST_F(AsyncTimersTest, ResolvesHostsNamesWithAndWithoutPort) {
  std::string name;
  u32 address = 0;
  ASSERT_TRUE(FirstHostsEntry(name, address));
  struct Case {
    std::string request;
    ErrorCode code;
    u16 port;
  };
  const Case cases[] = {
      {name + ":8080", ErrorCode::OK, 8080},
      {name, ErrorCode::OK, 0},
      {name + ":65535", ErrorCode::OK, 65535},
      // Only the first colon splits; what follows must be a port, or the request is refused.
      {name + ":80:90", ErrorCode::INVALID_PARAMS, 0},
      {name + ":65536", ErrorCode::INVALID_PARAMS, 0},
      {name + ":", ErrorCode::INVALID_PARAMS, 0},
      {":80", ErrorCode::INVALID_PARAMS, 0},
      {"", ErrorCode::INVALID_PARAMS, 0},
      {std::string(300, 'a'), ErrorCode::INVALID_PARAMS, 0},
      {"no-such-host.invalid", ErrorCode::NETWORK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Resolved r;
    Capture(m_service->DNSResolve(StringView(c.request.c_str(), u32(c.request.size()))), r);
    ASSERT_TRUE(NetTest::PollUntil([&] { return r.done; }));
    EXPECT_EQ(r.code, c.code);
    if (c.code == ErrorCode::OK) {
      EXPECT_EQ(r.address.host, address);
      EXPECT_EQ(r.address.port, c.port);
    }
  }
  EXPECT_EQ(m_service->PendingResolveCount(), 0u);
}

TEST_F(AsyncTimersTest, ResolveCommandLogsTheResult) {
  NetTest::LogCatcher log;
  testing::internal::CaptureStdout();
  CmdSystem::ExecuteLine("async_dnsResolve");
  CmdSystem::ExecuteLine("async_dnsResolve localhost:8080");
  CmdSystem::ExecuteLine("async_dnsResolve no-such-host.invalid");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.CountAny("Usage: /async_dnsResolve <hostname>"), 1);
  ASSERT_TRUE(NetTest::PollUntil([&] {
    return log.Count(LOG_INFO, "async_dnsResolve: localhost:8080: 127.0.0.1:8080") == 1 &&
           log.Count(LOG_ERROR, "async_dnsResolve: ErrorCode::NETWORK") == 1;
  }));
}

// The result arrives only inside Poll: the DNS loop runs there, on the main thread.
TEST_F(AsyncTimersTest, ResolutionCompletesInsidePoll) {
  Resolved r;
  Capture(m_service->DNSResolve(StringView("localhost")), r);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(r.done);
  ASSERT_TRUE(NetTest::PollUntil([&] { return r.done; }));
  EXPECT_EQ(r.code, ErrorCode::OK);
}

// A continuation that runs after its owner cancelled the context finds no owner and does nothing.
TEST_F(AsyncTimersTest, OwnerCancelledBeforeTheResultArrives) {
  struct Owner {
    int results = 0;
  } owner;
  CancelableThisContext strong = CancelableThisContext::Create(&owner);
  CancelableThisContext weak = strong.Weak();
  bool ran = false;
  m_service->DNSResolve(StringView("localhost")).Then([weak, &ran](Result<Net::NetAddress>&) {
    ran = true;
    if (Owner* o = weak.Get<Owner>()) ++o->results;
  });
  strong.ReleaseOwner();
  ASSERT_TRUE(NetTest::PollUntil([&] { return ran; }));
  EXPECT_EQ(owner.results, 0);
}

TEST_F(AsyncTimersTest, OneShotAndRepeatingTimers) {
  int oneShot = 0;
  int repeats = 0;
  m_service->StartTimer(
      "once", [&](AsyncTimerContext*) { ++oneShot; }, 5, false);
  AsyncTimerContext* repeating = m_service->StartTimer(
      "again", [&](AsyncTimerContext*) { ++repeats; }, 2, true);
  ASSERT_TRUE(NetTest::PollUntil([&] { return repeats >= 4 && oneShot > 0; }));
  m_service->CancelTimer(repeating);
  const int seen = repeats;
  for (int i = 0; i < 10; ++i) AsyncService::Poll(3);
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(repeats, seen);
  EXPECT_EQ(m_service->LiveTimerCount(), 0u);
}

// A one-shot callback may start a new timer and cancel another; a repeating one may cancel itself.
TEST_F(AsyncTimersTest, CallbacksStartAndCancelTimers) {
  int follow = 0;
  int cancelledRan = 0;
  int selfCancelling = 0;
  AsyncTimerContext* victim = m_service->StartTimer(
      "victim", [&](AsyncTimerContext*) { ++cancelledRan; }, 200, false);
  m_service->StartTimer(
      "first",
      [&](AsyncTimerContext*) {
        m_service->CancelTimer(victim);
        m_service->StartTimer(
            "follow", [&](AsyncTimerContext*) { ++follow; }, 1, false);
      },
      1, false);
  m_service->StartTimer(
      "self",
      [&](AsyncTimerContext* t) {
        if (++selfCancelling == 3) m_service->CancelTimer(t);
      },
      1, true);
  ASSERT_TRUE(
      NetTest::PollUntil([&] { return follow == 1 && selfCancelling == 3 && m_service->LiveTimerCount() == 0; }));
  EXPECT_EQ(cancelledRan, 0);
  EXPECT_EQ(selfCancelling, 3);
}

i64 g_fakeNow = 1000;
i64 FakeNow() { return g_fakeNow; }

TEST_F(AsyncTimersTest, DeferredCallsRunAtTheNextPoll) {
  std::string order;
  AsyncService::Defer(
      [&] {
        order += 'a';
        AsyncService::Defer([&] { order += 'c'; }, 0);  // queued while running: the next poll
      },
      0);
  AsyncService::Defer([&] { order += 'b'; }, 0);
  AsyncService::Poll(0);
  EXPECT_EQ(order, "ab");
  AsyncService::Poll(0);
  EXPECT_EQ(order, "abc");
}

// Delayed calls run in insertion order at the first poll after their deadline, also when queued behind
// an entry with a later deadline; many of them grow the ring without losing the order.
TEST_F(AsyncTimersTest, DelayedCallsFollowTheirDeadlines) {
  AsyncService::SetDeferClock(&FakeNow);
  g_fakeNow = 1000;
  std::string order;
  AsyncService::Defer([&] { order += 'L'; }, 50);
  AsyncService::Defer([&] { order += 'E'; }, 10);
  AsyncService::Poll(0);
  EXPECT_EQ(order, "");
  g_fakeNow = 1010;
  AsyncService::Poll(0);
  EXPECT_EQ(order, "E");
  g_fakeNow = 1050;
  AsyncService::Poll(0);
  EXPECT_EQ(order, "EL");

  std::vector<int> ran;
  for (int i = 0; i < 200; ++i) AsyncService::Defer([&ran, i] { ran.push_back(i); }, 1 + (i % 3));
  EXPECT_EQ(AsyncService::DeferredCount(), 200u);
  g_fakeNow = 1052;  // entries with delay 1 and 2 are due, delay 3 not yet
  AsyncService::Poll(0);
  std::vector<int> due;
  for (int i = 0; i < 200; ++i)
    if (i % 3 != 2) due.push_back(i);
  EXPECT_EQ(ran, due);
  g_fakeNow = 1053;
  AsyncService::Poll(0);
  EXPECT_EQ(ran.size(), 200u);
  for (size_t i = due.size(); i < ran.size(); ++i) EXPECT_EQ(ran[i] % 3, 2);
  EXPECT_EQ(AsyncService::DeferredCount(), 0u);
}

// Shutdown with a resolution and a timer in flight and deferred calls queued: the deferred calls all
// run (also one queued while running), the resolution ends with a result, the timer is cancelled without
// its callback, and nothing is left behind (the sanitizer build checks for leaks).
TEST(AsyncServiceShutdown, EndsCleanlyWithWorkInFlight) {
  NetTest::EnsureConsoleRegistry();
  AsyncService::Init();
  AsyncService* service = AsyncService::Get();
  Resolved r;
  Capture(service->DNSResolve(StringView("localhost:443")), r);
  int timerRan = 0;
  service->StartTimer(
      "in-flight", [&](AsyncTimerContext*) { ++timerRan; }, 60000, false);
  service->StartTimer(
      "repeating", [&](AsyncTimerContext*) { ++timerRan; }, 50, true);
  int deferred = 0;
  AsyncService::Defer(
      [&] {
        ++deferred;
        AsyncService::Defer([&] { ++deferred; }, 0);
      },
      0);
  AsyncService::Defer([&] { ++deferred; }, 60000);
  NetTest::LogCatcher log;
  AsyncService::Shutdown();
  EXPECT_EQ(AsyncService::Get(), nullptr);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.code == ErrorCode::OK || r.code == ErrorCode::NETWORK) << int(r.code);
  EXPECT_EQ(timerRan, 0);
  EXPECT_EQ(deferred, 3);
  EXPECT_EQ(AsyncService::DeferredCount(), 0u);
  EXPECT_EQ(log.Count(LOG_WARNING, "still armed; cancelled"), 2);
  EXPECT_EQ(log.CountAny("timeout! Stop the loop!"), 0);
}

}  // namespace
}  // namespace Net_AsyncServiceTimers_test
