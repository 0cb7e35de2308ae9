/*
 * Checks the finding of servers on a local network, using real UDP sockets on this machine as well
 * as packets built and read in memory. A locator binds one of three ports counted from its base,
 * so the tests look for three free ones first and can run a publisher and a searcher side by side.
 * Registering or searching only notes the wish; Update opens the socket, sends, answers and
 * delivers. Some tests call it in real time, while others pass in times of their own, which makes
 * the request schedule, the retries and the idle close exact to the millisecond.
 */
#include "Net/LanLocator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "NetTestSupport.h"

namespace Net_LanLocator_test {
namespace {

// A base port whose three ports are free for UDP on every address.
u16 FreeTriple() {
  // Tries up to 200 places and returns 0 if none is free, which callers check for. The process id
  // sets the starting place, so test processes running side by side tend to begin apart: with id
  // 1000 the first two tries are 27000 and 27097. A base is at most 49999, so adding 2 stays
  // within a port number.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const u16 base = u16(20000 + (getpid() * 7 + attempt * 97) % 30000);
    bool ok = true;
    for (u16 i = 0; i < 3 && ok; ++i) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(u16(base + i));
      // The address is left at zero, meaning all interfaces, so a port held on a single address
      // counts as taken too.
      ok = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
      close(fd);
    }
    if (ok) return base;
  }
  return 0;
}

// Builds an entry whose "players" property lets a test see that the properties travelled with it.
LanLocatorEntry Entry(const char* name, const char* type, const char* url, i64 players = 0) {
  LanLocatorEntry e;
  e.name = name;
  e.type = type;
  e.url = url;
  e.properties.SetInt(SharedStringKey("players"), players);
  return e;
}

// What a search delivered. `called` tells an empty result from one that has not come yet.
struct Collected {
  bool called = false;
  std::vector<LanLocatorResult> results;
};

// Starts a search and copies its results into `out` on delivery. The callback keeps a reference,
// so `out` must live until the search has been delivered or cancelled. An empty name matches
// entries of any name.
LanLocatorSearch* Search(LanLocator& l, const char* name, u64 timeoutMs, Collected& out) {
  LanLocatorSearch* s = l.Find(name, timeoutMs);
  s->callback = [&out](const LanLocatorResult* r, u32 n) {
    out.called = true;
    out.results.assign(r, r + n);
  };
  return s;
}

// Requests reach the publisher through the loopback host's "/24 broadcast" 127.0.0.255, a local
// address on Linux, so no broadcast leaves the machine.
class LanLocatorPair : public ::testing::Test {
 protected:
  // Both locators get the same base on purpose: the one updated first takes the first port and the
  // other has to move on to the next.
  void SetUp() override {
    base = FreeTriple();
    ASSERT_NE(base, 0);
    publisher = std::make_unique<LanLocator>(base);
    searcher = std::make_unique<LanLocator>(base);
    publisher->SetLocalHostName("127.0.0.1");
    searcher->SetLocalHostName("127.0.0.1");
  }
  // Drives both until the search is delivered (real time: the searcher's window must pass).
  bool Run(const Collected& c) {
    // The 20 s are only a limit for a failing test; the searches here last 300 or 400 ms.
    const i64 until = GetUnixTimeMs() + 20000;
    while (!c.called && GetUnixTimeMs() < until) {
      publisher->Update();
      searcher->Update();
      usleep(2000);
    }
    return c.called;
  }
  u16 base = 0;
  std::unique_ptr<LanLocator> publisher, searcher;
};

TEST_F(LanLocatorPair, SearchFindsEveryMatchingEntryOnce) {
  publisher->Register(Entry("game-1", "listen", "udp://127.0.0.1:7000", 3));
  publisher->Register(Entry("game-1", "spectate", "udp://127.0.0.1:7001"));
  publisher->Register(Entry("other", "listen", "udp://127.0.0.1:7002"));
  int refreshed = 0;
  LanLocatorEntry live = Entry("game-2", "listen", "udp://127.0.0.1:7003");
  // Runs when the entry is about to be published and replaces the registered count of 0. Any value
  // above 0 in a result thus proves that the callback was used.
  live.refresh = [&refreshed](Dict& p) { p.SetInt(SharedStringKey("players"), ++refreshed * 10); };
  publisher->Register(live);
  publisher->Update();  // opens the first port
  EXPECT_EQ(publisher->BoundPort(), base);

  Collected named, all;
  // Both searches are open together on one socket, so answers must be matched to the right one.
  // They have equal windows and this one starts first, which is why it must be done when `all` is.
  Search(*searcher, "game-1", 400, named);
  Search(*searcher, "", 400, all);
  ASSERT_TRUE(Run(all));
  ASSERT_TRUE(named.called);
  EXPECT_EQ(searcher->BoundPort(), base + 1);

  // Three requests each, yet every entry appears once per answering address: two entries of the same
  // name, both types. (Where 255.255.255.255 also reaches the publisher, its answers to that request
  // come from the machine's outside address and count as another server.)
  const auto fromLoopback = [](std::vector<LanLocatorResult> v) {
    std::erase_if(v, [](const LanLocatorResult& r) { return r.senderHost != 0x7F000001u; });
    return v;
  };
  named.results = fromLoopback(named.results);
  all.results = fromLoopback(all.results);
  // The results keep the order of registration, which the checks by index rely on. "other" and
  // "game-2" must not be among them.
  ASSERT_EQ(named.results.size(), 2u);
  EXPECT_EQ(std::string(named.results[0].type.c_str()), "listen");
  EXPECT_EQ(std::string(named.results[1].type.c_str()), "spectate");
  EXPECT_EQ(std::string(named.results[0].url.c_str()), "udp://127.0.0.1:7000");
  EXPECT_EQ(named.results[0].properties.GetInt(SharedStringKey("players")), 3);
  EXPECT_EQ(named.results[0].senderHost, 0x7F000001u);
  // Answers come from the port the publisher is bound to, not from the searcher's.
  EXPECT_EQ(named.results[0].senderPort, base);
  EXPECT_GE(named.results[0].latencyMs, 0);
  // An answer later than the 400 ms window could not have been collected.
  EXPECT_LT(named.results[0].latencyMs, 400);
  // Both "game-1" entries, "other" and "game-2", the last registered and so at index 3.
  ASSERT_EQ(all.results.size(), 4u);
  EXPECT_EQ(std::string(all.results[3].name.c_str()), "game-2");
  EXPECT_GT(all.results[3].properties.GetInt(SharedStringKey("players")), 0);
  EXPECT_GT(refreshed, 0);
  EXPECT_EQ(searcher->PendingSearches(), 0u);
}

TEST_F(LanLocatorPair, NoAnswerGivesAnEmptyListAfterTheWindow) {
  publisher->Register(Entry("game-1", "listen", "u"));
  Collected c;
  // Taken before the search starts, so the time measured cannot come out shorter than the window.
  const i64 start = GetUnixTimeMs();
  Search(*searcher, "nobody", 300, c);
  ASSERT_TRUE(Run(c));
  EXPECT_TRUE(c.results.empty());
  EXPECT_GE(GetUnixTimeMs() - start, 300);
}

TEST(LanLocator, RequestScheduleAndIdleSocket) {
  const u16 base = FreeTriple();
  ASSERT_NE(base, 0);
  LanLocator l(base);
  l.SetLocalHostName("127.0.0.1");
  // A listener on the third port counts the requests as they are sent.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(u16(base + 2));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  // Empties the socket's queue and counts the datagrams. It returns at once when nothing is
  // waiting.
  auto received = [fd] {
    int n = 0;
    u8 buf[4096];
    while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) ++n;
    return n;
  };
  Collected c;
  LanLocatorSearch* s = Search(l, "x", 2000, c);
  // Counting from the search's own start makes the offsets below exact, whatever the real clock
  // does.
  const i64 t0 = s->startTime;
  // The limits are exclusive: requests go out once more than 0, 500 and 1000 ms have passed, and
  // delivery comes after more than 2000. At 500 there is still one request and at 501 there are
  // two.
  const struct {
    i64 at;
    i32 sent;
    bool delivered;
  } steps[] = {{0, 0, false},    {1, 1, false},    {500, 1, false},  {501, 2, false}, {1000, 2, false},
               {1001, 3, false}, {1999, 3, false}, {2000, 3, false}, {2001, 3, true}};
  int total = 0;
  for (const auto& st : steps) {
    l.Update(t0 + st.at);
    // Leaves the kernel time to hand the datagrams over before they are counted.
    usleep(20000);
    total += received();
    // The search is finished once delivered, so its pointer is not read after that.
    if (!st.delivered) {
      EXPECT_EQ(s->sentCount, st.sent) << st.at;
    }
    EXPECT_EQ(c.called, st.delivered) << st.at;
  }
  // At least the local /24 copy of each request reached the third port (255.255.255.255 may too).
  EXPECT_GE(total, 3);
  EXPECT_TRUE(c.results.empty());
  EXPECT_TRUE(l.IsSocketOpen());
  // The last work was done at 2001. Exactly kIdleCloseMs later the socket stays open, and one
  // millisecond more closes it.
  l.Update(t0 + 2001 + LanLocator::kIdleCloseMs);
  EXPECT_TRUE(l.IsSocketOpen());
  l.Update(t0 + 2002 + LanLocator::kIdleCloseMs);
  EXPECT_FALSE(l.IsSocketOpen());
  close(fd);
}

// Binds the three ports of `base`, as other processes holding them would; false when one was taken.
bool HoldPorts(u16 base, int (&fds)[3]) {
  // A failed bind does not end the loop, and the bind stands before `&& ok` so that it runs each
  // time. All three descriptors are therefore set and can be closed by the caller.
  bool ok = true;
  for (u16 i = 0; i < 3; ++i) {
    fds[i] = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(u16(base + i));
    ok = bind(fds[i], reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && ok;
  }
  return ok;
}

TEST(LanLocator, NoFreePortIsLoggedAndRetriedOncePerSecond) {
  const u16 base = FreeTriple();
  ASSERT_NE(base, 0);
  int fds[3];
  ASSERT_TRUE(HoldPorts(base, fds));
  LanLocator l(base);
  // Without an entry or a search the locator would have no need of a socket.
  l.Register(Entry("a", "b", "c"));
  NetTest::LogCatcher log;
  const i64 t = GetUnixTimeMs();
  // The tries fall at 0 and 1001 ms; the call at 500 comes too soon. That gives the two log lines
  // expected below.
  l.Update(t);
  l.Update(t + 500);
  l.Update(t + 1001);
  const std::string message =
      "LanLocator: failed to open socket on ports " + std::to_string(base) + "-" + std::to_string(base + 2);
  EXPECT_EQ(log.Count(LOG_ERROR, message), 2);
  EXPECT_FALSE(l.IsSocketOpen());
  // Only the third port is freed. The next try, again 1001 ms after the last, has to pass over two
  // taken ports to reach it.
  close(fds[2]);
  l.Update(t + 2002);
  EXPECT_TRUE(l.IsSocketOpen());
  EXPECT_EQ(l.BoundPort(), base + 2);
  for (int i = 0; i < 2; ++i) close(fds[i]);
}

// The local host name is looked up as the socket is first tried and then kept: neither the retries
// while other processes hold the ports nor a reopen after an idle close look it up again (the lookup
// may block and takes heap blocks). A name that did not resolve is tried again once a socket opens;
// a new name is looked up at the next open.
TEST(LanLocator, TheLocalHostNameIsLookedUpOnceForAllOpens) {
  // Static because the resolver captures nothing, and set anew in each round of the loop.
  static int lookups;
  static bool resolves;
  for (const bool resolving : {true, false}) {
    SCOPED_TRACE(resolving);
    lookups = 0;
    resolves = resolving;
    const u16 base = FreeTriple();
    ASSERT_NE(base, 0);
    int fds[3];
    ASSERT_TRUE(HoldPorts(base, fds));
    LanLocator l(base);
    l.SetLocalHostName("first.lan.test");
    l.SetResolver([](Net::NetAddress& a, const char*) {
      ++lookups;
      a.host = 0x7F000001;  // its "/24 broadcast" 127.0.0.255 stays on this machine
      return resolves;
    });
    l.Register(Entry("a", "b", "c"));
    const i64 t = GetUnixTimeMs();
    // Three tries a little over a second apart, all of them failing on the ports. The name is
    // looked up in the first one only, even when that lookup fails.
    for (int k = 0; k < 3; ++k) l.Update(t + k * 1001);
    EXPECT_FALSE(l.IsSocketOpen());
    EXPECT_EQ(lookups, 1);
    for (int fd : fds) close(fd);
    l.Update(t + 3003);
    ASSERT_TRUE(l.IsSocketOpen());
    // A name that resolved needs no second lookup; one that did not is tried again now that a
    // socket is open.
    const int atOpen = resolving ? 1 : 2;
    EXPECT_EQ(lookups, atOpen);
    // Idle, closed, and opened again.
    l.Unregister("a", "b");
    // With its only entry gone the locator is idle, and the time since its last use is now over
    // the limit.
    l.Update(t + 3004 + LanLocator::kIdleCloseMs);
    EXPECT_FALSE(l.IsSocketOpen());
    l.Register(Entry("a", "b", "c"));
    l.Update(t + 3005 + LanLocator::kIdleCloseMs);
    ASSERT_TRUE(l.IsSocketOpen());
    // The count stays at 1 when the name resolved and goes from 2 to 3 when it did not.
    EXPECT_EQ(lookups, resolving ? atOpen : atOpen + 1);
    const int beforeRename = lookups;
    // Closes the socket, so that the next Update has to open one under the new name.
    l.Shutdown();
    l.SetLocalHostName("second.lan.test");
    l.Register(Entry("a", "b", "c"));
    l.Update(t + 5000 + LanLocator::kIdleCloseMs);
    ASSERT_TRUE(l.IsSocketOpen());
    // A new name starts afresh: one lookup if it resolves, otherwise a second one after the socket
    // opens. The totals are 2 and 5.
    EXPECT_EQ(lookups, beforeRename + (resolving ? 1 : 2));
  }
}

TEST(LanLocator, HeaderChecks) {
  BitStream p;
  LanLocator::BuildRequest(p, 7, 1234, "game-1");
  // Two bytes of id, eight of start time, and seven for the name, which is one more than its six
  // letters.
  ASSERT_EQ(p.BytesUsed(), 2u + 8u + 7u);
  // The eight header bytes in front of a payload: four letters for the kind, two for the version,
  // and the payload's length, low byte first. Here the length is 17.
  std::vector<u8> d = {'l', 'l', 'r', 'q', 0x02, 0x01, u8(p.BytesUsed()), 0};
  d.insert(d.end(), p.data, p.data + p.BytesUsed());
  EXPECT_EQ(std::vector<u8>(d.begin() + 8, d.begin() + 10), (std::vector<u8>{7, 0}));
  // 1 stands for a request; the damaged headers below give 0.
  EXPECT_EQ(LanLocator::CheckHeader(d.data(), u32(d.size())), 1);
  NetTest::LogCatcher log;
  // Each case spoils one thing in a copy of the good datagram. The short one has 7 bytes, one
  // fewer than the header itself.
  const struct {
    const char* what;
    std::vector<u8> bytes;
  } bad[] = {
      {"short", std::vector<u8>(d.begin(), d.begin() + 7)},
      {"length off by one",
       [&] {
         auto b = d;
         b[6]++;
         return b;
       }()},
      {"kind",
       [&] {
         auto b = d;
         b[3] = 'x';
         return b;
       }()},
      {"version",
       [&] {
         auto b = d;
         b[4] = 0x03;
         return b;
       }()},
  };
  for (const auto& b : bad) EXPECT_EQ(LanLocator::CheckHeader(b.bytes.data(), u32(b.bytes.size())), 0) << b.what;
  EXPECT_EQ(log.Count(LOG_WARNING, "LanLocator: bad header"), 4);
  // The warning shows the kind, version and length as read, low byte first: "llrq" becomes
  // 0x71726c6c and the bytes 2, 1 become 0x102. The 18 is the real length of 17 plus one, so only
  // the second case can match.
  EXPECT_EQ(log.Count(LOG_WARNING, "LanLocator: bad header (0x71726c6c) (0x102) (18)"), 1);
}

TEST(LanLocator, ResponseRoundTripAndCutPayload) {
  const LanLocatorEntry a = Entry("game-1", "listen", "udp://h:1", 5), b = Entry("game-2", "listen", "udp://h:2", 6);
  BitStream p;
  // The id and the start time must come back unchanged; the negative time shows that the sign is
  // kept.
  LanLocator::BuildResponse(p, 9, -77, {&a, &b});
  u16 id;
  i64 start;
  std::vector<LanLocatorResult> got;
  ASSERT_TRUE(LanLocator::ReadResponse(p.data, p.BytesUsed(), id, start, got));
  EXPECT_EQ(id, 9);
  EXPECT_EQ(start, -77);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::string(got[1].url.c_str()), "udp://h:2");
  EXPECT_EQ(got[1].properties.GetInt(SharedStringKey("players")), 6);
  // Cut inside the second entry: the first stays, the second is dropped whole.
  for (u32 cut = 11; cut < p.BytesUsed(); ++cut) {
    got.clear();
    // A cut may also make the whole payload unreadable, which is allowed. What is not allowed is a
    // second entry, or a first one with wrong properties.
    if (!LanLocator::ReadResponse(p.data, cut, id, start, got)) continue;
    ASSERT_LE(got.size(), 1u) << cut;
    if (got.size() == 1) {
      EXPECT_EQ(got[0].properties.GetInt(SharedStringKey("players")), 5) << cut;
    }
  }
}

TEST(LanLocator, BigResponseIsWarnedAboutAndSent) {
  const u16 base = FreeTriple();
  ASSERT_NE(base, 0);
  LanLocator publisher(base);
  LanLocatorEntry e = Entry("big", "t", "");
  // A payload of exactly 300 bytes, sized by a string property.
  e.properties.SetString(SharedStringKey("pad"), StringView(""));
  BitStream probe2;
  LanLocator::BuildResponse(probe2, 0, 0, {&e});
  // Fills up what the payload lacks with an empty string. The sum works only if a longer text
  // costs just its own bytes, which the assertion on `sized` confirms.
  const std::string pad(300 - probe2.BytesUsed(), 'p');
  e.properties.SetString(SharedStringKey("pad"), StringView(pad.c_str()));
  BitStream sized;
  LanLocator::BuildResponse(sized, 0, 0, {&e});
  ASSERT_EQ(sized.BytesUsed(), 300u);
  publisher.Register(e);
  // Opens the socket before the request is sent, so the datagram has somewhere to arrive.
  publisher.Update();
  ASSERT_TRUE(publisher.IsSocketOpen());
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(base);
  BitStream req;
  LanLocator::BuildRequest(req, 1, 0, "big");
  std::vector<u8> d = {'l', 'l', 'r', 'q', 0x02, 0x01, u8(req.BytesUsed()), 0};
  d.insert(d.end(), req.data, req.data + req.BytesUsed());
  // The sending socket was never bound; the system gives it a port here, and the answer comes back
  // to that port.
  ASSERT_EQ(sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), ssize_t(d.size()));
  NetTest::LogCatcher log;
  u8 buf[4096];
  ssize_t n = -1;
  for (int i = 0; i < 2000 && n < 0; ++i) {
    publisher.Update();
    n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) usleep(1000);
  }
  // The 300 bytes of payload and the header of 8.
  EXPECT_EQ(n, 308);
  EXPECT_EQ(log.Count(LOG_WARNING, "LanLocator: response size is kinda big (308 bytes)"), 1);
  close(fd);
}

TEST(LanLocator, DuplicateRegistrationAndShutdown) {
  LanLocator l(FreeTriple());
  NetTest::LogCatcher log;
  l.Register(Entry("a", "t", "1"));
  // Name and type together identify an entry, so this one is refused, while the next shares only
  // the name and is accepted.
  l.Register(Entry("a", "t", "2"));
  l.Register(Entry("a", "u", "3"));
  EXPECT_EQ(log.Count(LOG_ERROR, "LanLocator: trying to register 'a' (type 't') twice!"), 1);
  Collected c1, c2;
  // Windows of 10 s, so neither search can end by itself before the shutdown.
  Search(l, "a", 10000, c1);
  LanLocatorSearch* s2 = Search(l, "b", 10000, c2);
  // Marks that somebody is waiting on the promise, so the shutdown has to settle it as well as run
  // the callback.
  s2->promiseInUse = true;
  Future<std::vector<LanLocatorResult>> f = s2->promise.GetFuture();
  l.Update();
  l.Shutdown();
  EXPECT_TRUE(c1.called);
  EXPECT_TRUE(c2.called);
  EXPECT_TRUE(c2.results.empty());
  EXPECT_EQ(l.PendingSearches(), 0u);
  EXPECT_FALSE(l.IsSocketOpen());
  ASSERT_TRUE(f.IsReady());
  // Whoever waits on the future learns that the search was cut off, while the callback just gets
  // an empty list.
  EXPECT_EQ(f.Code(), ErrorCode::OPERATION_CANCELLED);
}

}  // namespace
}  // namespace Net_LanLocator_test
