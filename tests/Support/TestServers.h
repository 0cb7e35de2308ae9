// Real PostgreSQL 15 and Redis 7 servers for the tests, started by the test process itself.
//
// Each server runs in a temporary folder of its own ("durn-testsrv-<pid>-XXXXXX" below $TMPDIR or
// /tmp), listens on 127.0.0.1 only, on a port the kernel handed out as free a moment before, and is a
// direct child of the test process:
//   - it is stopped by its pid (`Stop`, the destructor, the GoogleTest environment below and an atexit
//     hook all end up there), and the folder is removed;
//   - when the test process dies without stopping it (a trap, a crash, a kill), the kernel sends the
//     server SIGKILL (PR_SET_PDEATHSIG), so no server outlives a failed test; folders left behind by
//     such a death are removed by the next start of any test server (their pid is gone).
// As root, PostgreSQL runs as the user "postgres" (initdb and the postmaster refuse root); otherwise
// as the current user. The binaries are Debian's (/usr/lib/postgresql/15/bin, or $DURN_PG_BINDIR;
// redis-server and redis-cli on PATH).
//
// Use: `SharedPostgres()` / `SharedRedis()` give one lazily started server per test process (a
// GoogleTest environment stops them after the last test; benchmarks use the same servers without it); tests that need
// special settings (a password, an ACL user, synchronous commit) make their own `PostgresServer` / `RedisServer`.
// `HaveTestServers()` tells whether the binaries are installed; tests skip (GTEST_SKIP) without them.
// Not thread-safe: the test's main thread starts and stops servers.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestServers {

// Runs argv[0] (found on PATH) with the arguments, waits for it and returns its exit status (-1 when
// it could not run); standard output goes to *output when given, standard error is discarded unless
// errorsToOutput. *childPid, when given, receives the child's pid as soon as it runs (for a caller on
// another thread that ends a command which does not end by itself). onData, when given, sees the
// output as it arrives.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr, bool errorsToOutput = false,
               std::atomic<pid_t>* childPid = nullptr,
               const std::function<void(const char*, size_t)>& onData = nullptr);

// A command that runs until it is stopped (redis-cli MONITOR or SUBSCRIBE), on a thread of its own,
// at most 20 s. Stop ends it by its pid and returns its standard output; given `until`, it first waits
// (up to 10 s) for that text to appear in the output, so a loaded machine does not cut the last lines.
class BackgroundCommand {
 public:
  BackgroundCommand() = default;
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
  ~BackgroundCommand() { Stop(); }
  void Start(const std::vector<std::string>& argv);
  // True once the output holds the text (a started redis-cli MONITOR prints "OK"); false after timeoutMs.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  std::string Stop(const std::string& until = std::string());

 private:
  std::thread m_thread;
  std::atomic<pid_t> m_pid{0};
  std::mutex m_outputLock;
  std::string m_output;  // what the command wrote so far
};

// A port that was free on 127.0.0.1 when asked.
uint16_t FreeLoopbackPort();

struct PostgresOptions {
  // "on" makes every acknowledged commit durable against a crash of the server; the tests of
  // ordinary behaviour run faster with it off (fsync off too).
  bool synchronousCommit = false;
  // Logs every statement in the server's log (LogText): shows the texts our builders sent.
  bool logStatements = false;
};

class PostgresServer {
 public:
  PostgresServer() = default;
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer() { Stop(); }

  // initdb into a new folder, then starts the postmaster and waits until it takes connections.
  // False (with the reason in LastError) when any step fails; nothing is left running then.
  bool Start(const PostgresOptions& options = {});
  // Fast shutdown (SIGINT) by pid, waits until the process is gone; the folder is removed.
  void Stop();
  // Stops the postmaster and starts it again on the same folder and port (data kept); after `Crash`
  // the start runs crash recovery first.
  bool Restart();
  // SIGKILL to the postmaster (its backends end on their own): what a crash of the server leaves.
  void Crash();
  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  uint16_t Port() const { return m_port; }
  // libpq connection text: host, port, user postgres, database postgres.
  std::string ConnInfo() const;
  // Runs psql -XAtq -c sql; returns standard output (rows one per line, columns joined by "|") and
  // sets *ok to whether psql succeeded.
  std::string Psql(const std::string& sql, bool* ok = nullptr) const;
  // The server's log so far.
  std::string LogText() const;
  const std::string& LastError() const { return m_error; }

 private:
  bool Launch();
  std::string m_folder;
  std::string m_error;
  PostgresOptions m_options;
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

// pgbench against the server for 3 seconds: the script file, `clients` connections on one thread, the
// extended protocol, and `extra` arguments (e.g. "-D", "name=value"). Its "tps" figure, or -1 when it
// gave none.
double RunPgbench(const PostgresServer& pg, const std::string& script, int clients,
                  const std::vector<std::string>& extra = {});

struct RedisOptions {
  std::string requirePass;  // the default user's password ("requirepass"); empty for none
  // An ACL user with a password and every right ("user NAME on >PASSWORD ~* &* +@all").
  std::string aclUser;
  std::string aclPassword;
  // Serves TLS only (no plain port), with a certificate for 127.0.0.1 made for this server
  // (`CertFile`, also its own CA); clients need not show a certificate.
  bool tls = false;
};

class RedisServer {
 public:
  RedisServer() = default;
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;
  ~RedisServer() { Stop(); }

  // Starts redis-server (no persistence) and waits until it answers PING.
  bool Start(const RedisOptions& options = {});
  void Stop();
  // Stops the server and starts it again on the same port (its data is lost: no persistence).
  bool Restart();
  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  uint16_t Port() const { return m_port; }
  // redis-cli against this server (with the default user's password when set); returns its output.
  std::string Cli(const std::vector<std::string>& args, bool* ok = nullptr) const;
  const std::string& LastError() const { return m_error; }
  const std::string& Folder() const { return m_folder; }
  // The server's certificate (PEM) when it serves TLS.
  std::string CertFile() const { return m_folder + "/cert.pem"; }

 private:
  bool Launch();
  bool Answers() const;
  std::string m_folder;
  std::string m_error;
  RedisOptions m_options;
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

// Whether initdb/postgres and redis-server are installed here.
bool HavePostgres();
bool HaveRedis();

// One server per test process, started on first use (null when it cannot start; the reason is
// printed). Stopped after the last test (TestServersGTest.cpp, in every test executable that links the
// servers) or at exit.
PostgresServer* SharedPostgres();
RedisServer* SharedRedis();
void StopSharedServers();

}  // namespace TestServers
