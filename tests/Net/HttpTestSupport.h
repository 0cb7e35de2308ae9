// Real servers for the network tests, started by the test on loopback with free ports in a temporary
// folder and stopped by pid: nginx with a configuration of the test's own, a python3 HTTPS sink that
// records what it receives, certificates made with `openssl req`. Plus the console start-up and a loop
// that runs the HTTP client until a future is ready.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Console/CVar.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/FileSystem/TempDir.h"
#include "Net/HTTPClient.h"
#include "Net/LoopbackPorts.h"
#include "Net/NetTestSupport.h"

namespace nettest {

inline void EnsureConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

inline void SetVar(const char* name, const char* value) {
  CVar* v = CVar::Find(StringView(name));
  ASSERT_NE(v, nullptr) << name;
  ASSERT_TRUE(v->SetString(StringView(value))) << name << "=" << value;
}

inline int Run(const std::string& command) { return std::system(command.c_str()); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using NetTest::Child;

inline bool WaitForPort(int port, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (PortAccepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

using NetTest::MakeCertificate;

// nginx on 127.0.0.1: plain HTTP on `port`, HTTPS on `tlsPort` with the certificate "server".
// `locations`: more location blocks of the test's own for the server.
class Nginx {
 public:
  explicit Nginx(const TempDir& dir, bool tls = false, const std::string& certNames = "IP:127.0.0.1,DNS:localhost",
                 const std::string& locations = "")
      : m_dir(dir.path()), m_locations(locations) {
    if (tls && !MakeCertificate(m_dir, "server", certNames)) return;
    // nginx's worker runs as an unprivileged user: the served folder must be readable to it.
    Run("mkdir -p " + m_dir + "/files " + m_dir + "/tmp && chmod 755 " + m_dir + " " + m_dir + "/files");
    // A free port may be taken by another test between the look and nginx's bind: nginx then exits,
    // and the next attempt takes other ports. It has bound once it wrote its pid file.
    for (int attempt = 0; attempt < 4 && !ready; ++attempt) {
      port = FreePort();
      tlsPort = tls ? FreePort() : 0;
      std::remove((m_dir + "/nginx.pid").c_str());
      WriteConfig(tls);
      m_child.StartShell(NetTest::SystemBinary("nginx") + " -p " + m_dir + " -c " + m_dir + "/nginx.conf -e " + m_dir + "/error.log");
      for (int waited = 0; waited < 5000 && !m_child.Exited(); waited += 20) {
        if (!ReadFile(m_dir + "/nginx.pid").empty() && PortAccepts(port) && (!tls || PortAccepts(tlsPort))) {
          ready = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!ready) m_child.Stop();
    }
  }
  void WriteConfig(bool tls) {
    std::ofstream conf(m_dir + "/nginx.conf");
    conf << "worker_processes 1;\ndaemon off;\npid " << m_dir << "/nginx.pid;\nerror_log " << m_dir
         << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
         << "  access_log " << m_dir << "/access.log;\n"
         << "  client_body_temp_path " << m_dir << "/tmp/body; proxy_temp_path " << m_dir << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << m_dir << "/tmp/fcgi; uwsgi_temp_path " << m_dir << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << m_dir << "/tmp/scgi;\n"
         << "  keepalive_requests 100000;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n";
    if (tls)
      conf << "    listen 127.0.0.1:" << tlsPort << " ssl;\n    ssl_certificate " << m_dir
           << "/server.pem;\n    ssl_certificate_key " << m_dir << "/server.key;\n";
    conf << "    location /echo { add_header X-Method $request_method; return 200 \"$request_method "
            "len=$content_length type=$http_content_type test=$http_x_test\"; }\n"
         << "    location /status/404 { return 404 \"missing\"; }\n"
         << "    location /status/503 { return 503 \"busy\"; }\n"
         << "    location /moved { return 302 /echo; }\n"
         << "    location /files/ { alias " << m_dir << "/files/; }\n"
         << "    location /hello { default_type application/json; return 200 '{\"hello\":\"world\"}'; }\n"
         << m_locations << "  }\n}\n";
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string TlsUrl(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(tlsPort) + path; }
  std::string FilesDir() const { return m_dir + "/files"; }
  std::string AccessLog() const { return ReadFile(m_dir + "/access.log"); }
  std::string CertPath() const { return m_dir + "/server.pem"; }
  void Stop() { m_child.Stop(); }

  int port = 0;
  int tlsPort = 0;
  bool ready = false;

 private:
  std::string m_dir;
  std::string m_locations;
  Child m_child;
};

// A python3 HTTPS server of the test's own. `handler` is the script's body and defines the request
// handler class `Handler`; the lines that serve it over TLS come after it. The server runs as
// "python3 <script> <port> <cert> <key> <args> <ready file>" (the handler may read its own arguments
// from sys.argv[4:-1]) and writes the ready file once it has bound. A port taken meanwhile makes it
// exit, and another is tried. Stopped by pid when destroyed.
class PythonHttps {
 public:
  PythonHttps(const std::string& script, const std::string& handler, const std::string& cert, const std::string& key,
              const std::string& args) {
    std::ofstream(script) << handler << kServe;
    const std::string readyFile = script + ".ready";
    for (int attempt = 0; attempt < 4 && !ready; ++attempt) {
      port = FreePort();
      std::remove(readyFile.c_str());
      m_child.Stop();
      m_child.StartShell("python3 " + script + " " + std::to_string(port) + " " + cert + " " + key + " " + args + " " +
                         readyFile);
      for (int waited = 0; waited < 10000 && !m_child.Exited() && !ready; waited += 20) {
        ready = std::ifstream(readyFile).good();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

  int port = 0;
  bool ready = false;

 private:
  static constexpr const char* kServe = R"PY(
import ssl as _ssl, sys as _sys
from http.server import ThreadingHTTPServer as _Server
_server = _Server(("127.0.0.1", int(_sys.argv[1])), Handler)
_context = _ssl.SSLContext(_ssl.PROTOCOL_TLS_SERVER)
_context.load_cert_chain(_sys.argv[2], _sys.argv[3])
_server.socket = _context.wrap_socket(_server.socket, server_side=True)
open(_sys.argv[-1], "w").close()
_server.serve_forever()
)PY";
  Child m_child;
};

// The records a server wrote as JSON lines to `path` after the first `seen`, waiting up to 3 s until
// `expected` new ones are there; `seen` moves past what is returned.
inline std::vector<Dict> NewJsonLines(const std::string& path, size_t& seen, size_t expected) {
  std::vector<Dict> out;
  for (int waited = 0; waited < 3000; waited += 10) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (lines.size() >= seen + expected) {
      for (size_t i = seen; i < lines.size(); ++i) {
        out.emplace_back();
        EXPECT_TRUE(ParseJSONToDict(StringView(lines[i].data(), u32(lines[i].size())), out.back())) << lines[i];
      }
      seen = lines.size();
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

// A UDP socket on loopback that catches datagrams, as a statsd collector would.
struct UdpCollector {
  LoopbackSocket socket{SOCK_DGRAM};
  int fd = socket.fd;
  int port = socket.port;
  // The next datagram, or "" when none comes within waitMs.
  std::string Next(int waitMs = 2000) {
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
};

// A server that accepts connections and never answers.
struct SilentServer {
  LoopbackSocket socket{SOCK_STREAM, true};
  std::string Url(const std::string& path = "/never") const {
    return "http://127.0.0.1:" + std::to_string(socket.port) + path;
  }
};

// Runs the client's update until the future is ready (at most ms milliseconds).
template <class T>
bool Pump(Future<T>& f, int ms = 10000) {
  HTTPClient* c = HTTPClient::Get();
  for (int waited = 0; waited < ms && !f.IsReady(); waited += 5) {
    c->Update();
    if (!f.IsReady()) c->WaitForActivity(5);
  }
  return f.IsReady();
}

inline std::string Str(StringView v) { return std::string(v.ptr, v.len); }

}  // namespace nettest
