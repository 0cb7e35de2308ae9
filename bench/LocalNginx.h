// nginx for the benchmarks: one process on a free loopback port in a temporary folder, answering
// every request with `return 200` of the given JSON text, stopped by pid. master_process off keeps
// the one serving process at the pid we hold, so its memory can be read beside ours.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Net/LoopbackPorts.h"
#include "Net/NetTestSupport.h"

struct LocalNginx {
  std::string dir;
  int port = 0;
  NetTest::Child process;
  pid_t pid = -1;  // the serving process
  explicit LocalNginx(const std::string& json, int connections = 1024, bool singleProcess = false) {
    char tmpl[] = "/tmp/nginx-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    port = FreePort();
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes 1;\ndaemon off;\n"
         << (singleProcess ? "master_process off;\n" : "") << "worker_rlimit_nofile " << (connections * 2 + 64)
         << ";\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\nevents { worker_connections "
         << connections << "; }\nhttp {\n  access_log off;\n"
         << "  keepalive_requests 1000000;\n  keepalive_timeout 300s;\n  client_body_temp_path " << dir
         << "/b; proxy_temp_path " << dir << "/p; fastcgi_temp_path " << dir << "/f; uwsgi_temp_path " << dir
         << "/u; scgi_temp_path " << dir << "/s;\n  server {\n    listen 127.0.0.1:" << port
         << ";\n    location / { default_type application/json; return 200 '" << json << "'; }\n  }\n}\n";
    conf.close();
    process.Start({NetTest::SystemBinary("nginx"), "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"}, "");
    pid = process.Pid();
    for (int i = 0; i < 250 && !PortAccepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A benchmark against a peer that is not there would print figures of nothing.
    if (!PortAccepts(port)) {
      std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", dir.c_str());
      std::exit(1);
    }
  }
  ~LocalNginx() {
    process.Stop();
    std::system(("rm -rf " + dir).c_str());
  }
  LocalNginx(const LocalNginx&) = delete;
  LocalNginx& operator=(const LocalNginx&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// nginx terminating TLS on a free loopback port with a certificate made here for 127.0.0.1 (`CertPath`,
// its own CA) and passing WebSocket upgrades of `path` on to a plain HTTP port of ours.
struct LocalTlsProxy {
  NetTest::TempDir dir;
  int port = 0;
  bool ready = false;
  NetTest::Child process;
  LocalTlsProxy(int upstreamPort, const std::string& path) {
    if (!NetTest::MakeCertificate(dir.Path(), "server", "IP:127.0.0.1")) return;
    port = FreePort();
    const std::string d = dir.Path();
    std::ofstream conf(d + "/nginx.conf");
    conf << "worker_processes 1;\ndaemon off;\npid " << d << "/nginx.pid;\nerror_log " << d
         << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  client_body_temp_path " << d
         << "/b; proxy_temp_path " << d << "/p; fastcgi_temp_path " << d << "/f; uwsgi_temp_path " << d
         << "/u; scgi_temp_path " << d << "/s;\n  server {\n    listen 127.0.0.1:" << port
         << " ssl;\n    ssl_certificate " << d << "/server.pem;\n    ssl_certificate_key " << d
         << "/server.key;\n    location " << path << " { proxy_pass http://127.0.0.1:" << upstreamPort
         << "; proxy_http_version 1.1; proxy_set_header Upgrade $http_upgrade; proxy_set_header Connection upgrade;"
            " proxy_buffering off; proxy_read_timeout 300s; }\n  }\n}\n";
    conf.close();
    process.Start({NetTest::SystemBinary("nginx"), "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"}, "");
    for (int i = 0; i < 250 && !(ready = PortAccepts(port)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ready) {
      std::fprintf(stderr, "nginx (TLS proxy) did not start (see %s/error.log)\n", d.c_str());
      std::exit(1);
    }
  }
  ~LocalTlsProxy() { process.Stop(); }
  LocalTlsProxy(const LocalTlsProxy&) = delete;
  LocalTlsProxy& operator=(const LocalTlsProxy&) = delete;
  std::string CertPath() const { return dir.Path() + "/server.pem"; }
};
