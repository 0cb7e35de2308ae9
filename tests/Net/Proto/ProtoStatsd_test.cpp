// The statsd lines of links: connections, disconnections in and out with their reasons, peer
// errors by code, and the "Proto" gauges with the largest value of their period. Caught by a UDP
// socket as a collector would.
#include <gtest/gtest.h>

#include <string>

#include "../HttpTestSupport.h"
#include "Net/StatsdClient.h"
#include "ProtoTestSupport.h"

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
  }
  void TearDown() override {
    StatsdClient::Shutdown();
    nettest::SetVar("statsd_enabled", "0");
    TwoServers::TearDown();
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
  a->Update();  // the period starts
  ProtoLink& extra = a->CreateLink(PeerID("gamma"), true);
  a->Update();  // two links at the largest
  extra.state = PPS_DEAD;
  a->MarkLinkDirty(extra);
  a->Update();  // gamma is finished off: one link now
  g_nowMs += ProtoServer::kGaugePeriodMs;
  a->Update();
  EXPECT_EQ(collector.Next(), Line("links", nullptr, "2|g"));
  EXPECT_EQ(collector.Next(), Line("dirty-links", nullptr, "1|g"));
  EXPECT_EQ(collector.Next(), Line("req-in-flight", nullptr, "0|g"));
  g_nowMs += ProtoServer::kGaugePeriodMs;
  a->Update();
  EXPECT_EQ(collector.Next(), Line("links", nullptr, "1|g")) << "a new period starts from the present";
}
