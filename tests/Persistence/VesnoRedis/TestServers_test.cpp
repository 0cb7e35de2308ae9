// The test servers themselves: a server outlives no test process, and what a killed test left behind
// goes with the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Support/TestServers.h"

namespace Persistence_VesnoRedis_TestServers_test {
namespace {

// Running and not a zombie.
bool ProcessLives(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
  return false;
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(TestServers, AServerDiesWithAKilledTestAndItsFolderGoesNextTime) {
  if (!TestServers::HaveRedis()) GTEST_SKIP() << "no redis-server here";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test process that starts a server and is then killed, with no chance to stop it.
    close(fds[0]);
    TestServers::RedisServer redis;
    if (!redis.Start()) _exit(2);
    const std::string report = std::to_string(redis.Pid()) + " " + redis.Folder() + "\n";
    if (write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    raise(SIGKILL);
  }
  close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(test, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const pid_t server = static_cast<pid_t>(std::stol(report));
  const std::string folder = report.substr(report.find(' ') + 1, report.find('\n') - report.find(' ') - 1);
  ASSERT_GT(server, 0);

  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !ProcessLives(server);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "redis-server " << server << " outlived its test";
  EXPECT_TRUE(FolderExists(folder));

  TestServers::RedisServer next;
  ASSERT_TRUE(next.Start()) << next.LastError();
  EXPECT_FALSE(FolderExists(folder)) << folder;
  const std::string nextFolder = next.Folder();
  next.Stop();
  EXPECT_FALSE(next.Running());
  EXPECT_FALSE(FolderExists(nextFolder));
}

TEST(TestServers, RedisOverTlsOnly) {
  if (!TestServers::HaveRedis()) GTEST_SKIP() << "no redis-server here";
  TestServers::RedisServer redis;
  TestServers::RedisOptions o;
  o.tls = true;
  ASSERT_TRUE(redis.Start(o)) << redis.LastError();
  bool ok = false;
  EXPECT_EQ(redis.Cli({"PING"}, &ok), "PONG\n");
  EXPECT_TRUE(ok);
  // The port speaks TLS only: a plain command gets no reply.
  std::string out;
  TestServers::RunCommand({"timeout", "5", "redis-cli", "-h", "127.0.0.1", "-p", std::to_string(redis.Port()), "PING"},
                          &out, true);
  EXPECT_EQ(out.find("PONG"), std::string::npos) << out;
}

}  // namespace
}  // namespace Persistence_VesnoRedis_TestServers_test
