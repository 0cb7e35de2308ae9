// The endpoint settings are registered with their defaults, and the commands check their arguments and
// reach the endpoint through its hook, or say that it is not running.
#include "Net/EndpointConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Net/NetTestSupport.h"

namespace Net_EndpointConfig_test {
namespace {

// Defaults are compared as text, because a setting's stored form is its string. A number such as
// 90 must therefore be registered exactly as "90".
TEST(EndpointConfig, DefaultsOfTheSettings) {
  NetTest::EnsureConsoleRegistry();
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"Kubernetes.Namespace", "default"},   {"HTTPServer.SessionTimeout", "90"},
      {"HTTPServer.XRealIPOverXFF", "0"},    {"http_listenPort", "9001"},
      {"HTTPServer.MaxConnections", "4096"}, {"db_redisHost", "127.0.0.1:6379|connpool=5"},
      {"db_pqLogQuerries", "2000"},          {"dp_pqConnPoolExpandDelay", "5"},
      {"db_redisConnPoolShrinkDelay", "5"},  {"MTR.EchoBeaconsList", ""},
      {"Kubernetes.BearerToken", ""},
  };
  for (const Case& c : cases) {
    CVar* v = CVar::Find(StringView(c.name));
    // ASSERT rather than EXPECT: the next line dereferences v, so a name missing from the registry
    // has to end the test here.
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_STREQ(v->GetString(), c.value) << c.name;
  }
  CVar* xff = CVar::Find(StringView("HTTPServer.XRealIPOverXFF"));
  // 7 lies above the range and is stored as 1 rather than refused. The setting outlives this test,
  // so its default is put back straight afterwards.
  xff->SetString(StringView("7"));
  EXPECT_EQ(xff->Int(), 1);  // held to 0..1
  xff->ResetToDefault();
  EXPECT_TRUE(CVar::Find(StringView("db_shardingCfgFile"))->HasFlag(0x1000));
}

// The hook lambdas below capture nothing, so what they receive is recorded in this namespace-scope
// vector.
std::vector<std::string> g_seen;

TEST(EndpointConfig, CommandsCheckArgumentsAndUseTheHooks) {
  NetTest::EnsureConsoleRegistry();
  Net::EndpointCommandHooks& hooks = Net::EndpointHooks();
  const Net::EndpointCommandHooks saved = hooks;
  // With every hook empty, a command that passes its argument check has nothing to call.
  // "postgres_bench 10" gets that far and reports the missing endpoint, while the two commands
  // before it already stop at their arguments.
  hooks = Net::EndpointCommandHooks{};
  NetTest::LogCatcher log;

  CmdSystem::ExecuteLine("KubernetesAPI.MakeRequest api/v1");
  EXPECT_EQ(log.Count(LOG_ERROR, "KubernetesAPI.MakeRequest: requires [resource], e.g. 'pods'"), 1);
  CmdSystem::ExecuteLine("redis_bench fast");
  EXPECT_EQ(log.Count(LOG_ERROR, "redis_bench: requires [rate], a number, got 'fast'"), 1);
  CmdSystem::ExecuteLine("postgres_bench 10");
  EXPECT_EQ(log.Count(LOG_ERROR, "postgres_bench: the PostgreSQL endpoint is not running in this process"), 1);

  g_seen.clear();
  hooks.kubernetesRequest = [](StringView api, StringView resource, StringView body, StringView creds) {
    // The bars make the borders between the four arguments visible, so a word landing in the wrong
    // parameter changes the recorded text.
    g_seen.push_back(std::string(api.ptr, api.len) + "|" + std::string(resource.ptr, resource.len) + "|" +
                     std::string(body.ptr, body.len) + "|" + std::string(creds.ptr, creds.len));
  };
  hooks.redisBenchRate = [](f64 rate) { g_seen.push_back("redis " + std::to_string(int(rate))); };
  hooks.pubSubPublish = [](StringView channel, StringView message) {
    g_seen.push_back("publish " + std::string(channel.ptr, channel.len) + " " + std::string(message.ptr, message.len));
  };
  CmdSystem::ExecuteLine("KubernetesAPI.MakeRequest api/v1 pods {} cvar-driven");
  CmdSystem::ExecuteLine("redis_bench 250");
  CmdSystem::ExecuteLine("PubSub.RedisPublish news");  // fewer than two arguments: nothing
  CmdSystem::ExecuteLine("PubSub.RedisPublish news hello");
  const std::vector<std::string> expected = {"api/v1|pods|{}|cvar-driven", "redis 250", "publish news hello"};
  // Comparing the whole vector checks order as well as content, and shows that the one-argument
  // publish added no entry.
  EXPECT_EQ(g_seen, expected);
  // hooks is a reference to the shared table, so this assignment hands the original hooks back to
  // whatever runs next in the process.
  hooks = saved;
}

}  // namespace
}  // namespace Net_EndpointConfig_test
