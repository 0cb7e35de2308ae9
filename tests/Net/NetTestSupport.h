// Helpers of the network tests: temporary folders, free loopback ports, peer processes started and
// stopped by pid, a log catcher, and a poll loop with a hang guard.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Net/AsyncService.h"
#include "Net/LoopbackPorts.h"

extern char** environ;

namespace NetTest {

// A folder under /tmp removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/durn-net-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "";
  }
  ~TempDir() {
    if (!m_path.empty()) {
      const std::string command = "rm -rf '" + m_path + "'";
      if (std::system(command.c_str()) != 0) {
      }
    }
  }
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A socket bound to a free port of 127.0.0.1 (-1 on failure); the port is written to `port`.
inline int BindLoopback(int type, u16& port) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(sa);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(sa.sin_port);
  return fd;
}

// A port that was free on 127.0.0.1 a moment ago.
inline u16 FreePort(int type = SOCK_STREAM) { return static_cast<u16>(::FreePort(type)); }

// A plain listening socket of the test (outside the socket service) on a free loopback port.
struct PlainListener {
  int fd = -1;
  u16 port = 0;
  bool Open() {
    fd = BindLoopback(SOCK_STREAM, port);
    return fd >= 0 && listen(fd, 4) == 0;
  }
  int Accept() const { return accept(fd, nullptr, nullptr); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~PlainListener() { Close(); }
};

inline bool CanConnect(u16 port) { return PortAccepts(port); }

// A TCP socket in the LISTEN state on that port (from /proc/net/tcp).
inline bool IsListening(u16 port, const char* table = "/proc/net/tcp", const char* state = " 0A ") {
  FILE* f = std::fopen(table, "r");
  if (!f) return false;
  char line[512];
  char want[16];
  std::snprintf(want, sizeof(want), ":%04X ", unsigned(port));
  bool found = false;
  while (!found && std::fgets(line, sizeof(line), f)) {
    const char* local = std::strchr(line, ':');  // after the slot number
    if (!local) continue;
    const char* p = std::strstr(local + 1, want);
    found = p && std::strstr(p, state) != nullptr;
  }
  std::fclose(f);
  return found;
}

// The full path of a server program: the PATH first, then the system folders a normal user's PATH
// lacks on Debian (nginx lives in /usr/sbin). The bare name when nothing has it, so the start fails
// with the program's name in the error.
inline std::string SystemBinary(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return name;
}

// A peer process, stopped by pid (SIGTERM, then SIGKILL after 2 s). Its output goes to a file, or to
// the test's own output when no file is named.
class Child {
 public:
  Child() = default;
  // A shell command line (run with exec, so that the pid is the command's own).
  explicit Child(const std::string& shellCommand) { StartShell(shellCommand); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  bool StartShell(const std::string& command) { return Start({"/bin/sh", "-c", "exec " + command}, ""); }
  bool Start(const std::vector<std::string>& args, const std::string& outputFile) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!outputFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) m_pid = -1;
    return rc == 0;
  }
  // Waits (up to 10 s) until something listens on the TCP port, without connecting to it (a probe
  // connection would use up a peer that serves one session).
  bool WaitForPort(u16 port) const {
    for (int i = 0; i < 1000; ++i) {
      if (IsListening(port)) return true;
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The same for a bound UDP port.
  bool WaitForUdpPort(u16 port) const {
    for (int i = 0; i < 1000; ++i) {
      if (IsListening(port, "/proc/net/udp", " 07 ")) return true;
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A process found ended is reaped and forgotten, so that Stop never signals a pid the system gave
  // to another process since.
  bool Running() const {
    if (m_pid <= 0) return false;
    if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
  }
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  pid_t Pid() const { return m_pid; }
  // True once the process has ended (it is reaped then).
  bool Exited() {
    if (m_pid <= 0) return true;
    if (waitpid(m_pid, nullptr, WNOHANG) != m_pid) return false;
    m_pid = -1;
    return true;
  }

 private:
  mutable pid_t m_pid = -1;
};

// Runs a shell command, true on exit status 0.
inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A self-signed certificate for the names given (subjectAltName text such as "IP:127.0.0.1"):
// dir/stem.pem and dir/stem.key.
inline bool MakeCertificate(const std::string& dir, const std::string& stem, const std::string& altNames) {
  return Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=durnvale-test -keyout " + dir + "/" + stem +
             ".key -out " + dir + "/" + stem + ".pem -addext subjectAltName=" + altNames + " >/dev/null 2>&1");
}

// What the shell command prints on its standard output (its errors are dropped).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The bytes of a file; empty when it cannot be read.
inline std::vector<u8> FileBytes(const std::string& path) {
  std::vector<u8> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  u8 buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Every line printed while it exists.
class LogCatcher : public ILogListener {
 public:
  LogCatcher() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~LogCatcher() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({level, text});
  }
  // Lines at that level containing the text.
  int Count(u32 level, const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& l : m_lines)
      if (l.first == level && l.second.find(part) != std::string::npos) ++n;
    return n;
  }
  int CountAny(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& l : m_lines)
      if (l.second.find(part) != std::string::npos) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<u32, std::string>> m_lines;
};

// Polls the service until the condition holds; false when it did not within 20 s (a hang guard, not a
// speed check).
inline bool PollUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Vesnor::async::AsyncService::Poll(5);
  }
  return true;
}

// With DURN_NET_TEST_LOG set, every log line goes to stderr as well (to read what a failing test saw).
class StderrLog : public ILogListener {
 public:
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
  }
};

inline void EnsureConsoleRegistry() {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  static StderrLog s_stderr;
  if (std::getenv("DURN_NET_TEST_LOG")) LogDispatcher::AddListener(&s_stderr, LOG_ALL);
}

inline Net::NetAddress Loopback(u16 port) {
  Net::NetAddress a;
  a.host = 0x7F000001;
  a.port = port;
  return a;
}

}  // namespace NetTest
