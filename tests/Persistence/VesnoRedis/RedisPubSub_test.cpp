// Publish/subscribe against a real redis-server, both ways with redis-cli: exact channel names with
// the key prefix, receivers coming and going, subscriptions back after a server restart, and the
// console hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"
#include "Net/NetTestSupport.h"
#include "Persistence/VesnoRedis/RedisPubSub.h"
#include "Support/TestServers.h"

namespace Persistence_VesnoRedis_RedisPubSub_test {
namespace {

using TestServers::RedisServer;
using Vesnor::async::AsyncService;

struct Recorder : PubSubReceiver {
  std::vector<std::pair<std::string, std::string>> got;
  void OnMessage(const SharedString& channel, const SharedString& message) override {
    got.emplace_back(channel.c_str(), message.c_str());
  }
};

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Subscribers of the channel as the server counts them.
int NumSub(RedisServer& redis, const std::string& channel) {
  const std::string out = redis.Cli({"PUBSUB", "NUMSUB", channel});
  const size_t nl = out.find('\n');
  return nl == std::string::npos ? -1 : std::atoi(out.c_str() + nl + 1);
}

// Polls our loop until the server counts `count` subscribers of the channel.
bool WaitNumSub(RedisServer& redis, const std::string& channel, int count) {
  return NetTest::PollUntil([&] {
    AsyncService::Poll(20);
    return NumSub(redis, channel) == count;
  });
}

class RedisPubSubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServers::HaveRedis()) GTEST_SKIP() << "redis-server is not installed";
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
    ASSERT_TRUE(m_redis.Start()) << m_redis.LastError();
    m_client = std::make_unique<RedisPubSub>();
    m_client->ApplySettingsText(StringView(("127.0.0.1:" + std::to_string(m_redis.Port()) + "|keyprefix=a").c_str()));
  }
  void TearDown() override {
    m_client.reset();
    if (AsyncService::Get()) {
      NetTest::PollUntil([] { return AsyncService::Get()->LiveSocketCount() == 0; });
      AsyncService::Shutdown();
    }
  }
  RedisServer m_redis;
  std::unique_ptr<RedisPubSub> m_client;
};

TEST_F(RedisPubSubTest, MessagesCrossBothWaysOnExactNames) {
  Recorder first, second;
  m_client->Subscribe(StringView("x"), &first);
  m_client->Subscribe(StringView("x"), &second);  // no second subscription
  m_client->Subscribe(StringView("n*"), &first);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:x", 1));
  ASSERT_TRUE(WaitNumSub(m_redis, "a:n*", 1));

  EXPECT_EQ(Trim(m_redis.Cli({"PUBLISH", "a:x", "hello"})), "1");
  // A name with glob characters is no pattern: "a:nx" reaches nobody, "a:n*" reaches its receiver.
  EXPECT_EQ(Trim(m_redis.Cli({"PUBLISH", "a:nx", "not for us"})), "0");
  EXPECT_EQ(Trim(m_redis.Cli({"PUBLISH", "a:n*", "star"})), "1");
  ASSERT_TRUE(NetTest::PollUntil([&] { return first.got.size() == 2 && second.got.size() == 1; }));
  EXPECT_EQ(first.got[0], std::make_pair(std::string("a:x"), std::string("hello")));
  EXPECT_EQ(first.got[1], std::make_pair(std::string("a:n*"), std::string("star")));
  EXPECT_EQ(second.got[0], first.got[0]);

  // One of two receivers goes: still subscribed. The last goes: unsubscribed.
  m_client->Unsubscribe(&second);
  for (int i = 0; i < 20; ++i) AsyncService::Poll(5);
  EXPECT_EQ(NumSub(m_redis, "a:x"), 1);
  m_client->Unsubscribe(&first);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:x", 0));
  ASSERT_TRUE(WaitNumSub(m_redis, "a:n*", 0));

  // The other way: redis-cli subscribes, we publish (also a message longer than any fixed buffer).
  TestServers::BackgroundCommand cli;
  cli.Start({"redis-cli", "-p", std::to_string(m_redis.Port()), "SUBSCRIBE", "a:y"});
  ASSERT_TRUE(WaitNumSub(m_redis, "a:y", 1));
  const std::string longMessage(5000, 'm');
  m_client->SendPubMessage(StringView("y"), StringView("from us"));
  m_client->SendPubMessage(StringView("y"), StringView(longMessage.c_str()));
  for (int i = 0; i < 100; ++i) AsyncService::Poll(5);
  const std::string cliOut = cli.Stop(longMessage + "\n");
  EXPECT_NE(cliOut.find("a:y\nfrom us\n"), std::string::npos) << cliOut;
  EXPECT_NE(cliOut.find("a:y\n" + longMessage + "\n"), std::string::npos);
}

TEST_F(RedisPubSubTest, MonitorShowsTheCommands) {
  TestServers::BackgroundCommand cli;
  cli.Start({"redis-cli", "-p", std::to_string(m_redis.Port()), "MONITOR"});
  // The monitor answers OK once it is on: no command of the test may run before that.
  ASSERT_TRUE(cli.WaitForOutput("OK", 10000));
  Recorder r;
  m_client->Subscribe(StringView("m"), &r);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:m", 1));
  m_client->SendPubMessage(StringView("m"), StringView("hi there"));
  ASSERT_TRUE(NetTest::PollUntil([&] { return !r.got.empty(); }));
  m_client->Unsubscribe(&r);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:m", 0));
  const std::string out = cli.Stop("\"UNSUBSCRIBE\" \"a:m\"");
  size_t at = 0;
  for (const char* piece : {"\"SUBSCRIBE\" \"a:m\"", "\"PUBLISH\" \"a:m\" \"hi there\"", "\"UNSUBSCRIBE\" \"a:m\""}) {
    const size_t found = out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing " << piece << " in:\n" << out;
    at = found;
  }
}

TEST_F(RedisPubSubTest, SubscriptionsComeBackAfterARestart) {
  Recorder r;
  m_client->Subscribe(StringView("x"), &r);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:x", 1));
  ASSERT_TRUE(m_redis.Restart()) << m_redis.LastError();
  ASSERT_TRUE(WaitNumSub(m_redis, "a:x", 1)) << "subscribed again on the new server";
  EXPECT_EQ(Trim(m_redis.Cli({"PUBLISH", "a:x", "after restart"})), "1");
  ASSERT_TRUE(NetTest::PollUntil([&] { return !r.got.empty(); }));
  EXPECT_EQ(r.got.back().second, "after restart");

  // Publishing works again as well.
  TestServers::BackgroundCommand cli;
  cli.Start({"redis-cli", "-p", std::to_string(m_redis.Port()), "SUBSCRIBE", "a:z"});
  ASSERT_TRUE(WaitNumSub(m_redis, "a:z", 1));
  m_client->SendPubMessage(StringView("z"), StringView("published after restart"));
  for (int i = 0; i < 100; ++i) AsyncService::Poll(5);
  const std::string cliOut = cli.Stop("published after restart");
  EXPECT_NE(cliOut.find("published after restart"), std::string::npos) << cliOut;
}

TEST_F(RedisPubSubTest, ConsoleHooksAndSettings) {
  RedisPubSub::SetInstance(m_client.get());
  Net::EndpointHooks().pubSubTestSubscribe(StringView("dbg"));
  ASSERT_NE(m_client->DebugReceiver(), nullptr);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:dbg", 1));
  Net::EndpointHooks().pubSubTestSubscribe(StringView());  // only drops the debug receiver
  EXPECT_EQ(m_client->DebugReceiver(), nullptr);
  ASSERT_TRUE(WaitNumSub(m_redis, "a:dbg", 0));

  // A change of the TLS flag alone is no change; an unreadable text leaves no server (no publishing).
  const u32 commands = m_client->Commands();
  EXPECT_TRUE(m_client->ApplySettingsText(
      StringView(("127.0.0.1:" + std::to_string(m_redis.Port()) + "|keyprefix=a,tls=0").c_str())));
  EXPECT_STREQ(m_client->Settings().keyprefix.c_str(), "a");
  EXPECT_FALSE(m_client->ApplySettingsText(StringView("|||")));
  EXPECT_EQ(m_client->Settings().hostport.Length(), 0u);
  m_client->SendPubMessage(StringView("q"), StringView("dropped"));
  EXPECT_EQ(m_client->Commands(), commands);
  RedisPubSub::SetInstance(nullptr);
  EXPECT_EQ(Net::EndpointHooks().pubSubPublish, nullptr);
}

}  // namespace
}  // namespace Persistence_VesnoRedis_RedisPubSub_test
