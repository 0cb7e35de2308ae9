// The RESP writer and reader against a real redis-server over plain blocking sockets: the commands
// as MONITOR shows them, values crossing with redis-cli, every reply kind, AUTH, SELECT and
// publish/subscribe both ways.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Persistence/VesnoRedis/RedisProtocol.h"
#include "Support/TestServers.h"

namespace Persistence_VesnoRedis_RedisServer_test {
namespace {

using TestServers::RedisServer;

// One blocking connection that writes our commands and reads with our reader.
class Connection {
 public:
  ~Connection() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Open(u16 port) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool Send(const String& bytes) {
    u32 done = 0;
    while (done < bytes.Length()) {
      const ssize_t n = send(m_fd, bytes.c_str() + done, bytes.Length() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<u32>(n);
    }
    return true;
  }
  // Sends a command of mixed values and waits for its reply.
  struct Reply {
    bool ok = false;  // a reply arrived
    bool error = false;
    DictValue value;
    std::string Text() const { return value.IsString() ? std::string(value.AsStringView().sv()) : std::string(); }
  };
  Reply Call(std::initializer_list<DictValue> args) {
    std::vector<DictValue> list(args);
    String out;
    EXPECT_TRUE(AppendRedisCommand(list.data(), static_cast<u32>(list.size()), out));
    EXPECT_TRUE(Send(out));
    return Read();
  }
  Reply Read(int timeoutMs = 5000) {
    Reply r;
    for (;;) {
      const RedisReadStatus st = m_reader.Next(r.value, r.error);
      if (st == RedisReadStatus::Reply) {
        r.ok = true;
        return r;
      }
      if (st == RedisReadStatus::Malformed) {
        ADD_FAILURE() << "malformed reply: " << m_reader.ErrorText();
        return r;
      }
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return r;
      char buf[8192];
      const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return r;
      m_reader.Feed(buf, static_cast<u32>(n));
    }
  }

 private:
  int m_fd = -1;
  RedisReplyReader m_reader;
};

DictValue S(const char* s) { return DictValue::FromString(s); }

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class RedisServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServers::HaveRedis()) GTEST_SKIP() << "no redis-server here";
    m_redis = TestServers::SharedRedis();
    ASSERT_NE(m_redis, nullptr);
    ASSERT_TRUE(m_client.Open(m_redis->Port()));
  }
  RedisServer* m_redis = nullptr;
  Connection m_client;
};

TEST_F(RedisServerTest, MonitorShowsTheExactCommands) {
  Connection monitor;
  ASSERT_TRUE(monitor.Open(m_redis->Port()));
  Connection::Reply r = monitor.Call({S("MONITOR")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.Text(), "OK");
  // redis-cli watches too; it prints every command as it comes and is ended by its pid.
  TestServers::BackgroundCommand cli;
  cli.Start({"redis-cli", "-p", std::to_string(m_redis->Port()), "MONITOR"});
  for (int i = 0; i < 500; ++i) {
    r = m_client.Call({S("CLIENT"), S("LIST")});
    // Ours and redis-cli's.
    const std::string list = r.Text();
    size_t monitors = 0;
    for (size_t at = list.find("cmd=monitor"); at != std::string::npos; at = list.find("cmd=monitor", at + 1))
      ++monitors;
    if (monitors >= 2) break;
    usleep(10000);
  }

  String sel;
  AppendRedisSelect(2, sel);
  ASSERT_TRUE(m_client.Send(sel));
  EXPECT_EQ(m_client.Read().Text(), "OK");
  EXPECT_TRUE(m_client.Call({S("SET"), S("mon:k"), DictValue::FromBool(true)}).ok);
  EXPECT_TRUE(m_client.Call({S("ZADD"), S("mon:lb"), DictValue::FromFloat(0.0004f), S("m1")}).ok);
  EXPECT_TRUE(m_client.Call({S("HSET"), S("mon:h"), S("n"), DictValue::FromInt(-12)}).ok);
  String pub;
  AppendRedisPublish("mon:ch", "hi there", pub);
  ASSERT_TRUE(m_client.Send(pub));
  EXPECT_TRUE(m_client.Read().ok);

  const char* expected[] = {
      "[2 ", "\"SELECT\" \"2\"",  // shown once it has run
      "[2 ", "\"SET\" \"mon:k\" \"true\"",
      "[2 ", "\"ZADD\" \"mon:lb\" \"0.00039999998989515007\" \"m1\"",
      "[2 ", "\"HSET\" \"mon:h\" \"n\" \"-12\"",
      "[2 ", "\"PUBLISH\" \"mon:ch\" \"hi there\"",
  };
  for (u32 i = 0; i < 5; ++i) {
    Connection::Reply line = monitor.Read();
    ASSERT_TRUE(line.ok) << i;
    const std::string t = line.Text();
    const size_t close = t.find("] ");
    ASSERT_NE(close, std::string::npos) << t;
    EXPECT_NE(t.find(expected[2 * i]), std::string::npos) << t;  // the database the command ran in
    EXPECT_EQ(t.substr(close + 2), expected[2 * i + 1]);
  }
  const std::string cliOut = cli.Stop(std::string("] ") + expected[9] + "\n");
  for (u32 i = 0; i < 5; ++i)
    EXPECT_NE(cliOut.find(std::string("] ") + expected[2 * i + 1] + "\n"), std::string::npos) << cliOut;
  // The score kept its digits on the server.
  EXPECT_EQ(Trim(m_redis->Cli({"-n", "2", "ZSCORE", "mon:lb", "m1"})), "0.00039999998989515007");
}

TEST_F(RedisServerTest, ValuesCrossWithRedisCli) {
  const std::string binary("a\0b\r\n\xff", 6);
  m_client.Call({S("DEL"), S("x:ours"), S("x:theirs"), S("x:list")});  // the server is shared
  EXPECT_EQ(m_client.Call({S("SET"), S("x:ours"), DictValue::FromString(StringView(binary.data(), 6))}).Text(), "OK");
  std::string out;
  ASSERT_EQ(
      TestServers::RunCommand({"redis-cli", "-p", std::to_string(m_redis->Port()), "--no-raw", "GET", "x:ours"}, &out),
      0);
  EXPECT_EQ(Trim(out), "\"a\\x00b\\r\\n\\xff\"");

  m_redis->Cli({"SET", "x:theirs", "from cli"});
  Connection::Reply r = m_client.Call({S("GET"), S("x:theirs")});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.Text(), "from cli");
  m_redis->Cli({"RPUSH", "x:list", "1", "two", ""});
  r = m_client.Call({S("LRANGE"), S("x:list"), DictValue::FromInt(0), DictValue::FromInt(-1)});
  ASSERT_TRUE(r.value.IsArray());
  ASSERT_EQ(r.value.AsArray()->Count(), 3u);
  EXPECT_EQ((*r.value.AsArray())[1].AsStringView(), StringView("two"));
  EXPECT_EQ((*r.value.AsArray())[2].AsStringView(), StringView(""));
}

TEST_F(RedisServerTest, EveryReplyKindFromTheServer) {
  m_client.Call({S("DEL"), S("r:n"), S("r:s"), S("r:big")});  // the server is shared: start from no keys
  Connection::Reply r = m_client.Call({S("INCRBY"), S("r:n"), DictValue::FromInt(41)});
  ASSERT_TRUE(r.value.IsInt());
  EXPECT_EQ(r.value.AsInt(), 41);
  r = m_client.Call({S("GET"), S("r:missing")});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.IsNull());
  r = m_client.Call({S("SET"), S("r:s"), S("v")});
  r = m_client.Call({S("LPUSH"), S("r:s"), S("x")});
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.Text().rfind("WRONGTYPE", 0), 0u) << r.Text();
  r = m_client.Call({S("NOSUCHCOMMAND")});
  EXPECT_TRUE(r.error);
  // SCAN answers a nested array: [cursor, [keys...]].
  r = m_client.Call({S("SCAN"), S("0"), S("MATCH"), S("r:*"), S("COUNT"), DictValue::FromInt(1000)});
  ASSERT_TRUE(r.value.IsArray());
  ASSERT_EQ(r.value.AsArray()->Count(), 2u);
  EXPECT_TRUE((*r.value.AsArray())[1].IsArray());
  EXPECT_EQ((*r.value.AsArray())[1].AsArray()->Count(), 2u);
  // A large bulk reply arrives in many reads.
  const std::string big(300000, 'z');
  m_client.Call({S("SET"), S("r:big"), DictValue::FromString(StringView(big.c_str()))});
  r = m_client.Call({S("GET"), S("r:big")});
  EXPECT_EQ(r.Text().size(), big.size());
}

TEST(RedisAuth, RequirePassAndAclUser) {
  if (!TestServers::HaveRedis()) GTEST_SKIP() << "no redis-server here";
  RedisServer redis;
  TestServers::RedisOptions o;
  o.requirePass = "first-pw";
  o.aclUser = "alice";
  o.aclPassword = "second-pw";
  ASSERT_TRUE(redis.Start(o)) << redis.LastError();
  Connection c;
  ASSERT_TRUE(c.Open(redis.Port()));
  Connection::Reply r = c.Call({S("GET"), S("k")});
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.Text().rfind("NOAUTH", 0), 0u) << r.Text();

  struct Case {
    const char* user;
    const char* password;
    bool ok;
    const char* whoami;
  } cases[] = {{"", "wrong", false, nullptr},
               {"", "first-pw", true, "default"},
               {"alice", "first-pw", false, nullptr},
               {"alice", "second-pw", true, "alice"}};
  for (const Case& k : cases) {
    String auth;
    AppendRedisAuth(k.user, k.password, auth);
    ASSERT_TRUE(c.Send(auth));
    r = c.Read();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.error, !k.ok) << k.user << " " << r.Text();
    if (k.whoami) {
      EXPECT_EQ(c.Call({S("ACL"), S("WHOAMI")}).Text(), k.whoami);
    }
  }
  // A failed SELECT is an error reply the caller can see (writes would otherwise land in database 0).
  String sel;
  AppendRedisSelect(100000, sel);
  ASSERT_TRUE(c.Send(sel));
  r = c.Read();
  EXPECT_TRUE(r.error) << r.Text();
}

TEST_F(RedisServerTest, PublishAndSubscribeBothWays) {
  Connection sub;
  ASSERT_TRUE(sub.Open(m_redis->Port()));
  String cmd;
  AppendRedisSubscribe("ps:ch*", cmd);  // a glob character in the name
  ASSERT_TRUE(sub.Send(cmd));
  Connection::Reply r = sub.Read();
  ASSERT_TRUE(r.value.IsArray());
  EXPECT_EQ((*r.value.AsArray())[0].AsStringView(), StringView("subscribe"));

  // The exact name is subscribed: a channel the glob would match does not arrive.
  EXPECT_EQ(Trim(m_redis->Cli({"PUBLISH", "ps:chX", "other"})), "0");
  EXPECT_EQ(Trim(m_redis->Cli({"PUBLISH", "ps:ch*", "from cli"})), "1");
  r = sub.Read();
  ASSERT_TRUE(r.value.IsArray());
  const DictArray& m = *r.value.AsArray();
  ASSERT_EQ(m.Count(), 3u);
  EXPECT_EQ(m[0].AsStringView(), StringView("message"));
  EXPECT_EQ(m[1].AsStringView(), StringView("ps:ch*"));
  EXPECT_EQ(m[2].AsStringView(), StringView("from cli"));

  cmd.Clear();
  AppendRedisUnsubscribe("ps:ch*", cmd);
  ASSERT_TRUE(sub.Send(cmd));
  r = sub.Read();
  ASSERT_TRUE(r.value.IsArray());
  EXPECT_EQ((*r.value.AsArray())[0].AsStringView(), StringView("unsubscribe"));

  // The other way: redis-cli subscribes, we publish.
  TestServers::BackgroundCommand cli;
  cli.Start({"redis-cli", "-p", std::to_string(m_redis->Port()), "--csv", "SUBSCRIBE", "ps:to-cli"});
  for (int i = 0; i < 200; ++i) {
    r = m_client.Call({S("PUBSUB"), S("NUMSUB"), S("ps:to-cli")});
    if (r.value.IsArray() && (*r.value.AsArray())[1].AsInt() == 1) break;
    usleep(10000);
  }
  String pub;
  AppendRedisPublish("ps:to-cli", "hello cli", pub);
  ASSERT_TRUE(m_client.Send(pub));
  r = m_client.Read();
  EXPECT_EQ(r.value.AsInt(), 1);
  // redis-cli prints each message as it comes (and flushes); a subscriber never ends by itself, so it
  // is ended by its pid once the message is in its output (or after 10 s).
  const std::string cliOut = cli.Stop("hello cli");
  EXPECT_NE(cliOut.find("\"message\",\"ps:to-cli\",\"hello cli\""), std::string::npos) << cliOut;
}

}  // namespace
}  // namespace Persistence_VesnoRedis_RedisServer_test
