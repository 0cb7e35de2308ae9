// The socket service on loopback: echo through a socat peer, accept, failed connects, resets, write
// time-outs, the growth warning, and a clean shutdown.
#include "Net/AsyncService.h"

#include <gtest/gtest.h>
#include <uv.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Logging/Logger.h"
#include "Net/NetTestSupport.h"

namespace Net_AsyncService_test {
using namespace Vesnor::async;
using NetTest::Loopback;

namespace {

class AsyncServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
    m_service = AsyncService::Get();
    ASSERT_NE(m_service, nullptr);
  }
  void TearDown() override {
    AsyncService::Shutdown();  // traps when a socket, timer or resolution was left behind
    EXPECT_EQ(AsyncService::Get(), nullptr);
  }

  // A connected client socket to the port; fails the test when it does not connect.
  AsyncSocket Connect(u16 port, i32* statusOut = nullptr) {
    AsyncSocket s;
    m_service->AllocateSocket(s, "test-client");
    EXPECT_TRUE(s);
    bool done = false;
    i32 status = 1;
    EXPECT_TRUE(m_service->SocketConnect(s, Loopback(port), [&](AsyncSocket&, i32 st) {
      status = st;
      done = true;
    }));
    EXPECT_TRUE(NetTest::PollUntil([&] { return done; }));
    if (statusOut) *statusOut = status;
    return s;
  }

  AsyncService* m_service = nullptr;
};

CVar* Var(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  EXPECT_NE(v, nullptr) << name;
  return v;
}

// Echo of a few messages through a socat peer, reading with the service's continuous read.
TEST_F(AsyncServiceTest, TcpEchoThroughSocat) {
  NetTest::TempDir dir;
  const u16 port = NetTest::FreePort();
  NetTest::Child socat;
  ASSERT_TRUE(socat.Start({"socat", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"},
                          dir.File("socat.log")));
  ASSERT_TRUE(socat.WaitForPort(port));

  i32 status = 1;
  AsyncSocket s = Connect(port, &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(AsyncService::IsConnected(s));
  EXPECT_GE(AsyncService::SocketFd(s), 0);

  static u8 buffer[4096];
  std::string received;
  i32 endStatus = 0;
  ASSERT_TRUE(
      AsyncService::SocketRead(s, {buffer, sizeof(buffer)}, [&](AsyncSocket&, i32 st, const AsyncReadBuffer& b, i32 n) {
        if (st == 0)
          received.append(reinterpret_cast<const char*>(b.data), size_t(n));
        else
          endStatus = st;
      }));
  const std::string messages[] = {"hello", std::string(3000, 'x'), "last line\n"};
  std::string expected;
  for (const std::string& m : messages) {
    bool written = false;
    i32 writeStatus = 1;
    AsyncService::SocketWrite(s, m.data(), u32(m.size()), 0, [&](AsyncSocket&, i32 st) {
      writeStatus = st;
      written = true;
    });
    ASSERT_TRUE(NetTest::PollUntil([&] { return written; }));
    EXPECT_EQ(writeStatus, 0);
    expected += m;
  }
  ASSERT_TRUE(NetTest::PollUntil([&] { return received.size() >= expected.size(); }));
  EXPECT_EQ(received, expected);

  // The peer going away ends the stream with UV_EOF (or a reset mapped to it).
  socat.Stop();
  ASSERT_TRUE(NetTest::PollUntil([&] { return endStatus != 0; }));
  EXPECT_EQ(endStatus, UV_EOF);
  s.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

// Datagrams through a socat UDP echo: each comes back whole, from the peer's address.
TEST_F(AsyncServiceTest, UdpEchoThroughSocat) {
  NetTest::TempDir dir;
  const u16 port = NetTest::FreePort(SOCK_DGRAM);
  NetTest::Child socat;
  ASSERT_TRUE(socat.Start({"socat", "UDP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"},
                          dir.File("socat-udp.log")));
  ASSERT_TRUE(socat.WaitForUdpPort(port));

  AsyncUdpSocket udp;
  ASSERT_TRUE(udp.Open(m_service, Loopback(0), "test-udp"));
  EXPECT_NE(udp.LocalAddress().port, 0);
  static u8 buffer[2048];
  std::vector<std::string> got;
  Net::NetAddress from;
  ASSERT_TRUE(
      udp.StartReceive({buffer, sizeof(buffer)}, [&](i32 st, const AsyncReadBuffer& b, i32 n, Net::NetAddress a) {
        if (st == 0 && n > 0) {
          got.emplace_back(reinterpret_cast<const char*>(b.data), size_t(n));
          from = a;
        }
      }));
  const std::vector<std::string> datagrams = {"one", std::string(1400, 'd'), "three"};
  for (size_t i = 0; i < datagrams.size(); ++i) {
    EXPECT_EQ(udp.TrySend(Loopback(port), datagrams[i].data(), u32(datagrams[i].size())), i32(datagrams[i].size()));
    ASSERT_TRUE(NetTest::PollUntil([&] { return got.size() > i; }));  // one at a time: UDP may reorder
  }
  EXPECT_EQ(got, datagrams);
  EXPECT_EQ(from.host, 0x7F000001u);
  EXPECT_EQ(from.port, port);
  udp.Close();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveUdpSocketCount() == 0; }));
}

// Listener and client of the same service: the accepted socket belongs to the handler, and releasing the
// listener does not close it.
TEST_F(AsyncServiceTest, AcceptedSocketOutlivesItsListener) {
  AsyncSocket listener;
  m_service->AllocateSocket(listener, "test-listener");
  AsyncSocket accepted;
  ASSERT_TRUE(m_service->SocketListen(listener, Loopback(0), [&](AsyncSocket&, i32 st, AsyncSocket&& s) {
    EXPECT_EQ(st, 0);
    accepted = std::move(s);
  }));
  const u16 port = AsyncService::RemoteAddress(listener).port;
  ASSERT_NE(port, 0);

  AsyncSocket client = Connect(port);
  ASSERT_TRUE(NetTest::PollUntil([&] { return bool(accepted); }));
  EXPECT_EQ(AsyncService::RemoteAddress(accepted).host, 0x7F000001u);
  EXPECT_TRUE(AsyncService::IsConnected(accepted));

  listener.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return !NetTest::IsListening(port); }));  // the listener closed
  // The accepted socket still carries data both ways.
  static u8 buffer[64];
  std::string got;
  ASSERT_TRUE(AsyncService::SocketRead(accepted, {buffer, sizeof(buffer)},
                                       [&](AsyncSocket&, i32 st, const AsyncReadBuffer& b, i32 n) {
                                         if (st == 0) got.append(reinterpret_cast<const char*>(b.data), size_t(n));
                                       }));
  const char ping[] = "ping";
  EXPECT_EQ(AsyncService::SocketTryWrite(client, ping, 4), 4);
  ASSERT_TRUE(NetTest::PollUntil([&] { return got == "ping"; }));

  client.Reset();
  accepted.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

// A listen handler may release its own listener (take one connection, then stop listening); the
// handler it runs in stays valid, and the port is free again afterwards.
TEST_F(AsyncServiceTest, ListenHandlerReleasesItsListener) {
  AsyncSocket listener;
  m_service->AllocateSocket(listener, "one-shot-listener");
  AsyncSocket accepted;
  std::string tag = "kept alive by the handler";  // handler state that must survive the call
  ASSERT_TRUE(m_service->SocketListen(listener, Loopback(0), [&, tag](AsyncSocket&, i32, AsyncSocket&& s) {
    accepted = std::move(s);
    listener.Reset();
    EXPECT_EQ(tag, "kept alive by the handler");
  }));
  const u16 port = AsyncService::RemoteAddress(listener).port;
  AsyncSocket client = Connect(port);
  ASSERT_TRUE(NetTest::PollUntil([&] { return bool(accepted) && m_service->LiveSocketCount() == 2; }));
  EXPECT_FALSE(NetTest::IsListening(port));
  client.Reset();
  accepted.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

// A refused connect calls its handler once with the code and clears the address; the same socket then
// connects once something listens there.
TEST_F(AsyncServiceTest, FailedConnectCallsOnceAndCanBeRetried) {
  const u16 port = NetTest::FreePort();
  AsyncSocket s;
  m_service->AllocateSocket(s, "retry");
  int calls = 0;
  i32 status = 0;
  ASSERT_TRUE(m_service->SocketConnect(s, Loopback(port), [&](AsyncSocket&, i32 st) {
    ++calls;
    status = st;
  }));
  ASSERT_TRUE(NetTest::PollUntil([&] { return calls > 0; }));
  for (int i = 0; i < 5; ++i) AsyncService::Poll(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, UV_ECONNREFUSED);
  EXPECT_FALSE(AsyncService::IsConnected(s));
  EXPECT_EQ(AsyncService::RemoteAddress(s).port, 0);

  NetTest::TempDir dir;
  NetTest::Child socat;
  ASSERT_TRUE(socat.Start({"socat", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"},
                          dir.File("socat.log")));
  ASSERT_TRUE(socat.WaitForPort(port));
  bool connected = false;
  ASSERT_TRUE(m_service->SocketConnect(s, Loopback(port), [&](AsyncSocket&, i32 st) {
    status = st;
    connected = true;
  }));
  ASSERT_TRUE(NetTest::PollUntil([&] { return connected; }));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(AsyncService::IsConnected(s));
  s.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

// A peer that resets the connection: UV_EOF without a log line while async_ignoreConnResetErr is set,
// UV_ECONNRESET with a WARNING when it is 0.
TEST_F(AsyncServiceTest, PeerResetMapping) {
  struct Case {
    i32 ignore;
    i32 expected;
    int warnings;
  };
  const Case cases[] = {{1, UV_EOF, 0}, {0, UV_ECONNRESET, 1}};
  CVar* ignore = Var("async_ignoreConnResetErr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignore);
    ignore->SetInt(c.ignore);
    // A plain server socket that accepts and closes with SO_LINGER 0, which sends a reset.
    NetTest::PlainListener server;
    ASSERT_TRUE(server.Open());
    AsyncSocket s = Connect(server.port);
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    static u8 buffer[64];
    i32 status = 0;
    NetTest::LogCatcher log;
    ASSERT_TRUE(AsyncService::SocketRead(s, {buffer, sizeof(buffer)},
                                         [&](AsyncSocket&, i32 st, const AsyncReadBuffer&, i32) { status = st; }));
    linger lg{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close(peer);
    ASSERT_TRUE(NetTest::PollUntil([&] { return status != 0; }));
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(log.Count(LOG_WARNING, "read: error"), c.warnings);
    s.Reset();
    server.Close();
    ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
  }
  ignore->ResetToDefault();
}

// A write that cannot finish because the peer does not read: the handler runs once, with UV_ETIMEDOUT;
// the request's later end calls nothing; and the socket, once released, goes at once instead of waiting
// behind the stuck bytes for a peer that does not read.
TEST_F(AsyncServiceTest, WriteTimeOutCallsOnceAndTheSocketGoesAtOnce) {
  NetTest::PlainListener server;
  ASSERT_TRUE(server.Open());
  AsyncSocket s = Connect(server.port);
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);

  std::string big(64 << 20, 'w');  // far more than both socket buffers hold
  int calls = 0;
  i32 status = 0;
  NetTest::LogCatcher log;
  AsyncService::SocketWrite(s, big.data(), u32(big.size()), 50, [&](AsyncSocket&, i32 st) {
    ++calls;
    status = st;
  });
  ASSERT_TRUE(NetTest::PollUntil([&] { return calls > 0; }));
  EXPECT_EQ(status, UV_ETIMEDOUT);
  EXPECT_EQ(log.Count(LOG_ERROR, "write/timeout: error"), 1);
  s.Reset();
  EXPECT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
  EXPECT_EQ(calls, 1);
  close(peer);  // only now does the peer go
}

// Writing to a peer that has gone returns a code; it does not end the process with SIGPIPE.
TEST_F(AsyncServiceTest, TryWriteToAGonePeerReturnsACode) {
  NetTest::PlainListener server;
  ASSERT_TRUE(server.Open());
  AsyncSocket s = Connect(server.port);
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);
  close(peer);
  const char data[] = "after the peer left";
  i32 rc = 0;
  // The first write may still be taken (the peer answers it with a reset); a later one fails.
  ASSERT_TRUE(NetTest::PollUntil([&] {
    rc = AsyncService::SocketTryWrite(s, data, sizeof(data));
    return rc < 0 && rc != UV_EAGAIN;
  }));
  EXPECT_TRUE(rc == UV_EPIPE || rc == UV_ECONNRESET) << rc;
  s.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

// The growth warning: first at 100 live sockets, then each further 50, counted from the last warning.
TEST_F(AsyncServiceTest, AliveSocketWaterline) {
  AsyncCounters& counters = AsyncService::Counters();
  ASSERT_EQ(counters.socketsAllocated - counters.contextsFreed, 0);
  counters.aliveWaterline = 50;
  NetTest::LogCatcher log;
  std::vector<AsyncSocket> sockets(160);
  auto warnings = [&] { return log.Count(LOG_WARNING, "alive sockets (50 more than previous waterline)"); };
  for (int i = 0; i < 99; ++i) m_service->AllocateSocket(sockets[i], "waterline");
  EXPECT_EQ(warnings(), 0);
  m_service->AllocateSocket(sockets[99], "waterline");
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(log.CountAny("AsyncService::AllocateSocket: 100 alive sockets"), 1);
  for (int i = 100; i < 150; ++i) m_service->AllocateSocket(sockets[i], "waterline");
  EXPECT_EQ(warnings(), 2);
  // Freeing and allocating again stays quiet until the last warned count plus 50.
  for (int i = 100; i < 150; ++i) sockets[i].Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 100; }));
  for (int i = 100; i < 160; ++i) m_service->AllocateSocket(sockets[i], "waterline");
  EXPECT_EQ(warnings(), 2);
  sockets.clear();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
  counters.aliveWaterline = 50;
}

// A released socket with a connect still pending calls no handler, and its context still goes. The
// completion of a connect is only delivered by a poll, so releasing before the first poll always
// finds it pending.
TEST_F(AsyncServiceTest, ReleaseWhileConnectingCallsNothing) {
  NetTest::PlainListener server;
  ASSERT_TRUE(server.Open());
  AsyncSocket s;
  m_service->AllocateSocket(s, "released");
  int calls = 0;
  ASSERT_TRUE(m_service->SocketConnect(s, Loopback(server.port), [&](AsyncSocket&, i32) { ++calls; }));
  s.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
  EXPECT_EQ(calls, 0);
}

// A graceful half-close: the peer reads the end of the stream; the shutdown handler reports even when
// the socket is released before the shutdown completed.
TEST_F(AsyncServiceTest, GracefulShutdownReachesThePeer) {
  AsyncSocket listener;
  m_service->AllocateSocket(listener, "shutdown-listener");
  AsyncSocket accepted;
  ASSERT_TRUE(m_service->SocketListen(listener, Loopback(0),
                                      [&](AsyncSocket&, i32, AsyncSocket&& s) { accepted = std::move(s); }));
  AsyncSocket client = Connect(AsyncService::RemoteAddress(listener).port);
  ASSERT_TRUE(NetTest::PollUntil([&] { return bool(accepted); }));
  static u8 buffer[64];
  i32 peerStatus = 0;
  ASSERT_TRUE(AsyncService::SocketRead(accepted, {buffer, sizeof(buffer)},
                                       [&](AsyncSocket&, i32 st, const AsyncReadBuffer&, i32) { peerStatus = st; }));
  int calls = 0;
  i32 status = 1;
  AsyncService::SocketShutdown(client, [&](AsyncSocket&, i32 st) {
    ++calls;
    status = st;
  });
  client.Reset();  // released at once: the handler still hears of the shutdown
  ASSERT_TRUE(NetTest::PollUntil([&] { return calls > 0 && peerStatus != 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(peerStatus, UV_EOF);
  accepted.Reset();
  listener.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

TEST(AsyncErrorFields, CodeAndDescription) {
  struct Case {
    i32 code;
    const char* number;
    const char* description;
  };
  const Case cases[] = {
      {UV_ECONNREFUSED, "-111", "connection refused"},
      {UV_EOF, "-4095", "end of file"},
      {-123456, "-123456", ""},  // not a libuv code: no description
  };
  static Logger logger("net.test");
  for (const Case& c : cases) {
    LogRecord record = logger.MakeRecord(LogSeverity::Error, StringView("failed"), LOG_LOCATION);
    AddAsyncErrorFields(record, c.code);
    std::string number = "?", description = "?";
    KeyValueBuffer::Entry e;
    for (u32 at = 0; record.fields.Next(at, e);) {
      const std::string key(e.key.ptr, e.key.len);
      if (key == "async_error") number.assign(e.value.ptr, e.value.len);
      if (key == "async_error_desc") description.assign(e.value.ptr, e.value.len);
    }
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(description, c.description);
  }
  // A dropped record gets nothing.
  LogRecord dropped = logger.MakeRecord(LogSeverity::Debug, StringView("below the minimum"), LOG_LOCATION);
  AddAsyncErrorFields(dropped, UV_EOF);
  EXPECT_TRUE(dropped.fields.Empty());
}

// The console dump lists the live sockets oldest first; the handle dump shows the TCP handles with
// their sockets.
TEST_F(AsyncServiceTest, DumpsListLiveSockets) {
  AsyncSocket first, second;
  m_service->AllocateSocket(first, "dump-first");
  m_service->AllocateSocket(second, "dump-second");
  NetTest::LogCatcher log;
  CmdSystem::ExecuteLine("async_dbgDumpSockets");
  EXPECT_EQ(log.Count(LOG_INFO, "Dumping AsyncSocket's:"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "[dump-first,0x200,fd 4294967295,0.0.0.0:0]"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "[dump-second,0x200,fd 4294967295,0.0.0.0:0]"), 1);
  log.Clear();
  m_service->DumpHandles();
  EXPECT_EQ(log.Count(LOG_INFO, "tcp      "), 2);
  EXPECT_EQ(log.Count(LOG_INFO, "dump-second"), 1);
  first.Reset();
  second.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

// A poll with a positive time-out ends as soon as nothing referenced is active (it does not wait the
// whole time), and the deferred calls run after the loop.
TEST_F(AsyncServiceTest, PollEndsWhenNothingIsActive) {
  bool ran = false;
  AsyncService::Defer([&] { ran = true; }, 0);
  AsyncService::Poll(10 * 60 * 1000);  // would outlast the test's time limit if it waited
  EXPECT_TRUE(ran);
}

// Describe shows name, state bits, descriptor and address.
TEST_F(AsyncServiceTest, DescribeNamesStateAndAddress) {
  AsyncSocket listener;
  m_service->AllocateSocket(listener, "described");
  ASSERT_TRUE(m_service->SocketListen(listener, Loopback(0), [](AsyncSocket&, i32, AsyncSocket&&) {}));
  char text[512];
  AsyncService::Describe(listener.Context(), text, sizeof(text));
  const std::string d = text;
  EXPECT_NE(d.find("ASC@"), std::string::npos);
  EXPECT_NE(d.find("[described,0x304,fd "), std::string::npos) << d;  // listen handler, tcp, "connected"
  EXPECT_NE(d.find(",127.0.0.1:" + std::to_string(AsyncService::RemoteAddress(listener).port) + "]"), std::string::npos)
      << d;
  listener.Reset();
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_service->LiveSocketCount() == 0; }));
}

}  // namespace
}  // namespace Net_AsyncService_test
