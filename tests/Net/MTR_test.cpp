// Route tracing: the ICMP packets a raw socket delivers, the dump lines, and real traces. The traces
// need a raw ICMP socket (root); the two-hop trace also network namespaces with veth pairs, and its
// result is compared with `traceroute -I`. Without them those tests skip with a message.
#include "Net/MTR.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "Core/Utils/Net/NetAddress.h"
#include "Net/NetTestSupport.h"

namespace Net_MTR_test {
namespace {

// An IPv4 header (20 bytes) with the protocol and the addresses, followed by the bytes given.
std::vector<u8> Ip(u32 src, u32 dst, u8 protocol, const std::vector<u8>& rest) {
  // 0x45 means version 4 and a header of five 32-bit words, 20 bytes. The total length and the
  // checksum stay zero, so the parser has to go by the number of bytes it is given.
  std::vector<u8> p = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, protocol, 0, 0};
  // Addresses are numbers in host order here and are written high byte first, as on the wire.
  for (u32 a : {src, dst})
    for (int s = 24; s >= 0; s -= 8) p.push_back(u8(a >> s));
  p.insert(p.end(), rest.begin(), rest.end());
  return p;
}
// An ICMP echo header with id and sequence high byte first, followed by optional data. The
// checksum is left at zero.
std::vector<u8> Icmp(u8 type, u8 code, u16 id, u16 seq, const std::vector<u8>& rest = {}) {
  std::vector<u8> p = {type, code, 0, 0, u8(id >> 8), u8(id), u8(seq >> 8), u8(seq)};
  p.insert(p.end(), rest.begin(), rest.end());
  return p;
}
// A router's error: its own header and ICMP header, quoting our probe's header and first 8 bytes.
std::vector<u8> Error(u32 router, u8 type, u8 code, u16 id, u16 seq, u8 quotedType = 8) {
  const std::vector<u8> quoted = Ip(0x0A000001, 0x0A000202, 1, Icmp(quotedType, 0, id, seq));
  std::vector<u8> icmp = {type, code, 0, 0, 0, 0, 0, 0};
  icmp.insert(icmp.end(), quoted.begin(), quoted.end());
  return Ip(router, 0x0A000001, 1, icmp);
}

// A packet is ours only if it is an echo reply with our id and sequence, or an error that quotes
// an echo request with them. Expired, net unreachable and host unreachable have fixed status
// numbers; other errors get 11000 + type * 16 + code, so port unreachable, type 3 and code 3,
// gives 11051.
TEST(IcmpReplyParse, KindsSourcesAndForeignPackets) {
  constexpr u16 id = 0x1234, seq = 7;
  const u32 router = 0x0A000102, target = 0x0A000202;
  struct Case {
    const char* what;
    std::vector<u8> packet;
    IcmpReplyKind kind;
    u32 source;
    u32 status;
  } cases[] = {
      {"echo reply", Ip(target, 0x0A000001, 1, Icmp(0, 0, id, seq, {'x'})), IcmpReplyKind::EchoReply, target, 0},
      {"ttl expired", Error(router, 11, 0, id, seq), IcmpReplyKind::TtlExpired, router, 11013},
      {"net unreachable", Error(router, 3, 0, id, seq), IcmpReplyKind::Unreachable, router, 11002},
      {"host unreachable", Error(router, 3, 1, id, seq), IcmpReplyKind::Unreachable, router, 11003},
      {"port unreachable", Error(router, 3, 3, id, seq), IcmpReplyKind::Other, router, 11000 + 3 * 16 + 3},
      {"fragment reassembly", Error(router, 11, 1, id, seq), IcmpReplyKind::Other, router, 11000 + 11 * 16 + 1},
      {"another program's echo", Ip(target, 0x0A000001, 1, Icmp(0, 0, id + 1, seq)), IcmpReplyKind::NotOurs, 0, 0},
      {"an older probe's reply", Ip(target, 0x0A000001, 1, Icmp(0, 0, id, seq - 1)), IcmpReplyKind::NotOurs, 0, 0},
      {"error about another probe", Error(router, 11, 0, id, seq + 1), IcmpReplyKind::NotOurs, 0, 0},
      {"error quoting a reply", Error(router, 11, 0, id, seq, 0), IcmpReplyKind::NotOurs, 0, 0},
      {"our own request looped back", Ip(target, target, 1, Icmp(8, 0, id, seq)), IcmpReplyKind::NotOurs, 0, 0},
      {"not ICMP", Ip(target, 0x0A000001, 17, Icmp(0, 0, id, seq)), IcmpReplyKind::NotOurs, 0, 0},
      {"IPv6 version",
       {0x60, 0, 0, 0, 0, 0, 0, 0, 64, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       IcmpReplyKind::NotOurs,
       0,
       0},
  };
  for (const Case& c : cases) {
    const IcmpReply r = ParseIcmpReply(c.packet.data(), u32(c.packet.size()), id, seq);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    // Source and status are checked only for packets that are ours.
    if (c.kind != IcmpReplyKind::NotOurs) {
      EXPECT_EQ(r.source, c.source) << c.what;
      EXPECT_EQ(r.status, c.status) << c.what;
    }
  }
  // Every cut of a good error packet is either read whole or refused, never read past its end.
  const std::vector<u8> whole = Error(router, 11, 0, id, seq);
  // Tries the lengths 0 to 55 of the 56 bytes. Each cut is copied into a vector of just that size,
  // so a read beyond it would leave the buffer instead of finding the rest of the packet.
  for (size_t n = 0; n < whole.size(); ++n) {
    std::vector<u8> cut(whole.begin(), whole.begin() + long(n));
    EXPECT_EQ(ParseIcmpReply(cut.data(), u32(n), id, seq).kind, IcmpReplyKind::NotOurs) << n;
  }
}

TEST(MTRDump, HopLines) {
  MTRHop silent;  // never answered
  StaticString256_t line;
  MTR::FormatHop(3, silent, line);
  EXPECT_NE(std::string(line.c_str()).find(" 3:          0.0.0.0"), std::string::npos) << line.c_str();
  EXPECT_NE(std::string(line.c_str()).find(": 999ms 999ms 999ms  100%"), std::string::npos) << line.c_str();

  MTRHop h;
  h.address.host = 0x0A000102;
  h.hostname.Assign(StringView("gw.example"));
  // Out of order on purpose: least, middle and greatest must come out as 5, 7 and 9, not in the
  // order of arrival.
  const i64 rtts[] = {5, 9, 7};
  for (u32 i = 0; i < 3; ++i) {
    h.probes[i].sent = 1000;
    h.probes[i].received = 1000 + rtts[i];
  }
  // A lost probe has both times set, 1000 ms apart, yet must not change the figures.
  h.probes[3].sent = 2000;  // lost
  h.probes[3].received = 3000;
  h.probes[3].lost = 1;
  // Probe 4 was never sent, so counting stops there. If this one counted, the least time would be
  // 1 ms and the loss 60%.
  h.probes[5].sent = 2000;  // after a probe without a send time: not counted
  h.probes[5].received = 2001;
  MTR::FormatHop(1, h, line);
  EXPECT_NE(std::string(line.c_str()).find("10.0.1.2"), std::string::npos);
  // Three answers out of ten probes make a loss of 70%.
  EXPECT_NE(std::string(line.c_str()).find(":   5ms   7ms   9ms   70%"), std::string::npos) << line.c_str();
}

TEST(MTRAddresses, PrivateAndLocalGetNoLookup) {
  struct Case {
    u32 host;
    bool privateOrLocal;
  } cases[] = {{0x7F000001, true},  {0xA9FE0101, true},  {0x0A0A0A0A, true},  {0xC0A80001, true},
               {0xAC100001, true},  {0xAC1FFFFF, true},  {0xAC200001, false}, {0xAC0FFFFF, false},
               {0x08080808, false}, {0xC0A90001, false}, {0x0B000001, false}};
  for (const Case& c : cases) EXPECT_EQ(MTR::IsPrivateOrLocal(c.host), c.privateOrLocal) << std::hex << c.host;
}

// Only sleeps and looks again, since a trace advances without any call from the test. Returns
// false if it is still running after about `ms` milliseconds.
bool WaitIdle(MTR& mtr, int ms) {
  for (int waited = 0; waited < ms && mtr.IsRunning(); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !mtr.IsRunning();
}

// Has the parameters of getaddrinfo and fails for any name, so the test does not depend on a real
// name server. The result pointer is left untouched, as nothing was allocated.
int FailResolve(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }

TEST(MTRTrace, UnresolvedHostEndsAfterOneLine) {
  NetTest::EnsureConsoleRegistry();
  Net::NetAddress::SetResolver(&FailResolve, nullptr);
  MTR& mtr = MTR::Instance();
  // The tracer is one shared instance and may hold lines from before, so the new line is counted
  // from here.
  const u32 before = mtr.GetLines().Size();
  NetTest::LogCatcher log;
  mtr.Start(StringView("nowhere.invalid"));
  ASSERT_TRUE(WaitIdle(mtr, 5000));
  // Put back as soon as the trace has ended, because the resolver is shared by the whole process.
  Net::NetAddress::SetResolver(nullptr, nullptr);
  const Vector<StaticString256_t> lines = mtr.GetLines();
  ASSERT_EQ(lines.Size(), before + 1);
  EXPECT_NE(std::string(lines.Back().c_str()).find(": Resolving 'nowhere.invalid'... resolution failed!"),
            std::string::npos)
      << lines.Back().c_str();
  // A trace that found no address has no hops to dump.
  EXPECT_EQ(log.CountAny("MTR dump begin"), 0);
  mtr.Reset();
}

// Opening such a socket is itself the check, as it covers root and the single capability alike.
bool CanOpenRawIcmp() {
  const int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (s < 0) return false;
  close(s);
  return true;
}

TEST(MTRTrace, LoopbackIsOneHop) {
  if (!CanOpenRawIcmp()) GTEST_SKIP() << "no raw ICMP socket (needs root or CAP_NET_RAW)";
  NetTest::EnsureConsoleRegistry();
  NetTest::LogCatcher log;
  MTR& mtr = MTR::Instance();
  mtr.Start(StringView("127.0.0.1"));
  ASSERT_TRUE(WaitIdle(mtr, 15000));
  const Vector<MTRHop> hops = mtr.GetHops();
  // The target answers the first probe itself, so there is no router in front of it.
  ASSERT_EQ(hops.Size(), 1u);
  EXPECT_EQ(hops[0].address.host, 0x7F000001u);
  EXPECT_EQ(hops[0].hostname.Length(), 0u) << "loopback gets no reverse look-up";
  for (const MTRProbe& p : hops[0].probes) {
    EXPECT_EQ(p.lost, 0);
    // Equal times are fine: an answer over loopback can arrive within the same millisecond.
    EXPECT_GE(p.received, p.sent);
  }
  EXPECT_EQ(log.Count(LOG_INFO, ": Done"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "MTR dump begin"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "       127.0.0.1"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "    0%"), 1);
  mtr.Reset();
}

// Three namespaces' worth of network: this process's namespace, a router namespace and a target
// namespace, joined by two veth pairs; the target is two hops away.
class TwoHopNet : public ::testing::Test {
 protected:
  // Builds the network once for all tests of the class. Whatever is lacking is noted in `s_skip`,
  // and SetUp then skips each test with that reason.
  static void SetUpTestSuite() {
    if (!CanOpenRawIcmp()) {
      s_skip = "no raw ICMP socket (needs root or CAP_NET_RAW)";
      return;
    }
    if (!NetTest::Run("command -v traceroute >/dev/null && command -v ip >/dev/null")) {
      s_skip = "traceroute or ip (iproute2) is not installed";
      return;
    }
    const int tag = int(getpid() % 200) + 20;
    s_prefix = "10.251." + std::to_string(tag);
    const std::string p = std::to_string(getpid());
    s_router = "dvr" + p;
    s_target = "dvt" + p;
    s_hostEnd = "dvh" + p;
    const std::string a = "10.250." + std::to_string(tag);
    // The router's near side, where the first hop's answers come from.
    s_first = a + ".2";
    s_second = s_prefix + ".2";
    // "set -e" ends the script at the first failing command, so success means the whole network
    // stands. The router must forward, and the target needs a route back or its answers would be
    // lost. The ICMP rate limit is switched off on both, as it could hold back answers to probes
    // sent close together.
    const std::string script =
        "set -e\n"
        "ip netns add " +
        s_router +
        "\n"
        "ip netns add " +
        s_target +
        "\n"
        "ip link add " +
        s_hostEnd + " type veth peer name r0 netns " + s_router +
        "\n"
        "ip -n " +
        s_router + " link add r1 type veth peer name t0 netns " + s_target +
        "\n"
        "ip addr add " +
        a + ".1/24 dev " + s_hostEnd +
        "\n"
        "ip link set " +
        s_hostEnd +
        " up\n"
        "ip -n " +
        s_router + " addr add " + a +
        ".2/24 dev r0\n"
        "ip -n " +
        s_router + " addr add " + s_prefix +
        ".1/24 dev r1\n"
        "ip -n " +
        s_router +
        " link set r0 up\n"
        "ip -n " +
        s_router +
        " link set r1 up\n"
        "ip -n " +
        s_router +
        " link set lo up\n"
        "ip netns exec " +
        s_router +
        " sysctl -qw net.ipv4.ip_forward=1\n"
        "ip netns exec " +
        s_router +
        " sysctl -qw net.ipv4.icmp_ratelimit=0\n"
        "ip -n " +
        s_target + " addr add " + s_prefix +
        ".2/24 dev t0\n"
        "ip -n " +
        s_target +
        " link set t0 up\n"
        "ip -n " +
        s_target +
        " link set lo up\n"
        "ip -n " +
        s_target + " route add default via " + s_prefix +
        ".1\n"
        "ip netns exec " +
        s_target +
        " sysctl -qw net.ipv4.icmp_ratelimit=0\n"
        "ip route add " +
        s_prefix + ".0/24 via " + a +
        ".2\n"
        // Addresses the router forwards to the target, which drops them (it forwards nothing): the
        // second hop never answers and its probes wait their whole time-out.
        "ip -n " +
        s_router + " route add 10.252." + std::to_string(tag) + ".0/24 via " + s_prefix +
        ".2\n"
        "ip route add 10.252." +
        std::to_string(tag) + ".0/24 via " + a + ".2\n";
    // Nobody owns this address: the router passes it on and the target drops it.
    s_silent = "10.252." + std::to_string(tag) + ".9";
    if (!NetTest::Run("sh -c '" + script + "' >/dev/null 2>&1")) {
      // Removes what the script had made before it failed. It runs before the reason is stored and
      // needs the names set above.
      TearDownTestSuite();
      s_skip = "network namespaces with veth pairs cannot be made here";
      return;
    }
    // The first packets wait for neighbour discovery; one ping settles it.
    NetTest::Run("ping -c 1 -W 2 " + s_second + " >/dev/null 2>&1");
  }
  // An empty router name means there is nothing to remove. Clearing it at the end makes the second
  // call harmless, the one the framework makes after a failed set-up. The commands are joined by
  // ";", so one failing does not keep the others from running.
  static void TearDownTestSuite() {
    if (s_router.empty()) return;
    NetTest::Run("ip link del " + s_hostEnd + " >/dev/null 2>&1; ip netns del " + s_router +
                 " >/dev/null 2>&1; ip netns del " + s_target + " >/dev/null 2>&1");
    // The routes of this namespace went with the veth end they use; none is deleted by prefix, which
    // could be another test process's.
    s_router.clear();
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    NetTest::EnsureConsoleRegistry();
  }
  static std::string s_skip, s_prefix, s_router, s_target, s_hostEnd, s_first, s_second, s_silent;
};
std::string TwoHopNet::s_skip, TwoHopNet::s_prefix, TwoHopNet::s_router, TwoHopNet::s_target, TwoHopNet::s_hostEnd,
    TwoHopNet::s_first, TwoHopNet::s_second, TwoHopNet::s_silent;

// Writes the high byte first: 0x0AFB3602 becomes 10.251.54.2.
std::string Dotted(u32 h) {
  return std::to_string(h >> 24) + "." + std::to_string((h >> 16) & 255) + "." + std::to_string((h >> 8) & 255) + "." +
         std::to_string(h & 255);
}

TEST_F(TwoHopNet, TraceMatchesTracerouteIcmp) {
  // traceroute -I -n prints one line per hop: " 1  10.250.x.2  0.05 ms ..."
  const std::string out = NetTest::CommandOutput("traceroute -I -n -q 1 -w 2 " + s_second);
  std::vector<std::string> expected;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string number, address;
    // Only lines that begin with a number are hops, which drops the heading. With -n no names are
    // printed, so the second word is the address.
    if (words >> number >> address && std::isdigit(static_cast<unsigned char>(number[0]))) expected.push_back(address);
  }
  ASSERT_EQ(expected.size(), 2u) << out;
  EXPECT_EQ(expected[0], s_first);
  EXPECT_EQ(expected[1], s_second);

  NetTest::LogCatcher log;
  MTR& mtr = MTR::Instance();
  mtr.Start(StringView(s_second.c_str()));
  ASSERT_TRUE(WaitIdle(mtr, 30000));
  const Vector<MTRHop> hops = mtr.GetHops();
  ASSERT_EQ(hops.Size(), expected.size());
  for (u32 i = 0; i < hops.Size(); ++i) {
    EXPECT_EQ(Dotted(hops[i].address.host), expected[i]) << "hop " << i + 1;
    EXPECT_EQ(hops[i].hostname.Length(), 0u) << "private addresses get no reverse look-up";
    u32 answered = 0;
    // Counts the probes that came back. Two of the ten may be lost without failing the test.
    for (const MTRProbe& p : hops[i].probes) answered += p.lost ? 0 : 1;
    EXPECT_GE(answered, 8u) << "hop " << i + 1;
  }
  // The first hop is known from an error sent by the router; the second is the target's own echo
  // reply, so its flag stays 0.
  EXPECT_EQ(hops[0].probes[0].ttlExpired, 1) << "the router says the time-to-live ran out";
  EXPECT_EQ(hops[1].probes[0].ttlExpired, 0);
  EXPECT_EQ(log.Count(LOG_INFO, ": Done"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, " 2: " + std::string(16 - s_second.size(), ' ') + s_second), 1);
  mtr.Reset();
}

// A new trace stops the running one at its next probe: the old one writes neither "Done" nor a dump.
TEST_F(TwoHopNet, NewTraceStopsTheRunningOne) {
  NetTest::LogCatcher log;
  MTR& mtr = MTR::Instance();
  mtr.Start(StringView(s_silent.c_str()));  // hop 1 answers, hop 2 never does
  // Waits up to 10 s for the second hop to be listed, so that the trace is surely among the
  // unanswered probes when it is replaced.
  for (int waited = 0; waited < 10000; waited += 10) {
    const Vector<MTRHop> hops = mtr.GetHops();
    if (hops.Size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The probes to the silent hop wait out their time, which keeps the first trace running at this
  // point.
  ASSERT_TRUE(mtr.IsRunning());
  ASSERT_EQ(mtr.GetHops().Size(), 2u);
  mtr.Start(StringView(s_second.c_str()));
  ASSERT_TRUE(WaitIdle(mtr, 30000));
  // Both traces log into the same catcher, so a single "Done" and a single dump can only be the
  // second trace's.
  EXPECT_EQ(log.Count(LOG_INFO, ": Done"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "MTR dump begin"), 1);
  // Shows that the first trace did get under way and was not merely replaced before it began.
  EXPECT_EQ(log.CountAny("Resolving '" + s_silent + "'... resolved to"), 1);
  // The hops left are those of the new trace, with nothing added by the old one.
  EXPECT_EQ(mtr.GetHops().Size(), 2u);
  EXPECT_EQ(Dotted(mtr.GetHops()[1].address.host), s_second);
  mtr.Reset();
}

}  // namespace
}  // namespace Net_MTR_test
