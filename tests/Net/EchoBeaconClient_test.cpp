// Echo beacons against a socat UDP echo on loopback (which puts two fields before the request text,
// as the game hosts' echo service does), and the request and reply texts with a test clock.
#include "Net/EchoBeaconClient.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <set>

#include "Core/Console/CVar.h"
#include "Net/AsyncService.h"
#include "Net/NetTestSupport.h"

namespace Net_EchoBeaconClient_test {
namespace {

using Vesnor::async::AsyncService;

i64 g_now = 0;
i64 TestClock() { return g_now; }

std::string Hex(const unsigned char* d, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(k[d[i] >> 4]);
    s.push_back(k[d[i] & 15]);
  }
  return s;
}

EchoBeaconHost Host(const char* name, u16 port, u32 size) {
  EchoBeaconHost h;
  h.name.Assign(StringView(name));
  h.address = NetTest::Loopback(port);
  h.size = size;
  return h;
}

class EchoBeaconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
    EchoBeaconClient::SetClock(nullptr);
  }
  void TearDown() override {
    m_client.Close();
    EchoBeaconClient::SetClock(nullptr);
    AsyncService::Shutdown();
  }
  EchoBeaconClient m_client;
};

// The datagram is exactly the target's size (clamped to 128..2048) and ends in the SHA-256 of what
// precedes its colon, as an independent digest computes it.
TEST(EchoBeaconRequest, SizeAndDigest) {
  struct Case {
    u32 size, expected;
  } cases[] = {{1350, 1350}, {1215, 1215}, {891, 891}, {50, 128}, {128, 128}, {5000, 2048}};
  for (const Case& c : cases) {
    char buf[EchoBeaconClient::kMaxSize];
    const u32 n = EchoBeaconClient::BuildRequest(4000000000u, 1734567890123ull, c.size, buf);
    const std::string text(buf, n);
    EXPECT_EQ(n, c.expected) << c.size;
    const size_t colon = text.rfind(':');
    ASSERT_EQ(colon, n - 65);
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(buf), colon, d);
    EXPECT_EQ(text.substr(colon + 1), Hex(d, sizeof d));
    EXPECT_EQ(text.rfind("4000000000,1734567890123", 0), 0u);
    EXPECT_EQ(text.find_first_not_of('A', 25), colon) << "padding of 'A' up to the colon";
  }
}

// Requests go round-robin, one per 62 ms of elapsed time and at most 16 per update; each request
// names its sequence and target.
TEST_F(EchoBeaconTest, RoundRobinAndSendPacing) {
  u16 sink = 0;
  const int fd = NetTest::BindLoopback(SOCK_DGRAM, sink);
  ASSERT_GE(fd, 0);
  g_now = 1'000'000 * 62 + 5;
  EchoBeaconClient::SetClock(&TestClock);
  m_client.Start();
  const EchoBeaconHost hosts[3] = {Host("a", sink, 200), Host("b", sink, 200), Host("c", sink, 200)};
  m_client.SetTargets(hosts, 3);
  const u32 first = m_client.NextSequence();
  m_client.Update();  // the first update sends one
  ASSERT_EQ(m_client.Pending().Size(), 1u);
  g_now += 200;
  m_client.Update();  // (now - last) / 62 with last rounded down to a multiple of 62
  EXPECT_EQ(m_client.Pending().Size(), 1u + (200 + 5) / 62);
  g_now += 5000;
  m_client.Update();  // a long pause: 16 at most; everything older than 1 s expires as lost
  EXPECT_EQ(m_client.NextSequence() - first, 1u + 3u + 16u);
  for (const EchoBeaconRequest& r : m_client.Pending()) EXPECT_EQ(r.target, r.sequence % 3);
  u32 losses = 0;
  for (const EchoBeaconTarget& t : m_client.Targets()) losses += t.losses;
  EXPECT_EQ(losses, 4u);
  close(fd);
}

// Replies: the third ':' piece holds "seq,sentTime"; anything shorter is logged and dropped.
TEST_F(EchoBeaconTest, ReplyParsing) {
  u16 sink = 0;
  const int fd = NetTest::BindLoopback(SOCK_DGRAM, sink);
  g_now = 5000;
  EchoBeaconClient::SetClock(&TestClock);
  m_client.Start();
  const EchoBeaconHost host = Host("h", sink, 128);
  m_client.SetTargets(&host, 1);
  // Sequence numbers start where the shared generator put them.
  const u32 seq = m_client.NextSequence();
  m_client.SendNext();
  NetTest::LogCatcher log;
  const std::string tag = std::to_string(seq);
  struct Case {
    std::string reply;
    const char* warning;
    u32 replies;
  } cases[] = {
      {tag + ",5000", "Corrupted response: ", 0},
      {"x:y:" + tag, "Corrupted response payload: ", 0},
      {"x:y:" + std::to_string(seq + 1) + ",5000", nullptr, 0},  // not pending: dropped silently
      {"x:y:" + tag + ",4999,AAAA:digest", "sentTime != req->sentTime", 1},
      {"x:y:" + tag + ",5000", nullptr, 1},  // already answered
  };
  g_now = 5040;
  for (const Case& c : cases) {
    log.Clear();
    m_client.OnResponse(g_now, c.reply.data(), u32(c.reply.size()));
    EXPECT_EQ(m_client.Targets()[0].replies, c.replies) << c.reply;
    if (c.warning)
      EXPECT_EQ(log.Count(LOG_WARNING, c.warning), 1) << c.reply;
    else
      EXPECT_EQ(log.Count(LOG_WARNING, ""), 0) << c.reply;
  }
  EXPECT_EQ(m_client.Targets()[0].roundTrips[0], 40);
  EXPECT_TRUE(m_client.Pending().Empty());
  close(fd);
}

TEST(EchoBeaconTargetStats, AverageAndLoss) {
  EchoBeaconTarget t;
  EXPECT_EQ(t.AverageRtt(), 999u);
  EXPECT_EQ(t.LossPercent(), 0.0f);
  t.losses = 2;
  EXPECT_EQ(t.LossPercent(), 100.0f);
  // Twelve replies: the ring keeps the last eight positions written (entries 8..11 overwrote 0..3).
  for (u32 i = 0; i < 12; ++i) t.roundTrips[t.replies++ % 8] = i32(10 * (i + 1));
  EXPECT_EQ(t.AverageRtt(), u32((90 + 100 + 110 + 120 + 50 + 60 + 70 + 80) / 8));
  EXPECT_FLOAT_EQ(t.LossPercent(), 2.0f * 100.0f / 14.0f);
}

// Against socat: every request comes back, every target gets replies, nothing is lost, and the dump
// shows the table.
TEST_F(EchoBeaconTest, MeasuresAgainstSocatEcho) {
  const u16 port = NetTest::FreePort(SOCK_DGRAM);
  NetTest::Child echo("socat UDP4-RECVFROM:" + std::to_string(port) +
                      ",bind=127.0.0.1,fork SYSTEM:\"sed 's/^/echo:v1:/'\"");
  ASSERT_TRUE(echo.WaitForUdpPort(port));
  m_client.Start();
  const EchoBeaconHost hosts[2] = {Host("big", port, 1350), Host("small", port, 50)};
  m_client.SetTargets(hosts, 2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  while (std::chrono::steady_clock::now() < until) {
    m_client.Update();
    AsyncService::Poll(5);
  }
  // The last requests' replies still arrive.
  for (int i = 0; i < 100 && !m_client.Pending().Empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_client.Update();
  }
  for (const EchoBeaconTarget& t : m_client.Targets()) {
    EXPECT_GE(t.replies, 3u) << t.name.c_str();
    EXPECT_EQ(t.losses, 0u) << t.name.c_str();
    EXPECT_LT(t.AverageRtt(), 999u);
  }
  NetTest::LogCatcher log;
  m_client.Dump();
  EXPECT_EQ(log.Count(LOG_INFO, "EchoBeaconClient dump begin"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "127.0.0.1"), 2);
  EXPECT_EQ(log.Count(LOG_INFO, "  0%"), 2);
}

// Names are resolved at the echo port, after the alias suffix is rewritten; a client closed before the
// answer arrives ignores it.
TEST_F(EchoBeaconTest, ResolvesNamesAndIgnoresLateAnswers) {
  CVar::Find(StringView("MTR.EchoBeaconAliasSuffix"))->SetString(StringView(".gsx"));
  CVar::Find(StringView("MTR.EchoBeaconPublicDomain"))->SetString(StringView(""));
  m_client.Start();
  EchoBeaconHost hosts[2];
  hosts[0].name.Assign(StringView("localhost.gsx"));
  hosts[0].size = 1350;
  hosts[1].name.Assign(StringView("no-such-host.invalid"));
  hosts[1].size = 1350;
  m_client.SetTargets(hosts, 2);
  ASSERT_TRUE(NetTest::PollUntil([&] { return AsyncService::Get()->PendingResolveCount() == 0; }));
  EXPECT_EQ(m_client.Targets()[0].address.host, 0x7F000001u);
  EXPECT_EQ(m_client.Targets()[0].address.port, EchoBeaconClient::kEchoPort);
  EXPECT_STREQ(m_client.Targets()[0].name.c_str(), "localhost.gsx");
  EXPECT_EQ(m_client.Targets()[1].address.host, 0u);

  m_client.SetTargets(hosts, 1);
  m_client.Close();
  ASSERT_TRUE(NetTest::PollUntil([&] { return AsyncService::Get()->PendingResolveCount() == 0; }));
  EXPECT_FALSE(m_client.IsStarted());
  CVar::Find(StringView("MTR.EchoBeaconAliasSuffix"))->SetString(StringView(""));
}

TEST(EchoBeaconTargets, ForATrace) {
  NetTest::EnsureConsoleRegistry();
  CVar::Find(StringView("MTR.EchoBeaconsList"))->SetString(StringView("eu1.example;;\"us 1.example\";asia.example"));
  Vector<EchoBeaconHost> out;
  EchoBeaconClient::TargetsForTrace(StringView("wheel-7.example"), out);
  ASSERT_EQ(out.Size(), 6u);
  EXPECT_EQ(out[0].size, 1350u);
  EXPECT_EQ(out[1].size, 1215u);
  EXPECT_EQ(out[2].size, 891u);
  EXPECT_STREQ(out[2].name.c_str(), "wheel-7.example");
  EXPECT_STREQ(out[4].name.c_str(), "us 1.example");
  EXPECT_EQ(out[5].size, 1350u);
  EchoBeaconClient::TargetsForTrace(StringView("game.example"), out);
  EXPECT_EQ(out.Size(), 3u);
  CVar::Find(StringView("MTR.EchoBeaconsList"))->SetString(StringView(""));
}

}  // namespace
}  // namespace Net_EchoBeaconClient_test
