// Statsd lines as a collector sees them: datagrams caught by a UDP socket of the test.
#include "Net/StatsdClient.h"

#include "Core/Metrics/MetricsDispatcher.h"
#include "HttpTestSupport.h"

namespace Net_StatsdClient_test {
using namespace nettest;

namespace {

// A bit-at-a-time CRC-32, independent of the client's table.
u32 SlowCrc32(const std::string& s) {
  // The register starts with all bits set and is inverted on return, so an empty string gives 0.
  u32 c = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    c ^= ch;
    // The term 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the
    // polynomial is mixed in just when a 1 is shifted out. From c = 1 a step gives 0xEDB88320,
    // from c = 2 it gives 1.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// What the client adds with the settings at their defaults. It opens with a comma because it
// follows the metric name directly, and there is no host tag in it.
const char kDefaultTags[] = ",project=qz,circuit=local,app=undef,region=UNK,env=local";

class StatsdTest : public ::testing::Test {
 protected:
  // The settings are put in place before Start. The collector is a member, so its socket exists by
  // the time its address is read here.
  void SetUp() override {
    EnsureConsole();
    // Console settings outlive a test: the CRC test leaves statsd_addCRC at 1, for example, and
    // without this reset later lines would carry a checksum.
    for (const char* reset : {"metrics_circuit", "metrics_host_enabled", "metrics_host", "metrics_app",
                              "metrics_region", "metrics_env", "statsd_addCRC"})
      CVar::Find(StringView(reset))->ResetToDefault();
    SetVar("statsd_addr", m_collector.Address().c_str());
    SetVar("statsd_enabled", "1");
    // The role mask is 2. Calls in these tests pass 2 or 6, and 6 (binary 110) shares that bit, so
    // both are sent.
    StatsdClient::Start(2);
  }
  void TearDown() override {
    StatsdClient::Shutdown();
    SetVar("statsd_enabled", "0");
  }
  UdpCollector m_collector;
};

TEST_F(StatsdTest, LinesCarryCategoryMetricTagsAndValue) {
  // Categories 23 and 24 and metrics 96 and 97 sit on either side of the table ends: the last
  // entries give their names, one step further gives empty names and leaves just the "." between
  // them. A null and an empty tag text both add nothing, not even a comma.
  struct Case {
    void (*send)();
    std::string line;
  } cases[] = {
      {[] { StatsdClient::Counter(2, kStatsdCategoryAnalytics, kStatsdMetricCount, 1, 1.0f, "type=userLogIn"); },
       std::string("analytics.count") + kDefaultTags + ",type=userLogIn:1|c"},
      {[] { StatsdClient::Counter(6, kStatsdCategoryProto, kStatsdMetricPeerError, 3, 1.0f, nullptr); },
       std::string("proto.peer-error") + kDefaultTags + ":3|c"},
      {[] { StatsdClient::Timing(2, kStatsdCategoryHttpServer, kStatsdMetricServeTime, 15, "route=a"); },
       std::string("http-server.serve-time") + kDefaultTags + ",route=a:15|ms"},
      {[] { StatsdClient::Timing(2, 23, 96, 0, ""); },
       std::string("cl-badlogs.time-till-hangar") + kDefaultTags + ":0|ms"},
      {[] { StatsdClient::Counter(2, 24, 97, 9, 1.0f, nullptr); }, std::string(".") + kDefaultTags + ":9|c"},
  };
  // Each line is read before the next is sent, so a missing or wrong line shows up at its own
  // case.
  for (const Case& c : cases) {
    c.send();
    EXPECT_EQ(m_collector.Next(), c.line);
  }
}

// A named counter's "{}" takes the tag text; the settings' tags follow the whole name.
TEST_F(StatsdTest, NamedCountersFillTheirPlaceholder) {
  // An empty and a null tag both leave nothing after "reason=", and a name without a placeholder
  // drops the tag text altogether.
  struct Case {
    const char* name;
    const char* tag;
    u32 value;
    std::string line;
  } cases[] = {
      {"net.disconnects_total,reason={}", "KICK_AFK", 1,
       std::string("net.disconnects_total,reason=KICK_AFK") + kDefaultTags + ":1|c"},
      {"net.disconnects_total,reason={}", "", 1, std::string("net.disconnects_total,reason=") + kDefaultTags + ":1|c"},
      {"net.disconnects_total,reason={}", nullptr, 2,
       std::string("net.disconnects_total,reason=") + kDefaultTags + ":2|c"},
      {"plain.count", "ignored", 3, std::string("plain.count") + kDefaultTags + ":3|c"},
  };
  for (const Case& c : cases) {
    StatsdClient::NamedCounter(2, c.name, c.tag, c.value);
    EXPECT_EQ(m_collector.Next(), c.line) << c.name;
  }
}

TEST_F(StatsdTest, SampledCounterCarriesItsRate) {
  std::string line;
  int dropped = 0;
  // Sampling may drop a call, so the loop repeats until one line arrives, with 200 tries as the
  // limit. The collector is not asked after a dropped call, which would just wait for nothing.
  for (int i = 0; i < 200 && line.empty(); ++i) {
    if (StatsdClient::Counter(2, 0, 0, 1, 0.25f, nullptr) == StatsdClient::kSampledOut)
      ++dropped;
    else
      line = m_collector.Next();
  }
  // The value stays 1 and is not scaled by the client; the rate travels with it, and a statsd
  // server counts such a line as 1 / 0.25 = 4.
  EXPECT_EQ(line, std::string("unknown.value") + kDefaultTags + ":1|c|@0.25");
}

TEST_F(StatsdTest, TagSuffixFollowsTheMetricsSettings) {
  // The environment tag depends on the circuit: "eu-live-2" gives env=production although
  // metrics_env is not set. An empty app or env setting removes its tag instead of leaving "app="
  // behind.
  struct Case {
    std::vector<std::pair<const char*, const char*>> set;
    std::string tags;
  } cases[] = {
      {{{"metrics_circuit", "eu-live-2"}}, ",project=qz,circuit=eu-live-2,app=undef,region=UNK,env=production"},
      {{{"metrics_env", ""}}, ",project=qz,circuit=local,app=undef,region=UNK"},
      {{{"metrics_app", ""}}, ",project=qz,circuit=local,region=UNK,env=local"},
      {{{"metrics_env", "qa"}, {"metrics_region", "EU"}}, ",project=qz,circuit=local,app=undef,region=EU,env=qa"},
      {{{"metrics_host", "node7"}}, kDefaultTags},  // host only when enabled
      {{{"metrics_host", "node7"}, {"metrics_host_enabled", "1"}},
       ",project=qz,circuit=local,host=node7,app=undef,region=UNK,env=local"},
  };
  for (const Case& c : cases) {
    // The client is already running here, so a changed setting has to reach the suffix without a
    // restart.
    for (auto& kv : c.set) SetVar(kv.first, kv.second);
    char suffix[StatsdClient::kSuffixMax];
    const u32 n = StatsdClient::CopyTagSuffix(suffix);
    // The text is built from the returned length, so the check does not rely on a terminator in
    // the buffer.
    EXPECT_EQ(std::string(suffix, n), c.tags);
    StatsdClient::Counter(2, 3, 1, 5, 1.0f, nullptr);
    EXPECT_EQ(m_collector.Next(), "db.count" + c.tags + ":5|c");
    // Puts the defaults back, since the next case lists just the settings that differ from them.
    for (auto& kv : c.set) CVar::Find(StringView(kv.first))->SetString(CVar::Find(StringView(kv.first))->DefaultText());
  }
}

TEST_F(StatsdTest, CrcIsAppendedToTheLine) {
  SetVar("statsd_addCRC", "1");
  StatsdClient::Counter(2, kStatsdCategoryAnalytics, kStatsdMetricCount, 1, 1.0f, "type=x");
  // The checksum covers the whole line up to, but not including, its own "|#" part.
  const std::string line = std::string("analytics.count") + kDefaultTags + ",type=x:1|c";
  char crc[16];
  // Lower-case hex without leading zeros: at most 2 + 8 characters and the terminator, which fit
  // the 16 bytes.
  snprintf(crc, sizeof crc, "|#%x", SlowCrc32(line));
  EXPECT_EQ(m_collector.Next(), line + crc);
}

TEST_F(StatsdTest, RoleMaskAndSwitchDecideWhatIsSent) {
  // The fixture started the client with mask 2, so it is stopped and started again in the other
  // role.
  StatsdClient::Shutdown();
  StatsdClient::Start(1);  // the game client sends only mask bit 1
  StatsdClient::Counter(2, 0, 1, 1, 1.0f, "server=only");
  StatsdClient::Counter(1, 0, 1, 2, 1.0f, "client=yes");
  // The call with mask 2 came first, so its line would be read here had it been sent. The values 3
  // and 4 below show the same for the switch.
  EXPECT_EQ(m_collector.Next(), std::string("unknown.count") + kDefaultTags + ",client=yes:2|c");
  SetVar("statsd_enabled", "0");
  StatsdClient::Counter(1, 0, 1, 3, 1.0f, nullptr);
  SetVar("statsd_enabled", "1");
  StatsdClient::Counter(1, 0, 1, 4, 1.0f, nullptr);
  EXPECT_EQ(m_collector.Next(), std::string("unknown.count") + kDefaultTags + ":4|c");
}

TEST_F(StatsdTest, AddressThatDoesNotParseIsRefusedAndClosesTheSocket) {
  CVar* addr = CVar::Find("statsd_addr");
  LogCapture log;
  EXPECT_FALSE(addr->SetString("no-such-host.invalid:9"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "StatsdClient: Failed to parse statsd_addr of 'no-such-host.invalid:9'"));
  EXPECT_EQ(Str(StringView(addr->GetString())), m_collector.Address());  // the old value stays
  // The setting still shows the old address, yet nothing arrives: a refused value stops sending
  // until an address is accepted again.
  StatsdClient::Counter(2, 0, 1, 1, 1.0f, nullptr);
  EXPECT_EQ(m_collector.Next(200), "");
  // A host without a port parses (the statsd port is taken).
  EXPECT_TRUE(addr->SetString("127.0.0.1"));
  // The address accepted just before has no collector port in it, so the collector's own is set
  // again before the next line is expected.
  SetVar("statsd_addr", m_collector.Address().c_str());
  StatsdClient::Counter(2, 0, 1, 6, 1.0f, nullptr);
  EXPECT_EQ(m_collector.Next(), std::string("unknown.count") + kDefaultTags + ":6|c");
}

TEST_F(StatsdTest, MetricReportsBecomeLinesOfTheRegisteredMetric) {
  const i32 id = 4321;
  // The category and tag given here apply to the metric's values; a value's own tag comes first,
  // as in ",op=save,shard=3".
  StatsdClient::RegisterMetric(id, kStatsdCategoryDb, "shard=3");
  MetricValueDesc values[4];
  values[0].valueType = 0;
  values[0].kind = kMetricCounter;
  values[0].nameIndex = kStatsdMetricCount;
  values[0].tag = "op=save";
  values[1].valueType = 2;
  values[1].kind = kMetricGauge;
  values[1].nameIndex = kStatsdMetricValue;
  values[2].valueType = 3;  // 16 bytes, no integer of its own: skipped
  values[2].kind = kMetricGauge;
  values[3].valueType = 1;
  values[3].kind = kMetricTiming;
  values[3].nameIndex = 19;  // query-time
  // The values lie back to back at offsets 0, 4, 8 and 24. The skipped one must still move the
  // reader on by its 16 bytes, or the timing would be read at 8 instead of 24.
  u8 packed[4 + 4 + 16 + 4] = {};
  const u32 counter = 2, gauge = 17;
  // The fraction is cut off, not rounded: 12.7 is sent as 12.
  const f32 timing = 12.7f;
  memcpy(packed, &counter, 4);
  memcpy(packed + 4, &gauge, 4);
  memcpy(packed + 24, &timing, 4);
  MetricReport report;
  report.metricId = id;
  report.values = values;
  report.valueCount = 4;
  MetricsDispatcher::Get().Publish(report, packed);
  EXPECT_EQ(m_collector.Next(), std::string("db.count") + kDefaultTags + ",op=save,shard=3:2|c");
  EXPECT_EQ(m_collector.Next(), std::string("db.value") + kDefaultTags + ",shard=3:17|g");
  EXPECT_EQ(m_collector.Next(), std::string("db.query-time") + kDefaultTags + ",shard=3:12|ms");
  EXPECT_EQ(StatsdClient::RegisteredMetricCount(), 1u);
  // An unregistered channel sends nothing.
  report.metricId = id + 1;
  MetricsDispatcher::Get().Publish(report, packed);
  EXPECT_EQ(m_collector.Next(200), "");
}

TEST(StatsdNames, TablesEndWhereTheyEnd) {
  EXPECT_STREQ(StatsdClient::CategoryName(0), "unknown");
  EXPECT_STREQ(StatsdClient::CategoryName(7), "analytics");
  EXPECT_STREQ(StatsdClient::CategoryName(23), "cl-badlogs");
  // An index past the end or below 0 gives an empty string, not null; EXPECT_STREQ tells the two
  // apart.
  EXPECT_STREQ(StatsdClient::CategoryName(24), "");
  EXPECT_STREQ(StatsdClient::CategoryName(-1), "");
  EXPECT_STREQ(StatsdClient::MetricName(10), "serve-time");
  EXPECT_STREQ(StatsdClient::MetricName(77), "frame-time");
  EXPECT_STREQ(StatsdClient::MetricName(96), "time-till-hangar");
  EXPECT_STREQ(StatsdClient::MetricName(97), "");
}

}  // namespace
}  // namespace Net_StatsdClient_test
