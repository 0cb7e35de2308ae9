/*
 * Checks how NetAddress ranks, picks, resolves and parses hosts, and how a NetSocket opens, sends
 * and closes. The ranking and picking tests hand addresses or a FakeList straight to the static
 * methods. The fixture tests install FakeResolver through SetResolver, so a lookup runs from
 * SetHost or FromString into a shared table, and static counters tell whether a list was asked for
 * and released. The localhost and socket tests use the real system, which relies on the fixture
 * taking the fake out again.
 */
#include "Core/Utils/Net/NetAddress.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Utils/Misc/TestLog.h"

namespace Core_Utils_Net_NetAddress_test {
namespace {

using Net::NetAddress;
using Net::NetSocket;

// A hand-made resolver result: IPv4 entries from dotted texts, "v6" for an IPv6 entry.
struct FakeList {
  // The three vectors run in parallel by entry index. They get their full size before any address
  // is taken, because a later reallocation would leave ai_next and ai_addr dangling. A copied
  // FakeList would still point into the original's storage.
  std::vector<addrinfo> nodes;
  std::vector<sockaddr_in> v4;
  std::vector<sockaddr_in6> v6;
  explicit FakeList(const std::vector<std::string>& entries) {
    nodes.resize(entries.size());
    v4.resize(entries.size());
    v6.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      addrinfo& n = nodes[i];
      n = addrinfo{};
      if (entries[i] == "v6") {
        n.ai_family = AF_INET6;
        v6[i].sin6_family = AF_INET6;
        v6[i].sin6_addr = in6addr_loopback;
        n.ai_addr = reinterpret_cast<sockaddr*>(&v6[i]);
        n.ai_addrlen = sizeof(sockaddr_in6);
      } else {
        n.ai_family = AF_INET;
        v4[i].sin_family = AF_INET;
        inet_pton(AF_INET, entries[i].c_str(), &v4[i].sin_addr);
        n.ai_addr = reinterpret_cast<sockaddr*>(&v4[i]);
        n.ai_addrlen = sizeof(sockaddr_in);
      }
      // Links in entry order, which matters for ties: two entries give nodes[0] -> nodes[1] ->
      // null.
      n.ai_next = i + 1 < entries.size() ? &nodes[i + 1] : nullptr;
    }
  }
  addrinfo* Head() { return nodes.empty() ? nullptr : nodes.data(); }
};

u32 Ip(const char* text) {
  in_addr a;
  inet_pton(AF_INET, text, &a);
  return ntohl(a.s_addr);
}

// The fake resolver answers from a table; everything else fails like an unknown name.
struct FakeResolver {
  // Holds bare pointers to lists that live in the test body, so a list must outlive the lookups
  // made through it.
  static inline std::vector<std::pair<std::string, FakeList*>> table;
  static inline int calls = 0;
  static inline int freed = 0;
  // Matches the node name exactly and ignores service and hints. A miss leaves *out untouched, so
  // the caller has nothing to free.
  static int Resolve(const char* node, const char*, const addrinfo*, addrinfo** out) {
    ++calls;
    for (auto& e : table)
      if (e.first == node) {
        *out = e.second->Head();
        return 0;
      }
    return EAI_NONAME;
  }
  // Only counts, because the nodes belong to a FakeList's vectors.
  static void Free(addrinfo*) { ++freed; }
};

class NetAddressTest : public ::testing::Test {
 protected:
  // The table and counters are static and survive from test to test, so they start afresh here
  // before the fake goes in.
  void SetUp() override {
    FakeResolver::table.clear();
    FakeResolver::calls = FakeResolver::freed = 0;
    NetAddress::SetResolver(&FakeResolver::Resolve, &FakeResolver::Free);
  }
  void TearDown() override { NetAddress::SetResolver(nullptr, nullptr); }
};

// A higher number is a better host: 0 loopback, 1 link-local, 2 private, 3 the 192.168.20 and
// 192.168.40 networks, 4 the rest. The rows also probe the edges: 172.16 and 172.31 are private,
// while 172.15 and 172.32 fall to 4.
TEST(NetAddressPreference, Classes) {
  struct Case {
    const char* ip;
    int pref;
  } cases[] = {
      {"127.0.0.1", 0},    {"127.255.1.2", 0},  {"169.254.3.4", 1},  {"169.253.3.4", 4},
      {"10.0.0.1", 2},     {"172.16.0.1", 2},   {"172.31.255.1", 2}, {"172.15.0.1", 4},
      {"172.32.0.1", 4},   {"192.168.0.1", 2},  {"192.168.20.7", 3}, {"192.168.40.1", 3},
      {"192.168.30.1", 2}, {"192.169.20.1", 4}, {"203.0.113.9", 4},  {"8.8.8.8", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(NetAddress::HostPreference(Ip(c.ip)), c.pref) << c.ip;
}

TEST(NetAddressPickBest, PreferenceOrderAndTies) {
  struct Case {
    std::vector<std::string> list;
    const char* expect;  // null: false
  } cases[] = {
      {{"127.0.0.1", "192.168.1.5", "192.168.20.7"}, "192.168.20.7"},
      {{"10.0.0.1", "192.168.3.3"}, "10.0.0.1"},
      {{"10.0.0.1", "203.0.113.9", "198.51.100.4"}, "203.0.113.9"},
      {{"v6", "127.0.0.1", "v6", "169.254.1.1"}, "169.254.1.1"},
      {{"v6", "v6"}, nullptr},
      {{}, nullptr},
  };
  for (auto& c : cases) {
    FakeList list(c.list);
    // A marker value, which must still be there when PickBest returns false.
    u32 host = 0xDEADBEEF;
    EXPECT_EQ(NetAddress::PickBest(host, list.Head()), c.expect != nullptr);
    EXPECT_EQ(host, c.expect ? Ip(c.expect) : 0xDEADBEEF);
  }
}

TEST_F(NetAddressTest, LiteralNeedsNoResolverAndLogsNothing) {
  TestLog log;
  NetAddress a;
  a.port = 77;
  EXPECT_TRUE(NetAddress::SetHost(a, "127.0.0.1"));
  EXPECT_EQ(a.host, 0x7F000001u);
  EXPECT_EQ(a.port, 77);
  EXPECT_EQ(FakeResolver::calls, 0);
  EXPECT_EQ(log.Count(), 0u);
}

TEST_F(NetAddressTest, ResolvedNamesFollowThePreference) {
  FakeList lan({"127.0.0.1", "192.168.1.5", "192.168.20.7"});
  FakeList v6only({"v6"});
  FakeResolver::table = {{"lan.example", &lan}, {"v6.example", &v6only}};
  NetAddress a;
  EXPECT_TRUE(NetAddress::SetHost(a, "lan.example"));
  EXPECT_EQ(a.host, Ip("192.168.20.7"));
  // One successful lookup means one release; the failing case below raises it to 2, so a list
  // without a usable entry is released as well.
  EXPECT_EQ(FakeResolver::freed, 1);

  NetAddress b{0x01020304, 9};
  EXPECT_FALSE(NetAddress::SetHost(b, "v6.example"));
  EXPECT_EQ(b, (NetAddress{0x01020304, 9}));
  EXPECT_EQ(FakeResolver::freed, 2);
}

// The expected text is built from EAI_NONAME because its number differs between platforms. The
// address must come out of the failure unchanged.
TEST_F(NetAddressTest, ResolverFailureLogsAnError) {
  TestLog log;
  NetAddress a{5, 6};
  EXPECT_FALSE(NetAddress::SetHost(a, "nowhere.example"));
  EXPECT_EQ(a, (NetAddress{5, 6}));
  EXPECT_TRUE(
      log.Has(LOG_ERROR, "NetAddress::SetHost: getaddrinfo failed with error " + std::to_string(EAI_NONAME) + " ()"));
  EXPECT_FALSE(log.Has(LOG_WARNING, "slow"));
}

TEST(NetAddressSlow, ThresholdIsStrictlyAbove300Ms) {
  TestLog log;
  EXPECT_FALSE(NetAddress::ReportResolveTime("host", 300.0));
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_TRUE(NetAddress::ReportResolveTime("host", 300.1));
  EXPECT_TRUE(log.Has(LOG_WARNING, "NetAddress::SetHost: name resolution for 'host' was slow, took 300.1ms"));
}

TEST_F(NetAddressTest, FromStringHostAndPort) {
  // ":80" leaves the single token "80", which is looked up as a name, so the table has to know it.
  FakeList eighty({"10.9.9.9"});
  FakeResolver::table = {{"80", &eighty}};
  // Every row starts from {1, 1}, so a 1 in the expectation means "not written". Ports follow C
  // number prefixes and are cut to 16 bits: 0x1F90 is 8080, 017 is octal 15, and 70000 - 65536
  // leaves 4464.
  struct Case {
    const char* text;
    bool ok;
    NetAddress expect;
  } cases[] = {
      {"10.1.2.3:8080", true, {Ip("10.1.2.3"), 8080}},
      {"10.1.2.3:0x1F90", true, {Ip("10.1.2.3"), 8080}},
      {"10.1.2.3:70000", true, {Ip("10.1.2.3"), 4464}},
      {"10.1.2.3:017", true, {Ip("10.1.2.3"), 15}},
      {"10.1.2.3:", true, {Ip("10.1.2.3"), 1}},        // a lone colon leaves the port
      {"10.1.2.3::99:5", true, {Ip("10.1.2.3"), 99}},  // runs of colons count as one; extras ignored
      {":80", true, {Ip("10.9.9.9"), 1}},              // the single token is the host
      {"", true, {1, 1}},
      {"unknown.example:80", false, {1, 1}},
  };
  for (const Case& c : cases) {
    NetAddress a{1, 1};
    EXPECT_EQ(NetAddress::FromString(a, c.text), c.ok) << c.text;
    EXPECT_EQ(a.host, c.expect.host) << c.text;
    EXPECT_EQ(a.port, c.expect.port) << c.text;
  }
}

TEST(NetAddressSystem, LocalhostResolvesToLoopbackIPv4) {
  NetAddress a;
  ASSERT_TRUE(NetAddress::FromString(a, "localhost:4000"));
  EXPECT_EQ(a.host, 0x7F000001u);
  EXPECT_EQ(a.port, 4000);
}

TEST(NetSocket, OpenSendsToItselfOnLoopbackAndCloses) {
  NetSocket s;
  EXPECT_TRUE(NetSocket::Close(s));  // closed: nothing to do
  ASSERT_TRUE(NetSocket::Open(s));
  ASSERT_NE(s.handle, NetSocket::kInvalidHandle);
  int broadcast = 0;
  socklen_t len = sizeof(broadcast);
  ASSERT_EQ(getsockopt(s.handle, SOL_SOCKET, SO_BROADCAST, &broadcast, &len), 0);
  EXPECT_EQ(broadcast, 1);

  // The owner binds: any address on loopback, port 0.
  sockaddr_in addr{};
  // The port stays 0 from the zero initialisation, which lets the system choose a free one.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(bind(s.handle, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t alen = sizeof(addr);
  // Reads the chosen port back into addr, which then serves as the destination of the send below.
  ASSERT_EQ(getsockname(s.handle, reinterpret_cast<sockaddr*>(&addr), &alen), 0);

  char buf[32];
  // Non-blocking: nothing queued yet.
  EXPECT_EQ(recv(s.handle, buf, sizeof(buf), 0), -1);
  ASSERT_EQ(sendto(s.handle, "ping", 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 4);
  ssize_t got = -1;
  // recv returns -1 until the datagram is queued, so this polls up to 1000 times with 1 ms pauses,
  // about a second at least, before the test gives up.
  for (int i = 0; i < 1000 && got < 0; ++i) {
    got = recv(s.handle, buf, sizeof(buf), 0);
    if (got < 0) usleep(1000);
  }
  ASSERT_EQ(got, 4);
  EXPECT_EQ(std::memcmp(buf, "ping", 4), 0);

  // Opening again closes the bound socket first: the new one is unbound.
  ASSERT_TRUE(NetSocket::Open(s));
  ASSERT_NE(s.handle, NetSocket::kInvalidHandle);
  sockaddr_in fresh{};
  alen = sizeof(fresh);
  ASSERT_EQ(getsockname(s.handle, reinterpret_cast<sockaddr*>(&fresh), &alen), 0);
  EXPECT_EQ(fresh.sin_port, 0);
  EXPECT_TRUE(NetSocket::Close(s));
  // Close resets the handle, which is what lets the second Close below succeed with nothing to do.
  EXPECT_EQ(s.handle, NetSocket::kInvalidHandle);
  EXPECT_TRUE(NetSocket::Close(s));
}

}  // namespace
}  // namespace Core_Utils_Net_NetAddress_test
