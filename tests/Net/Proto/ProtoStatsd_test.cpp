// The statsd lines of links: connections, disconnections in and out with their reasons, peer
// errors by code, and the "Proto" gauges with the largest value of their period. Caught by a UDP
// socket as a collector would.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../HttpTestSupport.h"
#include "Core/Stats/StatsTable.h"
#include "Net/StatsdClient.h"
#include "ProtoTestSupport.h"

namespace Net_Proto_ProtoStatsd_test {
using namespace prototest;

namespace {

const char kTags[] = ",project=qz,circuit=local,app=undef,region=UNK,env=local";

class ProtoStatsd : public TwoServers {
 protected:
  nettest::UdpCollector collector;
  void SetUp() override {
    TwoServers::SetUp();
    for (const char* reset : {"metrics_circuit", "metrics_host_enabled", "metrics_host", "metrics_app",
                              "metrics_region", "metrics_env", "statsd_addCRC"})
      CVar::Find(StringView(reset))->ResetToDefault();
    nettest::SetVar("statsd_addr", collector.Address().c_str());
    nettest::SetVar("statsd_enabled", "1");
    StatsdClient::Start(2);
    ProtoServer::Stats().Clear();  // what earlier tests left in the process's table
  }
  void TearDown() override {
    proto_statsdMsgCounterSampling.ResetToDefault();
    StatsdClient::Shutdown();
    nettest::SetVar("statsd_enabled", "0");
    TwoServers::TearDown();
  }
  // Every line of one publication of the table.
  std::set<std::string> Publication() {
    std::set<std::string> lines;
    for (std::string l = collector.Next(); !l.empty(); l = collector.Next(300)) lines.insert(l);
    return lines;
  }
  std::string Line(const char* metric, const char* tags, const char* value) {
    return std::string("proto.") + metric + kTags + (tags ? std::string(",") + tags : "") + ":" + value;
  }
};

}  // namespace

TEST_F(ProtoStatsd, LinkEventsAreCounted) {
  a->OnPeerConnected(*ab, false);
  EXPECT_EQ(collector.Next(), Line("connection", nullptr, "1|c"));
  Ready();
  a->Disconnect(a->CreateLink(PeerID("gamma"), true), ErrorCode::SERVER_SHUTDOWN);
  EXPECT_EQ(collector.Next(), Line("disconnection", "direction=out,reason=SERVER_SHUTDOWN", "1|c"));
  b->OnPeerLogicalError(*ba, PEC_BAD_SIGNATURE);
  EXPECT_EQ(collector.Next(), Line("disconnection", "direction=out,reason=NETWORK", "1|c"));
  EXPECT_EQ(collector.Next(), Line("peer-error", "code=PEC_BAD_SIGNATURE", "1|c"));
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(collector.Next(), Line("disconnection", "direction=in,reason=NETWORK", "1|c"))
      << "alpha's link saw the stream end";
}

TEST_F(ProtoStatsd, GaugesCarryThePeriodsLargestValue) {
  Ready();
  ASSERT_EQ(a->SendTo(Service("beta"), MakeEcho(1, std::string(300, 'z'))), PEC_OK);
  Frame();
  Frame();
  ASSERT_EQ(hb.seen.size(), 1u);
  EXPECT_EQ(ab->bytesOut, ba->bytesIn) << "what alpha queued is what beta read";
  a->Update();  // the period starts
  ProtoLink& extra = a->CreateLink(PeerID("gamma"), true);
  a->Update();  // two links at the largest
  extra.state = PPS_DEAD;
  a->MarkLinkDirty(extra);
  a->Update();  // gamma is finished off: one link now
  g_nowMs += ProtoServer::kGaugePeriodMs;
  a->Update();
  std::set<std::string> lines = Publication();
  for (const std::string& expected : {Line("links", nullptr, "2|g"), Line("dirty-links", nullptr, "1|g"),
                                      Line("req-in-flight", nullptr, "0|g"), Line("queue-len", "type=dispatch", "1|g")})
    EXPECT_EQ(lines.count(expected), 1u) << expected << " (beta's queue held the echo: the table is the process's)";
  // The traffic of the handshake-free links: counters of what both servers of the process queued and read.
  const u64 out = ab->bytesOut + ba->bytesOut;
  EXPECT_GT(out, 0u);
  EXPECT_EQ(lines.count(Line("bytes-out", nullptr, (std::to_string(out) + "|c").c_str())), 1u);
  g_nowMs += ProtoServer::kGaugePeriodMs;
  a->Update();
  lines = Publication();
  EXPECT_EQ(lines.count(Line("links", nullptr, "1|g")), 1u) << "a new period starts from the present";
  const std::string since = std::to_string(ab->bytesOut + ba->bytesOut - out) + "|c";
  EXPECT_EQ(lines.count(Line("bytes-out", nullptr, since.c_str())), 1u) << "counters hold only their period";
}

// Every message a link queues or takes counts once by its type, system messages as "system_msg"; a
// rate of 0 or less counts nothing.
TEST_F(ProtoStatsd, MessagesAreCountedBothWaysByType) {
  Ready(PMF_BINARY, false);
  struct Case {
    const char* rate;
    bool counted;
  } cases[] = {{"1", true}, {"0", false}, {"-1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    nettest::SetVar("proto_statsdMsgCounterSampling", c.rate);
    ASSERT_EQ(a->SendTo(Service("beta"), MakeEcho(1)), PEC_OK);
    a->SendSystemMessage(*ab, SYS_PING, nullptr, 0);
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_EQ(ab->state, PPS_READY);
    std::multiset<std::string> seen;
    for (std::string l = collector.Next(300); !l.empty(); l = collector.Next(300))
      if (l.find(".msg-") != std::string::npos) seen.insert(l);
    std::multiset<std::string> expected;
    if (c.counted)
      expected = {Line("msg-out", "type=TestP_Echo", "1|c"), Line("msg-in", "type=TestP_Echo", "1|c"),
                  Line("msg-out", "type=system_msg", "1|c"), Line("msg-in", "type=system_msg", "1|c"),
                  Line("msg-out", "type=system_msg", "1|c"), Line("msg-in", "type=system_msg", "1|c")};
    EXPECT_EQ(seen, expected) << "the echo, the ping and its pong";
  }
}
}  // namespace Net_Proto_ProtoStatsd_test
