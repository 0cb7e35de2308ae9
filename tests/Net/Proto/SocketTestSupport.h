// Pieces of the tests that run proto links over real sockets: a loopback address, a server with its
// socket transport and a handler, an echo addressed to a peer's test service, and the wait for a
// child process.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

#include "Net/AsyncService.h"
#include "Net/Proto/ProtoSocketTransport.h"
#include "ProtoTestSupport.h"

namespace prototest {

inline Net::NetAddress Loopback(u16 port) {
  Net::NetAddress a;
  a.host = 0x7F000001;
  a.port = port;
  return a;
}

// One server of a role with its socket transport, a handler for the test set and its own name.
struct SocketNode {
  TestRoles roles;
  std::unique_ptr<ProtoServer> server = std::make_unique<ProtoServer>();
  ProtoSocketTransport transport;
  RecordingHandler handler;

  SocketNode(const char* name, u32 role, bool strict, u32 version) : roles(role, strict) {
    server->Init(&roles);
    server->SetTransport(&transport);
    server->SetMyPeerId(PeerID(name));
    server->Channels().Register(kTestSetId, version, TestFactory);
    ProtoRouteQuery any;
    any.mask = 0xFFFF;
    any.value = kServiceType;
    server->Channels().AddHandler(kTestSetId, any, &handler);
    handler.server = server.get();
  }
  ~SocketNode() { server->Shutdown(); }
};

// An echo to the test service on the named peer, from this one.
inline ProtoMsgPtr EchoTo(const char* peer, const char* from, u32 value, std::string text = "") {
  ProtoMsgPtr m = MakeEcho(value, static_cast<std::string&&>(text));
  TestMessage& t = As(*m);
  t.dest.peerId = PeerID(peer);
  t.dest.objId.idType = kServiceType;
  t.dest.objId.id64 = 1;
  t.src.peerId = PeerID(from);
  return m;
}

// Polls the sockets and runs the servers (null ones skipped) until done or the time is up; bounded by
// time, not rounds, since a peer in another process may not have run at all yet.
template <class Done>
bool RunServersUntil(std::initializer_list<ProtoServer*> servers, Done done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Vesnor::async::AsyncService::Poll(1);
    for (ProtoServer* s : servers)
      if (s) s->Update();
  }
  return done();
}

// The child's exit status once it ends while step() runs (about five seconds at most); killed after.
template <class Step>
int WaitChild(pid_t child, Step step) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    step();
    ::usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace prototest
