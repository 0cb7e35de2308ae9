// The Redis endpoint against a real redis-server: values crossing with redis-cli, the queue and the
// pool, the command texts as MONITOR shows them, AUTH (password and ACL user), SELECT, TLS, and
// set-up failures that must end the channel before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <unistd.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"
#include "Net/LoopbackPorts.h"
#include "Net/MetricsRegistry.h"
#include "Net/NetTestSupport.h"
#include "Net/TlsConnection.h"
#include "Persistence/VesnoRedis/TRedisEndpoint.h"
#include "Support/TestServers.h"

namespace Persistence_VesnoRedis_RedisEndpoint_test {
namespace {

using TestServers::RedisOptions;
using TestServers::RedisServer;
using Vesnor::async::AsyncService;

DictValue S(const char* text) { return DictValue::FromString(StringView(text)); }

DictArray Args(std::initializer_list<DictValue> values) {
  DictArray a;
  for (const DictValue& v : values) a.Append(DictValue(v));
  return a;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Waits for the future; its result stays in the future.
bool Wait(DictValueFuture& f) {
  return NetTest::PollUntil([&] { return f.IsReady(); });
}

std::string Text(DictValueFuture& f) {
  const DictValue& v = f.GetResult().value;
  return v.IsString() ? std::string(v.AsStringView().ptr, v.AsStringView().len) : std::string();
}

class RedisEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServers::HaveRedis()) GTEST_SKIP() << "redis-server is not installed";
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
  }
  void TearDown() override {
    m_endpoint.reset();
    if (AsyncService::Get()) {
      NetTest::PollUntil([] { return AsyncService::Get()->LiveSocketCount() == 0; });
      AsyncService::Shutdown();
    }
  }
  TRedisEndpoint& Endpoint(const std::string& settings) {
    m_endpoint = std::make_unique<TRedisEndpoint>();
    EXPECT_TRUE(m_endpoint->ApplySettingsText(StringView(settings.c_str())));
    return *m_endpoint;
  }
  std::unique_ptr<TRedisEndpoint> m_endpoint;
};

TEST_F(RedisEndpointTest, ValuesCrossWithRedisCliAndRepliesMap) {
  RedisServer* redis = TestServers::SharedRedis();
  ASSERT_NE(redis, nullptr);
  redis->Cli({"DEL", "ep:ours", "ep:theirs", "ep:obj", "ep:list"});  // the server is shared: start from no keys
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis->Port()) + "|connpool=2");

  DictValueFuture set = e.Execute(Args({S("SET"), S("ep:ours"), S("from us")}));
  ASSERT_TRUE(Wait(set));
  EXPECT_EQ(set.Code(), ErrorCode::OK);
  EXPECT_EQ(Text(set), "OK");
  EXPECT_EQ(Trim(redis->Cli({"GET", "ep:ours"})), "from us");

  redis->Cli({"SET", "ep:theirs", "from cli"});
  DictValueFuture get = e.Execute(Args({S("GET"), S("ep:theirs")}));
  ASSERT_TRUE(Wait(get));
  EXPECT_EQ(Text(get), "from cli");

  // An error reply fails the call with the server's text; the channel goes on.
  DictValueFuture bad = e.Execute(Args({S("INCR"), S("ep:theirs")}));
  ASSERT_TRUE(Wait(bad));
  EXPECT_EQ(bad.Code(), ErrorCode::DATABASE);
  EXPECT_NE(std::string(bad.GetResult().detail.AsStringView().ptr).find("not an integer"), std::string::npos);

  // A value that cannot go into a command: refused at once, nothing sent, the channel stays idle.
  DictValue object;
  object.MakeDict();
  DictValueFuture refused = e.Execute(Args({S("SET"), S("ep:obj"), object}));
  ASSERT_TRUE(refused.IsReady());
  EXPECT_EQ(refused.Code(), ErrorCode::INVALID_PARAMS);
  DictValueFuture empty = e.Execute(DictArray());
  ASSERT_TRUE(empty.IsReady());
  EXPECT_EQ(empty.Code(), ErrorCode::OK);
  EXPECT_TRUE(empty.GetResult().value.IsNull());

  // A burst waits in the ring and is served by at most the pool's channels; two channels may deliver
  // their commands in either order, so the list holds every value once, in no fixed order.
  std::vector<DictValueFuture> burst;
  for (int i = 0; i < 200; ++i) burst.push_back(e.Execute(Args({S("RPUSH"), S("ep:list"), DictValue::FromInt(i)})));
  ASSERT_TRUE(NetTest::PollUntil([&] {
    for (auto& f : burst)
      if (!f.IsReady()) return false;
    return true;
  }));
  for (auto& f : burst) EXPECT_EQ(f.Code(), ErrorCode::OK);
  EXPECT_LE(e.ChannelCount(), 2u);
  EXPECT_EQ(Trim(redis->Cli({"LLEN", "ep:list"})), "200");
  std::vector<int> pushed;
  std::istringstream lines(redis->Cli({"LRANGE", "ep:list", "0", "-1"}));
  for (std::string line; std::getline(lines, line);)
    if (!Trim(line).empty()) pushed.push_back(std::stoi(Trim(line)));
  std::sort(pushed.begin(), pushed.end());
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(pushed, expected);
  EXPECT_EQ(Trim(redis->Cli({"GET", "ep:obj"})), "");
}

// Every future answered while the loop is polled.
bool WaitAll(std::vector<DictValueFuture>& all) {
  return NetTest::PollUntil([&] {
    for (auto& f : all)
      if (!f.IsReady()) return false;
    return true;
  });
}

// Requests queued while the one channel is still being set up: one whose argument cannot be sent is
// refused at once, and those behind it still run (they used to wait for ever on a quiet endpoint).
TEST_F(RedisEndpointTest, ARefusedRequestInTheQueueLeavesItsPlaceToTheNext) {
  RedisServer* redis = TestServers::SharedRedis();
  ASSERT_NE(redis, nullptr);
  redis->Cli({"DEL", "queue:k"});
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis->Port()) + "|connpool=1");
  DictValue object;
  object.MakeDict();
  std::vector<DictValueFuture> all;
  all.push_back(e.Execute(Args({S("SET"), S("queue:k"), S("1")})));
  all.push_back(e.Execute(Args({S("SET"), S("queue:k"), object})));
  all.push_back(e.Execute(Args({S("GET"), S("queue:k")})));
  EXPECT_EQ(e.PendingCount(), 2u) << "the good ones wait for the channel";
  ASSERT_TRUE(WaitAll(all));
  EXPECT_EQ(all[0].Code(), ErrorCode::OK);
  EXPECT_EQ(all[1].Code(), ErrorCode::INVALID_PARAMS);
  ASSERT_EQ(all[2].Code(), ErrorCode::OK);
  EXPECT_EQ(Text(all[2]), "1");
}

// With the pool at its size, commands go out back to back on one connection; each reply completes its
// own command, a command the server refuses fails alone and one we refuse never reaches the server.
TEST_F(RedisEndpointTest, CommandsArePipelinedAndEachReplyFindsItsCommand) {
  RedisServer* redis = TestServers::SharedRedis();
  ASSERT_NE(redis, nullptr);
  redis->Cli({"SET", "pipe:text", "not a number"});
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis->Port()) + "|connpool=1");
  DictValueFuture up = e.Execute(Args({S("PING")}));
  ASSERT_TRUE(Wait(up));
  DictValue object;
  object.MakeDict();
  enum Kind { SET, GET, REFUSED_BY_SERVER, REFUSED_HERE };
  std::vector<std::pair<Kind, int>> sent;
  std::vector<DictValueFuture> all;
  for (int i = 0; i < 300; ++i) {
    const std::string key = "pipe:" + std::to_string(i), value = "v" + std::to_string(i);
    sent.push_back({SET, i});
    all.push_back(e.Execute(Args({S("SET"), S(key.c_str()), S(value.c_str())})));
    sent.push_back({GET, i});
    all.push_back(e.Execute(Args({S("GET"), S(key.c_str())})));
    if (i % 7 == 3) {
      sent.push_back({REFUSED_BY_SERVER, i});
      all.push_back(e.Execute(Args({S("INCR"), S("pipe:text")})));
    }
    if (i % 11 == 5) {
      sent.push_back({REFUSED_HERE, i});
      all.push_back(e.Execute(Args({S("SET"), S(key.c_str()), object})));
    }
  }
  ASSERT_EQ(e.ChannelCount(), 1u);
  EXPECT_EQ(e.ChannelAt(0)->InFlight(), TRedisChannel::kMaxInFlight) << "written without waiting for replies";
  EXPECT_GT(e.PendingCount(), 0u) << "the rest waits, in order";
  ASSERT_TRUE(WaitAll(all));
  for (size_t n = 0; n < all.size(); ++n) {
    const auto [kind, i] = sent[n];
    SCOPED_TRACE("command " + std::to_string(n));
    switch (kind) {
      case SET: EXPECT_EQ(all[n].Code(), ErrorCode::OK); break;
      case GET:
        ASSERT_EQ(all[n].Code(), ErrorCode::OK);
        EXPECT_EQ(Text(all[n]), "v" + std::to_string(i));
        break;
      case REFUSED_BY_SERVER: EXPECT_EQ(all[n].Code(), ErrorCode::DATABASE); break;
      case REFUSED_HERE: EXPECT_EQ(all[n].Code(), ErrorCode::INVALID_PARAMS); break;
    }
  }
  EXPECT_EQ(e.ChannelCount(), 1u);
  EXPECT_EQ(e.ChannelAt(0)->InFlight(), 0u);
}

// A connection lost with commands in flight fails every one of them; none waits for a reply that
// cannot come.
TEST_F(RedisEndpointTest, ALostConnectionFailsEveryCommandInFlight) {
  RedisServer redis;
  ASSERT_TRUE(redis.Start()) << redis.LastError();
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis.Port()) + "|connpool=1");
  DictValueFuture up = e.Execute(Args({S("PING")}));
  ASSERT_TRUE(Wait(up));
  std::vector<DictValueFuture> all;
  all.push_back(e.Execute(Args({S("BLPOP"), S("lost:empty"), S("5")})));  // holds the rest behind it
  for (int i = 0; i < 20; ++i) all.push_back(e.Execute(Args({S("GET"), S("lost:k")})));
  ASSERT_EQ(e.ChannelAt(0)->InFlight(), 21u);
  for (int i = 0; i < 20; ++i) AsyncService::Poll(5);  // the commands reach the server
  redis.Cli({"CLIENT", "KILL", "TYPE", "normal"});
  ASSERT_TRUE(WaitAll(all));
  for (auto& f : all) EXPECT_EQ(f.Code(), ErrorCode::NETWORK);
  // The next command gets a new channel.
  DictValueFuture after = e.Execute(Args({S("PING")}));
  ASSERT_TRUE(Wait(after));
  EXPECT_EQ(after.Code(), ErrorCode::OK);
}

TEST_F(RedisEndpointTest, MonitorShowsTheCommandsInTheSelectedDatabase) {
  RedisServer* redis = TestServers::SharedRedis();
  ASSERT_NE(redis, nullptr);
  TestServers::BackgroundCommand cli;
  cli.Start({"redis-cli", "-p", std::to_string(redis->Port()), "MONITOR"});
  // The monitor answers OK once it is on: no command of the test may run before that.
  ASSERT_TRUE(cli.WaitForOutput("OK", 10000));

  TRedisEndpoint& e = Endpoint("redis://127.0.0.1:" + std::to_string(redis->Port()) + "/3");
  std::vector<DictValueFuture> f;
  f.push_back(e.Execute(Args({S("ZADD"), S("mon:lb"), DictValue::FromFloat(0.0004f), S("m1")})));
  f.push_back(
      e.Execute(Args({S("HSET"), S("mon:h"), S("n"), DictValue::FromInt(-12), S("b"), DictValue::FromBool(false)})));
  for (auto& x : f) {
    ASSERT_TRUE(Wait(x));
    EXPECT_EQ(x.Code(), ErrorCode::OK);
  }
  EXPECT_EQ(Trim(redis->Cli({"-n", "3", "HGET", "mon:h", "n"})), "-12");
  EXPECT_EQ(Trim(redis->Cli({"-n", "0", "EXISTS", "mon:h"})), "0");  // nothing landed in database 0
  const std::string cliOut = cli.Stop("\"HSET\" \"mon:h\"");
  const char* expected[] = {
      "[3 ", "\"SELECT\" \"3\"",  // shown once it has run
      "[3 ", "\"ZADD\" \"mon:lb\" \"0.00039999998989515007\" \"m1\"",
      "[3 ", "\"HSET\" \"mon:h\" \"n\" \"-12\" \"b\" \"false\"",
  };
  size_t at = 0;
  for (const char* piece : expected) {
    const size_t found = cliOut.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing " << piece << " after " << at << " in:\n" << cliOut;
    at = found + std::strlen(piece);
  }
}

TEST_F(RedisEndpointTest, AuthAndSelectGateTheChannel) {
  RedisOptions options;
  options.requirePass = "s3cret!pass";
  options.aclUser = "writer";
  options.aclPassword = "w-pass";
  RedisServer redis;
  ASSERT_TRUE(redis.Start(options)) << redis.LastError();
  const std::string port = std::to_string(redis.Port());
  struct Case {
    std::string settings;
    ErrorCode expected;
    const char* why;
  };
  const Case cases[] = {
      {"redis://:s3cret%21pass@127.0.0.1:" + port + "/1", ErrorCode::OK, "default user's password"},
      {"redis://writer:w-pass@127.0.0.1:" + port + "/2", ErrorCode::OK, "ACL user"},
      {"127.0.0.1:" + port + "|password=wrong", ErrorCode::ACCESS_DENIED, "wrong password"},
      {"redis://writer:wrong@127.0.0.1:" + port + "/2", ErrorCode::ACCESS_DENIED, "ACL user, wrong password"},
      {"redis://127.0.0.1:" + port, ErrorCode::DATABASE, "no password: the command is refused"},
      {"redis://:s3cret%21pass@127.0.0.1:" + port + "/999", ErrorCode::DATABASE, "database out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    redis.Cli({"FLUSHALL"});
    TRedisEndpoint& e = Endpoint(c.settings);
    DictValueFuture f = e.Execute(Args({S("SET"), S("gate"), S("v")}));
    ASSERT_TRUE(Wait(f));
    EXPECT_EQ(f.Code(), c.expected);
    if (c.expected == ErrorCode::OK) {
      const std::string db = std::to_string(e.Settings().database);
      EXPECT_EQ(Trim(redis.Cli({"-n", db, "GET", "gate"})), "v");
    }
    // Never written unauthenticated or into database 0 by mistake.
    EXPECT_EQ(Trim(redis.Cli({"-n", "0", "EXISTS", "gate"})), "0");
    if (c.expected == ErrorCode::ACCESS_DENIED) {
      ASSERT_TRUE(NetTest::PollUntil([&] { return e.ChannelCount() == 0; })) << "the failed channel is closed";
    }
  }
}

TEST_F(RedisEndpointTest, TlsConnectionsAndNoClearTextFallback) {
  RedisOptions options;
  options.tls = true;
  options.requirePass = "tls-pass";
  RedisServer redis;
  ASSERT_TRUE(redis.Start(options)) << redis.LastError();
  const std::string url = "rediss://:tls-pass@127.0.0.1:" + std::to_string(redis.Port());

  // Without a TLS context the channel ends; the password is never sent in clear.
  {
    ASSERT_EQ(Net::TlsConnection::Context(), nullptr);
    TRedisEndpoint& e = Endpoint(url);
    DictValueFuture f = e.Execute(Args({S("SET"), S("tls:k"), S("v")}));
    ASSERT_TRUE(Wait(f));
    EXPECT_EQ(f.Code(), ErrorCode::NETWORK);
  }
  // A certificate the system store does not vouch for: the handshake fails and nothing is sent.
  ASSERT_NE(Net::TlsConnection::GlobalInit(), nullptr);
  {
    TRedisEndpoint& e = Endpoint(url);
    DictValueFuture f = e.Execute(Args({S("SET"), S("tls:k"), S("v")}));
    ASSERT_TRUE(Wait(f));
    EXPECT_EQ(f.Code(), ErrorCode::NETWORK);
    m_endpoint.reset();
  }
  NetTest::PollUntil([] { return AsyncService::Get()->LiveSocketCount() == 0; });
  Net::TlsConnection::GlobalRelease();
  EXPECT_EQ(Trim(redis.Cli({"EXISTS", "tls:k"})), "0");
  CVar* caFile = CVar::Find(StringView("tls_caFile"));
  ASSERT_NE(caFile, nullptr);
  caFile->SetString(StringView(redis.CertFile().c_str()));
  ASSERT_NE(Net::TlsConnection::GlobalInit(), nullptr);
  {
    TRedisEndpoint& e = Endpoint(url);
    DictValueFuture f = e.Execute(Args({S("SET"), S("tls:k"), S("over tls")}));
    ASSERT_TRUE(Wait(f));
    EXPECT_EQ(f.Code(), ErrorCode::OK);
    EXPECT_EQ(Trim(redis.Cli({"GET", "tls:k"})), "over tls");
    // A reply larger than one read piece comes through the TLS layer whole.
    const std::string big(100000, 'x');
    DictValueFuture put = e.Execute(Args({S("SET"), S("tls:big"), S(big.c_str())}));
    DictValueFuture get = e.Execute(Args({S("GET"), S("tls:big")}));
    ASSERT_TRUE(Wait(put));
    ASSERT_TRUE(Wait(get));
    EXPECT_EQ(Text(get), big);
    m_endpoint.reset();
  }
  NetTest::PollUntil([] { return AsyncService::Get()->LiveSocketCount() == 0; });
  EXPECT_EQ(Net::TlsConnection::LiveCount(Net::TlsConnection::Context()), 0u);
  Net::TlsConnection::GlobalRelease();
  caFile->ResetToDefault();
}

TEST_F(RedisEndpointTest, SettingsChangeMovesToTheNewServerAndKeysGetThePrefix) {
  RedisServer* first = TestServers::SharedRedis();
  ASSERT_NE(first, nullptr);
  RedisServer second;
  ASSERT_TRUE(second.Start()) << second.LastError();
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(first->Port()) + "|keyprefix=lb");
  StaticString1024_t key;
  e.MakeKey(StringView("7"), key);
  EXPECT_STREQ(key.c_str(), "lb:7");
  DictValueFuture a = e.Execute(Args({S("SET"), S("move"), S("first")}));
  ASSERT_TRUE(Wait(a));
  // Changing only the TLS flag is no change at all.
  const u32 before = e.ChannelCount();
  EXPECT_TRUE(
      e.ApplySettingsText(StringView(("127.0.0.1:" + std::to_string(first->Port()) + "|keyprefix=lb,tls=0").c_str())));
  EXPECT_EQ(e.ChannelCount(), before);
  EXPECT_FALSE(e.ApplySettingsText(StringView("|||")));
  EXPECT_TRUE(e.ApplySettingsText(StringView(("127.0.0.1:" + std::to_string(second.Port())).c_str())));
  DictValueFuture b = e.Execute(Args({S("SET"), S("move"), S("second")}));
  ASSERT_TRUE(Wait(b));
  EXPECT_EQ(b.Code(), ErrorCode::OK);
  EXPECT_EQ(Trim(first->Cli({"GET", "move"})), "first");
  EXPECT_EQ(Trim(second.Cli({"GET", "move"})), "second");

  // Nobody listening: the waiting requests fail instead of waiting for ever.
  EXPECT_TRUE(
      e.ApplySettingsText(StringView(("127.0.0.1:" + std::to_string(TestServers::FreeLoopbackPort())).c_str())));
  DictValueFuture c = e.Execute(Args({S("SET"), S("move"), S("nowhere")}));
  DictValueFuture d = e.Execute(Args({S("GET"), S("move")}));
  ASSERT_TRUE(Wait(c));
  ASSERT_TRUE(Wait(d));
  EXPECT_EQ(c.Code(), ErrorCode::NETWORK);
  EXPECT_EQ(d.Code(), ErrorCode::NETWORK);
}

TEST_F(RedisEndpointTest, PoolGrowsUnderABurstShrinksWhenIdleAndMetricsCount) {
  RedisServer* redis = TestServers::SharedRedis();
  ASSERT_NE(redis, nullptr);
  MetricsRegistry::Get().Start();
  CVar& shrink = Net::EndpointSettings::DbRedisConnPoolShrinkDelay;
  ASSERT_TRUE(shrink.SetString(StringView("1")));
  {
    TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis->Port()) + "|connpool=3");
    std::vector<DictValueFuture> burst;
    u64 bytes = 0;
    for (int i = 0; i < 30; ++i) {
      const std::string key = "pool:" + std::to_string(i);
      bytes += 25 + key.size() + std::to_string(key.size()).size();  // *3 $3 SET $n key $1 v, each line with CR LF
      burst.push_back(e.Execute(Args({S("SET"), S(key.c_str()), S("v")})));
    }
    for (auto& f : burst) ASSERT_TRUE(Wait(f));
    EXPECT_EQ(e.ChannelCount(), 3u);
    EXPECT_EQ(e.GetCounters().longestQueue, 30u);
    // Idle past the delay: the channels beyond the first go.
    EXPECT_TRUE(NetTest::PollUntil([&] { return e.ChannelCount() == 1; }));
    DictValueFuture after = e.Execute(Args({S("GET"), S("pool:7")}));
    ASSERT_TRUE(Wait(after));
    EXPECT_EQ(Text(after), "v");
    bytes += 25;  // *2 GET pool:7

    MetricsFamily* sizes = MetricsRegistry::Get().FindFamily(StringView("redis_command_bytes"));
    MetricsFamily* waits = MetricsRegistry::Get().FindFamily(StringView("redis_queue_wait_ms"));
    MetricsFamily* pending = MetricsRegistry::Get().FindFamily(StringView("redis_pending_requests"));
    ASSERT_TRUE(sizes && waits && pending);
    EXPECT_EQ(sizes->series[0]->count.load(), 31u);
    EXPECT_EQ(sizes->series[0]->sum.load(), static_cast<f64>(bytes));
    EXPECT_EQ(waits->series[0]->count.load(), 31u);
    EXPECT_EQ(pending->series[0]->sum.load(), 0.0);
    m_endpoint.reset();
  }
  shrink.ResetToDefault();
  MetricsRegistry::Get().Stop();
}

TEST_F(RedisEndpointTest, BenchmarkLoadRunsAtItsRateUntilStopped) {
  RedisServer redis;
  ASSERT_TRUE(redis.Start()) << redis.LastError();
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis.Port()) + "|keyprefix=bp");
  ASSERT_EQ(Net::EndpointHooks().redisBenchRate, nullptr);
  TRedisEndpoint::SetInstance(&e);
  Net::EndpointHooks().redisBenchRate(200);
  const auto keys = [&] { return std::atoi(redis.Cli({"DBSIZE"}).c_str()); };
  EXPECT_TRUE(NetTest::PollUntil([&] { return keys() >= 150; }));
  EXPECT_EQ(Trim(redis.Cli({"GET", "bp:redis_bench:0"})), "x");
  Net::EndpointHooks().redisBenchRate(0);
  for (int i = 0; i < 50; ++i) AsyncService::Poll(5);
  const int stopped = keys();
  for (int i = 0; i < 50; ++i) AsyncService::Poll(5);
  EXPECT_EQ(keys(), stopped);
  TRedisEndpoint::SetInstance(nullptr);
  EXPECT_EQ(Net::EndpointHooks().redisBenchRate, nullptr);
}

}  // namespace

// A command the server never answers fails with TIMEOUT and its channel goes; the next command gets a
// new channel. Against a server that accepts and never says a word, and against a real server whose
// blocking command outlasts the time-out (its late reply must not answer the next command).
TEST_F(RedisEndpointTest, UnansweredCommandsTimeOutAndTheirChannelIsReplaced) {
  Net::EndpointSettings::DbRedisCommandTimeoutMs.SetInt(300);
  {
    LoopbackSocket silent(SOCK_STREAM, true);
    TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(silent.port) + "|connpool=1");
    DictValueFuture first = e.Execute(Args({S("SET"), S("k"), S("1")}));
    DictValueFuture second = e.Execute(Args({S("GET"), S("k")}));  // waits for the one channel
    ASSERT_TRUE(Wait(first));
    EXPECT_EQ(first.Code(), ErrorCode::TIMEOUT);
    const i32 firstChannel = e.ChannelCount() ? e.ChannelAt(0)->Id() : 0;
    ASSERT_TRUE(Wait(second));
    EXPECT_EQ(second.Code(), ErrorCode::TIMEOUT) << "ran on a new channel, which the server ignored as well";
    ASSERT_TRUE(NetTest::PollUntil([&] { return e.ChannelCount() == 0 || e.ChannelAt(0)->Id() != firstChannel; }));

    // With a password the set-up itself goes unanswered: the queued request fails, nothing hangs.
    TRedisEndpoint& auth = Endpoint("redis://secret@127.0.0.1:" + std::to_string(silent.port));
    DictValueFuture queued = auth.Execute(Args({S("GET"), S("k")}));
    ASSERT_TRUE(Wait(queued));
    EXPECT_EQ(queued.Code(), ErrorCode::TIMEOUT);
  }
  RedisServer* redis = TestServers::SharedRedis();
  ASSERT_NE(redis, nullptr);
  redis->Cli({"SET", "timeout:k", "value"});
  TRedisEndpoint& e = Endpoint("127.0.0.1:" + std::to_string(redis->Port()) + "|connpool=1");
  DictValueFuture blocked = e.Execute(Args({S("BLPOP"), S("timeout:empty"), S("1")}));
  ASSERT_TRUE(Wait(blocked));
  EXPECT_EQ(blocked.Code(), ErrorCode::TIMEOUT);
  DictValueFuture get = e.Execute(Args({S("GET"), S("timeout:k")}));
  ASSERT_TRUE(Wait(get));
  ASSERT_EQ(get.Code(), ErrorCode::OK);
  EXPECT_EQ(Text(get), "value") << "not the blocked command's late empty reply";

  // Without a limit the same command waits for its reply.
  Net::EndpointSettings::DbRedisCommandTimeoutMs.SetInt(0);
  DictValueFuture waited = e.Execute(Args({S("BLPOP"), S("timeout:empty"), S("1")}));
  ASSERT_TRUE(Wait(waited));
  EXPECT_EQ(waited.Code(), ErrorCode::OK);
  EXPECT_TRUE(waited.GetResult().value.IsNull());
  Net::EndpointSettings::DbRedisCommandTimeoutMs.ResetToDefault();
}
}  // namespace Persistence_VesnoRedis_RedisEndpoint_test
