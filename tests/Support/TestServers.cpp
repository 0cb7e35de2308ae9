/*
 * Starts PostgreSQL and Redis as child processes of the test process, each in a temporary folder
 * named after the process id, and runs command-line tools against them. Start makes the folder,
 * prepares it, and tries free loopback ports until Launch sees the server answer; Stop ends the
 * process and then removes the folder. SpawnTied is for servers that must die with the test
 * process, while RunCommand is for tools that are waited for. A stored pid of -1 means no server
 * is running, and an empty folder name means there is nothing to restart. The shared servers are
 * kept in two process-wide slots and stopped at exit.
 */
#include "Support/TestServers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace TestServers {
namespace {

// MakeFolder writes the process id right after this prefix and RemoveStaleFolders reads it back
// from there, so the two must keep the same layout.
constexpr const char* kFolderPrefix = "durn-testsrv-";

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  // A variable that is set but empty counts as not set.
  return (t && *t) ? t : "/tmp";
}

std::string PgBinDir() {
  const char* b = std::getenv("DURN_PG_BINDIR");
  return (b && *b) ? b : "/usr/lib/postgresql/15/bin";
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && IsExecutable(dir + "/" + name)) return true;
  return false;
}

// A file that cannot be read gives an empty string, so callers can add a log to an error message
// without checking for it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The user PostgreSQL runs as: "postgres" when we are root, else ourselves.
struct RunUser {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

RunUser PostgresUser() {
  RunUser u;
  // As root without a "postgres" account the user stays unswitched, and the refusal of initdb then
  // shows up as the error of Start.
  if (geteuid() != 0) return u;
  if (passwd* pw = getpwnam("postgres")) {
    u.switchUser = true;
    u.uid = pw->pw_uid;
    u.gid = pw->pw_gid;
  }
  return u;
}

// Removes the folders of earlier test processes that died without stopping their servers.
void RemoveStaleFolders() {
  const std::string root = TempRoot();
  DIR* d = opendir(root.c_str());
  if (!d) return;
  // The names are collected first and removed after closedir, so the folder is not changed while
  // it is being read.
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, kFolderPrefix, std::strlen(kFolderPrefix)) != 0) continue;
    // The number ends at the dash: "durn-testsrv-1234-AbCdEf" gives 1234, and a name without a
    // number gives 0, which is skipped.
    const long pid = std::strtol(name + std::strlen(kFolderPrefix), nullptr, 10);
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only asks whether the process exists. A refusal for lack of rights means it does,
    // so only ESRCH marks a folder as stale.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(root + "/" + name);
  }
  closedir(d);
  for (const std::string& f : stale) RunCommand({"rm", "-rf", f});
}

std::string MakeFolder(const RunUser& owner) {
  RemoveStaleFolders();
  std::string templ = TempRoot() + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp writes the unique part over the X characters, so it needs a writable buffer ending in
  // zero.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return {};
  std::string folder(buf.data());
  // mkdtemp gives the folder to its creator alone, so the server's user could not write there
  // without the change of owner.
  if (owner.switchUser && chown(folder.c_str(), owner.uid, owner.gid) != 0) {
    RunCommand({"rm", "-rf", folder});
    return {};
  }
  return folder;
}

// Starts a child that dies with us: exec of argv with stdout and stderr into logPath.
pid_t SpawnTied(const std::vector<std::string>& argv, const std::string& logPath, const RunUser& user) {
  // Read before the fork, so the child can compare it with its parent later.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: nothing here may allocate through the parent's locks; only system calls until exec.
  int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    // Done while the child still has root's rights; after the change of user it could not give the
    // file away.
    if (user.switchUser && fchown(fd, user.uid, user.gid) != 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  if (user.switchUser) {
    // The group comes first: once the user is no longer root, the group cannot be changed.
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(126);
  }
  // After the change of user: a change of credentials clears the death signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would come. The child then has
  // another parent and ends itself.
  if (getppid() != parent) _exit(125);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit skips the exit handlers inherited from the parent, among
  // them the one that stops the shared servers.
  _exit(127);
}

// Waits for the child to end within the time; true when it has (and is reaped).
bool WaitGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD means that the child was already reaped, for instance by ChildAlive, and counts as
    // gone.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Gives the child 30 seconds to act on the signal, then kills it. The pid is passed by reference
// and becomes -1, so a second call does nothing. The check at the top matters because kill treats
// 0 and negative numbers as groups of processes.
void StopChild(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  if (!WaitGone(pid, std::chrono::seconds(30))) {
    kill(pid, SIGKILL);
    WaitGone(pid, std::chrono::seconds(10));
  }
  pid = -1;
}

// A child that has ended is reaped by this very call, so the caller must forget the pid
// afterwards, as both Launch methods do.
bool ChildAlive(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

// Sends one line and reads the first reply line on a fresh loopback connection; empty on failure.
std::string AskLoopback(uint16_t port, const char* line) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // A server that accepts the connection but stays silent holds the caller for one second at most,
  // so the waiting loop in Launch goes on.
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, line, std::strlen(line), MSG_NOSIGNAL) == static_cast<ssize_t>(std::strlen(line))) {
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) reply.assign(buf, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

// A port is free a moment before the server binds it; another process may take it in between, so a
// failed start tries another one.
template <class Launch>
bool OnAFreePort(uint16_t& port, Launch&& launch) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The port is the server's own member, passed by reference, and must be set before launch
    // reads it. Any failed launch is repeated, not only one caused by a taken port, so a
    // PostgreSQL that never gets ready can take five waits of 30 seconds.
    port = FreeLoopbackPort();
    if (port != 0 && launch()) return true;
  }
  return false;
}

}  // namespace

double RunPgbench(const PostgresServer& pg, const std::string& script, int clients,
                  const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"pgbench", "-n", "-M", "extended", "-c" + std::to_string(clients),
                                   "-j1",     "-T", "3",  "-f",       script};
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (const char* a : {"-h", "127.0.0.1", "-p"}) argv.emplace_back(a);
  argv.push_back(std::to_string(pg.Port()));
  for (const char* a : {"-U", "postgres", "postgres"}) argv.emplace_back(a);
  std::string out;
  RunCommand(argv, &out, true);
  // The figure starts six characters after the match, the length of "tps = ", and strtod stops at
  // the first character that is not part of a number.
  const size_t at = out.find("tps = ");
  return at == std::string::npos ? -1.0 : std::strtod(out.c_str() + at + 6, nullptr);
}

// Collects the output through a pipe and reaps the child before returning. A program that cannot
// be executed gives 127 from the child, while a failed pipe or fork, or an end by a signal, gives
// -1.
int RunCommand(const std::vector<std::string>& argv, std::string* output, bool errorsToOutput,
               std::atomic<pid_t>* childPid, const std::function<void(const char*, size_t)>& onData) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    if (errorsToOutput) {
      dup2(pipeFds[1], 2);
    } else {
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Stored before the reading starts, so another thread can end the command while this one is
  // blocked in read.
  if (childPid) childPid->store(pid);
  // The parent must close its writing end, or read would never report the end of the output.
  close(pipeFds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  // Reads to the end before waiting for the child. The other way round, a child with more output
  // than the pipe holds would block for ever.
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    if (onData) onData(buf, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BackgroundCommand::Start(const std::vector<std::string>& argv) {
  // Ends an earlier run first: assigning to a thread that is still joinable would terminate the
  // program.
  Stop();
  {
    std::lock_guard<std::mutex> g(m_outputLock);
    m_output.clear();
  }
  // The stored pid is that of the timeout program, which passes the SIGTERM from Stop on to the
  // command.
  std::vector<std::string> bounded = {"timeout", "20"};
  bounded.insert(bounded.end(), argv.begin(), argv.end());
  // The arguments are copied into the thread because it outlives this call. It also uses the
  // object itself, which is why the destructor calls Stop.
  m_thread = std::thread([this, bounded] {
    RunCommand(bounded, nullptr, false, &m_pid, [this](const char* p, size_t n) {
      std::lock_guard<std::mutex> g(m_outputLock);
      m_output.append(p, n);
    });
  });
}

bool BackgroundCommand::WaitForOutput(const std::string& text, int timeoutMs) {
  // Looks before it sleeps, so a timeout of 0 still checks once. The lock is released during the
  // sleep to let the other thread add output.
  for (int waited = 0;; waited += 10) {
    {
      std::lock_guard<std::mutex> g(m_outputLock);
      if (m_output.find(text) != std::string::npos) return true;
    }
    if (waited >= timeoutMs) return false;
    usleep(10000);
  }
}

std::string BackgroundCommand::Stop(const std::string& until) {
  // Never started or already stopped: returns the output of the last run, if there was one.
  if (!m_thread.joinable()) return m_output;
  if (until.empty()) {
    // Its output may still be on the way: a short wait before the end.
    usleep(500000);
  } else {
    WaitForOutput(until, 10000);
  }
  // The pid is stored by the other thread after its fork, so a Stop right after Start waits up to
  // one second (100 times 10 ms) for it to appear.
  for (int i = 0; i < 100 && m_pid.load() <= 0; ++i) usleep(10000);
  if (m_pid.load() > 0) kill(m_pid.load(), SIGTERM);
  // After the join no other thread writes the output, so it is returned without the lock.
  m_thread.join();
  m_pid = 0;
  return m_output;
}

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  // The address is zeroed, so the bind asks for port 0 and the kernel picks one, which getsockname
  // reads back. A failure leaves 0, which OnAFreePort counts as a failed attempt.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool HavePostgres() {
  // psql is looked for on PATH because Psql runs it by its bare name, unlike the server programs.
  return IsExecutable(PgBinDir() + "/initdb") && IsExecutable(PgBinDir() + "/postgres") && OnPath("psql");
}
bool HaveRedis() { return OnPath("redis-server") && OnPath("redis-cli"); }

// ---- PostgreSQL ----

bool PostgresServer::Start(const PostgresOptions& options) {
  Stop();
  // Kept as a member because Restart goes through Launch again and must use the same settings.
  m_options = options;
  m_error.clear();
  const RunUser user = PostgresUser();
  m_folder = MakeFolder(user);
  if (m_folder.empty()) {
    m_error = "cannot make a temporary folder";
    return false;
  }
  pid_t initdb = SpawnTied({PgBinDir() + "/initdb", "-D", m_folder + "/pg", "-U", "postgres", "-A", "trust", "-E",
                            "UTF8", "--locale=C.UTF-8", "--no-sync"},
                           m_folder + "/initdb.log", user);
  int status = 0;
  if (initdb < 0 || waitpid(initdb, &status, 0) != initdb || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The log is read before Stop, which removes the folder it is in.
    m_error = "initdb failed: " + ReadFile(m_folder + "/initdb.log");
    Stop();
    return false;
  }
  if (OnAFreePort(m_port, [this] { return Launch(); })) return true;
  // Stop leaves the error text alone, so LastError still describes the last attempt.
  Stop();
  return false;
}

bool PostgresServer::Launch() {
  const char* sync = m_options.synchronousCommit ? "on" : "off";
  // Needs the folder, port and options to be set. One option drives both synchronous_commit and
  // fsync, and the Unix socket goes into the server's own folder, so it is removed with it.
  std::vector<std::string> argv = {PgBinDir() + "/postgres",
                                   "-D",
                                   m_folder + "/pg",
                                   "-p",
                                   std::to_string(m_port),
                                   "-k",
                                   m_folder,
                                   "-c",
                                   "listen_addresses=127.0.0.1",
                                   "-c",
                                   std::string("synchronous_commit=") + sync,
                                   "-c",
                                   std::string("fsync=") + sync,
                                   "-c",
                                   "full_page_writes=off",
                                   "-c",
                                   "max_connections=64"};
  if (m_options.logStatements) {
    argv.push_back("-c");
    argv.push_back("log_statement=all");
  }
  m_pid = SpawnTied(argv, m_folder + "/pg.log", PostgresUser());
  if (m_pid < 0) {
    m_error = "fork failed";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    // A server that gives up early, for example on a taken port, is noticed here instead of after
    // the full 30 seconds.
    if (!ChildAlive(m_pid)) {
      m_pid = -1;
      m_error = "postgres exited: " + LogText();
      return false;
    }
    // pg_isready returns 0 only when connections are accepted, so a server still in recovery keeps
    // the loop waiting.
    if (RunCommand({PgBinDir() + "/pg_isready", "-q", "-h", "127.0.0.1", "-U", "postgres", "-d", "postgres", "-p",
                    std::to_string(m_port)}) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  m_error = "postgres did not become ready: " + LogText();
  StopChild(m_pid, SIGKILL);
  return false;
}

// The process ends before its folder is removed. Both steps do nothing when there is nothing to
// end, so the destructor may follow an explicit Stop.
void PostgresServer::Stop() {
  StopChild(m_pid, SIGINT);  // fast shutdown
  if (!m_folder.empty()) RunCommand({"rm", "-rf", m_folder});
  m_folder.clear();
}

bool PostgresServer::Restart() {
  if (m_folder.empty()) return false;
  // Does nothing after Crash, which has already set the pid to -1.
  StopChild(m_pid, SIGINT);
  // After a crash the old backends may hold the shared memory for a moment: the start is refused then.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (Launch()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

// Keeps the folder and the port, which is all that Restart needs.
void PostgresServer::Crash() { StopChild(m_pid, SIGKILL); }

std::string PostgresServer::ConnInfo() const {
  return "host=127.0.0.1 port=" + std::to_string(m_port) + " user=postgres dbname=postgres connect_timeout=10";
}

// The error output is joined to the returned text, so a failed statement returns its message.
std::string PostgresServer::Psql(const std::string& sql, bool* ok) const {
  std::string out;
  const int rc = RunCommand({"psql", "-XAtq", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", std::to_string(m_port),
                             "-U", "postgres", "-d", "postgres", "-c", sql},
                            &out, true);
  if (ok) *ok = rc == 0;
  return out;
}

std::string PostgresServer::LogText() const {
  return m_folder.empty() ? std::string() : ReadFile(m_folder + "/pg.log");
}

// ---- Redis ----

bool RedisServer::Start(const RedisOptions& options) {
  Stop();
  m_options = options;
  m_error.clear();
  // Redis is started as the current user, also when that is root, so the folder needs no other
  // owner.
  m_folder = MakeFolder(RunUser{});
  if (m_folder.empty()) {
    m_error = "cannot make a temporary folder";
    return false;
  }
  if (options.tls) {
    std::string out;
    if (RunCommand(
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_folder + "/key.pem", "-out",
             CertFile(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            &out, true) != 0) {
      m_error = "openssl req failed: " + out;
      Stop();
      return false;
    }
  }
  if (OnAFreePort(m_port, [this] { return Launch(); })) return true;
  Stop();
  return false;
}

bool RedisServer::Answers() const {
  if (m_options.tls) {
    std::string out;
    // No password is given, so a server that requires one replies NOAUTH, which proves just as
    // well that it is serving.
    RunCommand({"redis-cli", "--tls", "--cacert", CertFile(), "-h", "127.0.0.1", "-p", std::to_string(m_port), "PING"},
               &out, true);
    return out.find("PONG") != std::string::npos || out.find("NOAUTH") != std::string::npos;
  }
  // Any reply (PONG, or NOAUTH with a password) means it serves.
  const std::string reply = AskLoopback(m_port, "PING\r\n");
  // In the Redis protocol a simple reply starts with "+" and an error with "-".
  return !reply.empty() && (reply[0] == '+' || reply[0] == '-');
}

bool RedisServer::Launch() {
  {
    // Written anew at each launch because the port may differ between attempts. The block closes
    // the file before the server reads it.
    std::ofstream conf(m_folder + "/redis.conf", std::ios::trunc);
    if (m_options.tls)
      conf << "port 0\ntls-port " << m_port << "\ntls-cert-file " << m_folder << "/cert.pem\ntls-key-file " << m_folder
           << "/key.pem\ntls-ca-cert-file " << m_folder << "/cert.pem\ntls-auth-clients no\n";
    else
      conf << "port " << m_port << "\n";
    conf << "bind 127.0.0.1\ndir " << m_folder << "\nsave \"\"\nappendonly no\n"
         << "daemonize no\nlogfile " << m_folder << "/redis.log\n";
    if (!m_options.requirePass.empty()) conf << "requirepass " << m_options.requirePass << "\n";
    if (!m_options.aclUser.empty())
      conf << "user " << m_options.aclUser << " on >" << m_options.aclPassword << " ~* &* +@all\n";
  }
  m_pid = SpawnTied({"redis-server", m_folder + "/redis.conf"}, m_folder + "/redis.out", RunUser{});
  if (m_pid < 0) {
    m_error = "fork failed";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (!ChildAlive(m_pid)) {
      m_pid = -1;
      // What the server prints outside its log file is in redis.out, so the message joins both.
      m_error = "redis-server exited: " + ReadFile(m_folder + "/redis.log") + ReadFile(m_folder + "/redis.out");
      return false;
    }
    if (Answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_error = "redis-server did not answer";
  StopChild(m_pid, SIGKILL);
  return false;
}

void RedisServer::Stop() {
  StopChild(m_pid, SIGTERM);
  if (!m_folder.empty()) RunCommand({"rm", "-rf", m_folder});
  m_folder.clear();
}

bool RedisServer::Restart() {
  if (m_folder.empty()) return false;
  StopChild(m_pid, SIGTERM);
  // Tries the old port once and no other, so clients can keep the address they have.
  return Launch();
}

std::string RedisServer::Cli(const std::vector<std::string>& args, bool* ok) const {
  std::vector<std::string> argv = {"redis-cli", "-h", "127.0.0.1", "-p", std::to_string(m_port)};
  if (m_options.tls) {
    argv.push_back("--tls");
    argv.push_back("--cacert");
    argv.push_back(CertFile());
  }
  if (!m_options.requirePass.empty()) {
    // The error output is part of the result, so the warning about a password on the command line
    // would otherwise mix with the reply.
    argv.push_back("--no-auth-warning");
    argv.push_back("-a");
    argv.push_back(m_options.requirePass);
  }
  // The command comes last, since redis-cli takes its options before it.
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int rc = RunCommand(argv, &out, true);
  if (ok) *ok = rc == 0;
  return out;
}

// ---- shared servers ----

namespace {

std::unique_ptr<PostgresServer>& PostgresSlot() {
  static std::unique_ptr<PostgresServer> s;
  return s;
}
std::unique_ptr<RedisServer>& RedisSlot() {
  static std::unique_ptr<RedisServer> s;
  return s;
}
bool g_postgresFailed = false;
bool g_redisFailed = false;

// The shared server of one kind: started once, and not tried again after a failed start.
template <class Server>
Server* Shared(std::unique_ptr<Server>& slot, bool& failed, const char* what) {
  // One flag exists per server type, so the exit hook may be registered twice; its second run
  // finds empty slots. The caller has already created its slot, so the hook runs before that slot
  // is destroyed.
  static bool stopAtExit = false;
  if (!stopAtExit) {
    stopAtExit = true;
    std::atexit(StopSharedServers);
  }
  // After a failed start each further call returns null at once. After StopSharedServers the slot
  // is empty without that mark, so a new call starts a new server.
  if (!slot && !failed) {
    auto s = std::make_unique<Server>();
    if (!s->Start()) {
      std::fprintf(stderr, "TestServers: %s did not start: %s\n", what, s->LastError().c_str());
      failed = true;
      return nullptr;
    }
    // Only a started server reaches the slot; a failed one is destroyed on return.
    slot = std::move(s);
  }
  return slot.get();
}

}  // namespace

void StopSharedServers() {
  // Emptying a slot runs the destructor, which calls Stop, so repeated calls do no harm.
  PostgresSlot().reset();
  RedisSlot().reset();
}

PostgresServer* SharedPostgres() { return Shared(PostgresSlot(), g_postgresFailed, "PostgreSQL"); }
RedisServer* SharedRedis() { return Shared(RedisSlot(), g_redisFailed, "Redis"); }

}  // namespace TestServers
