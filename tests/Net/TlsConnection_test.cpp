// TLS client connections against `openssl s_server` on loopback, with certificates made here: the
// right certificate is accepted, a wrong name, an unknown CA or a missing address entry is refused, the
// development switch accepts anything and warns, and a close-notify ends the connection quietly.
#include "Net/TlsConnection.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Net/AsyncService.h"
#include "Net/NetTestSupport.h"

namespace Net_TlsConnection_test {
using namespace Vesnor::async;
using Net::TlsConnection;

namespace {

// Two CAs and server certificates for several names, made once with `openssl req`.
struct Certificates {
  // Holds the keys, certificates and server logs. It belongs to the static object below, so the
  // files are still there when a later test starts a server.
  NetTest::TempDir dir;
  bool ok = false;

  std::string Path(const std::string& name) const { return dir.File(name); }

  // Makes a self-signed CA. "-nodes" leaves the key without a passphrase, so the signing step can
  // use it without a prompt.
  bool MakeCa(const std::string& name) {
    return NetTest::Run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + Path(name + ".key") +
        " -out " + Path(name + ".crt") + " -days 2 -subj '/CN=" + name +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign >/dev/null 2>&1");
  }
  // Writes the extension file, makes a key with a request, then has the CA sign it; the chain
  // stops at the first step that fails. The alternative names go in through "-extfile" because
  // "openssl x509 -req" does not take them over from the request by default.
  bool MakeServer(const std::string& name, const std::string& ca, const std::string& commonName,
                  const std::string& altNames) {
    const std::string ext = Path(name + ".ext");
    return NetTest::Run("printf 'subjectAltName=" + altNames + "\\n' > " + ext) &&
           NetTest::Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                        Path(name + ".key") + " -out " + Path(name + ".csr") + " -subj '/CN=" + commonName +
                        "' >/dev/null 2>&1") &&
           NetTest::Run("openssl x509 -req -in " + Path(name + ".csr") + " -CA " + Path(ca + ".crt") + " -CAkey " +
                        Path(ca + ".key") + " -CAcreateserial -out " + Path(name + ".crt") + " -days 2 -extfile " +
                        ext + " >/dev/null 2>&1");
  }

  Certificates() {
    // The CAs come first because the server certificates are signed with their keys. One failure
    // skips the rest and leaves ok false, which the tests check before anything else.
    ok = MakeCa("trusted-ca") && MakeCa("unknown-ca") &&
         MakeServer("good", "trusted-ca", "localhost", "DNS:localhost") &&
         MakeServer("wrong-host", "trusted-ca", "wronghost.example", "DNS:wronghost.example") &&
         MakeServer("untrusted", "unknown-ca", "localhost", "DNS:localhost") &&
         MakeServer("by-address", "trusted-ca", "127.0.0.1", "IP:127.0.0.1");
  }
};

Certificates& Certs() {
  // Made on the first call and shared by the tests after it. A failed attempt is not repeated: ok
  // stays false for the whole run.
  static Certificates c;
  return c;
}

// One `openssl s_server -rev` (sends each line back reversed) with a certificate.
struct TlsServer {
  NetTest::Child child;
  u16 port = 0;
  bool Start(const std::string& cert) {
    port = NetTest::FreePort();
    const Certificates& c = Certs();
    // The wait for the port is part of the result, so a test connects only after it has succeeded.
    // The port in the log's name keeps servers with the same certificate but different ports
    // apart.
    return child.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                        c.Path(cert + ".crt"), "-key", c.Path(cert + ".key"), "-rev", "-quiet"},
                       c.Path(cert + "-" + std::to_string(port) + ".log")) &&
           child.WaitForPort(port);
  }
};

// A client connection driven by readability of its socket.
struct TlsClient {
  AsyncSocket socket;
  // Made from the connected socket and freed in Finish. TearDown counts the live connections, so
  // one left behind fails the test.
  TlsConnection* connection = nullptr;
  std::string toSend;
  bool sent = false;
  std::string reply;
  u8 buffer[4096];

  bool Ended() const { return connection->state == Net::TLS_FAILED || connection->state == Net::TLS_CLOSED; }

  // Called once by hand and then whenever the socket is readable. Write is tried again until it
  // takes the text, which lets the handshake move on between calls; the flag then keeps the text
  // from going out twice.
  void Step() {
    if (!sent) {
      if (TlsConnection::Write(connection, toSend.data(), u32(toSend.size())) > 0) sent = true;
      if (!sent) return;
    }
    // Reads until nothing is left. The TLS library can hold decrypted bytes that no longer make
    // the socket readable, so one read per event could leave part of a reply waiting.
    for (;;) {
      const i32 n = TlsConnection::Read(connection, buffer, sizeof(buffer));
      if (n <= 0) return;
      reply.append(reinterpret_cast<const char*>(buffer), size_t(n));
    }
  }

  // Connects, sends the text and waits for `expect` bytes back or for the end of the connection.
  void Run(u16 port, const char* serverName, const std::string& text, size_t expect) {
    AsyncService* service = AsyncService::Get();
    service->AllocateSocket(socket, "tls-test");
    bool connected = false;
    // Starts as a non-zero value, so 0 can only come from the connect callback.
    i32 status = 1;
    ASSERT_TRUE(service->SocketConnect(socket, NetTest::Loopback(port), [&](AsyncSocket&, i32 st) {
      status = st;
      connected = true;
    }));
    ASSERT_TRUE(NetTest::PollUntil([&] { return connected; }));
    ASSERT_EQ(status, 0);
    // The TCP connect has finished by now, so the TLS connection gets a descriptor it can use at
    // once.
    connection = TlsConnection::Create(TlsConnection::Context(), AsyncService::SocketFd(socket), serverName);
    if (serverName[0]) {
      EXPECT_EQ(connection->state, Net::TLS_WANT_WRITE);  // the client has to send first
    }
    toSend = text;
    // Polling is set up before the first Step, so the server's answer finds its handler. The first
    // Step must still be called by hand: a TLS server waits for the client's hello, and the socket
    // would not become readable by itself.
    ASSERT_TRUE(AsyncService::SetSocketPolling(socket, [this](AsyncSocket&, i32, bool readable, bool) {
      if (readable && !Ended()) Step();
    }));
    Step();  // the client speaks first
    // A refused connection never brings the expected bytes, so the end of the connection also
    // stops the wait; the test then looks at the state to tell which it was.
    ASSERT_TRUE(NetTest::PollUntil([&] { return Ended() || (sent && reply.size() >= expect); }));
  }

  void Finish() {
    if (connection) {
      // The descriptor is read before Destroy, so that fcntl can ask afterwards whether it is
      // still open; it gives -1 for a closed one.
      const i64 fd = AsyncService::SocketFd(socket);
      TlsConnection::Destroy(TlsConnection::Context(), connection);
      connection = nullptr;
      EXPECT_NE(fcntl(int(fd), F_GETFD), -1) << "the socket belongs to the socket service and stays open";
    }
    // The socket goes after the TLS connection that uses its descriptor, and its polling stops
    // before it is given back.
    if (socket) {
      AsyncService::StopSocketPolling(socket);
      socket.Reset();
    }
    // Waits until the service counts no live sockets, so the next client or TearDown starts
    // without leftovers.
    ASSERT_TRUE(NetTest::PollUntil([] { return AsyncService::Get()->LiveSocketCount() == 0; }));
  }
};

class TlsConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Certs().ok) << "could not make the test certificates with openssl";
    NetTest::EnsureConsoleRegistry();
    // Set before GlobalInit, because the CA file is loaded when the context is made.
    CVar::Find(StringView("tls_caFile"))->SetString(StringView(Certs().Path("trusted-ca.crt").c_str()));
    AsyncService::Init();
    ASSERT_NE(TlsConnection::GlobalInit(), nullptr);
  }
  void TearDown() override {
    // Counted before the release, since the context is gone after it.
    EXPECT_EQ(TlsConnection::LiveCount(TlsConnection::Context()), 0u);
    TlsConnection::GlobalRelease();
    EXPECT_EQ(TlsConnection::Context(), nullptr);
    AsyncService::Shutdown();
    CVar::Find(StringView("tls_caFile"))->ResetToDefault();
    // TearDown also runs after a failed test, so a switch turned on there does not carry over and
    // make later refusals pass.
    CVar::Find(StringView("tls_insecureSkipVerify"))->ResetToDefault();
  }
};

TEST_F(TlsConnectionTest, ServerCertificateIsChecked) {
  struct Case {
    const char* cert;
    const char* serverName;
    bool accepted;
    const char* why;
  };
  const Case cases[] = {
      {"good", "localhost", true, "issued by the trusted CA for the name asked for"},
      {"wrong-host", "localhost", false, "issued for another name"},
      {"untrusted", "localhost", false, "issued by a CA that is not trusted"},
      {"by-address", "127.0.0.1", true, "an address checked against the certificate's IP entry"},
      {"good", "127.0.0.1", false, "a certificate without the address"},
      {"good", "", false, "no name to check against"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " as '" + c.serverName + "': " + c.why);
    TlsServer server;
    ASSERT_TRUE(server.Start(c.cert));
    NetTest::LogCatcher log;
    TlsClient client;
    // The server reverses the text before the line end, so "hello\n" comes back as the 6 bytes
    // "olleh\n".
    client.Run(server.port, c.serverName, "hello\n", 6);
    if (c.accepted) {
      EXPECT_EQ(client.reply, "olleh\n");
      // The last read found nothing more: waiting for data is the state of a live connection.
      EXPECT_TRUE(client.connection->state == Net::TLS_OK || client.connection->state == Net::TLS_WANT_READ)
          << client.connection->state;
    } else {
      EXPECT_EQ(client.connection->state, Net::TLS_FAILED);
      EXPECT_EQ(client.reply, "");
      // The case with an empty name is refused with its own message, so the two counts are added
      // and one hit in either is enough.
      EXPECT_GE(log.Count(LOG_ERROR, "certificate refused") + log.Count(LOG_ERROR, "no server name"), 1);
    }
    client.Finish();
  }
}

// The development switch accepts an untrusted certificate and says so at WARNING each time.
TEST_F(TlsConnectionTest, InsecureSwitchWarnsEveryTime) {
  // The context was already made in SetUp, so the switch has to work on connections made after it.
  CVar::Find(StringView("tls_insecureSkipVerify"))->SetInt(1);
  TlsServer server;
  ASSERT_TRUE(server.Start("untrusted"));
  NetTest::LogCatcher log;
  for (int i = 0; i < 2; ++i) {
    TlsClient client;
    client.Run(server.port, "localhost", "abc\n", 4);
    EXPECT_EQ(client.reply, "cba\n");
    client.Finish();
  }
  // Two connections in one process must give exactly two warnings: one warning per process would
  // give 1.
  EXPECT_EQ(log.Count(LOG_WARNING, "certificate verification is OFF"), 2);
}

// The server's close-notify gives TLS_CLOSED and no alert line.
TEST_F(TlsConnectionTest, CloseNotifyEndsQuietly) {
  TlsServer server;
  ASSERT_TRUE(server.Start("good"));
  NetTest::LogCatcher log;
  TlsClient client;
  // The 1000 bytes are never reached with this short text, so Run returns when the connection
  // ends.
  client.Run(server.port, "localhost", "CLOSE\n", 1000);  // s_server -rev closes on "CLOSE"
  // Run also stops on a failed connection, so the state has to show that this was an orderly
  // close.
  EXPECT_EQ(client.connection->state, Net::TLS_CLOSED);
  EXPECT_EQ(log.CountAny("TLS alert"), 0);
  EXPECT_EQ(log.CountAny("TLS failed"), 0);
  client.Finish();
}

// Each key-log line of a connection reaches its handler.
TEST_F(TlsConnectionTest, KeyLogLinesReachTheConnection) {
  TlsServer server;
  ASSERT_TRUE(server.Start("good"));
  TlsClient client;
  std::vector<std::string> lines;
  // These steps repeat those of Run, because the key-log handler must be set between Create and
  // the first Step.
  AsyncService* service = AsyncService::Get();
  service->AllocateSocket(client.socket, "tls-keylog");
  bool connected = false;
  ASSERT_TRUE(service->SocketConnect(client.socket, NetTest::Loopback(server.port),
                                     [&](AsyncSocket&, i32) { connected = true; }));
  ASSERT_TRUE(NetTest::PollUntil([&] { return connected; }));
  client.connection =
      TlsConnection::Create(TlsConnection::Context(), AsyncService::SocketFd(client.socket), "localhost");
  // The secrets are logged during the handshake, which the first Step begins; a handler set later
  // would miss lines.
  client.connection->onKeyLog = [&lines](const char* line) { lines.emplace_back(line); };
  client.toSend = "x\n";
  ASSERT_TRUE(AsyncService::SetSocketPolling(client.socket, [&](AsyncSocket&, i32, bool readable, bool) {
    if (readable && !client.Ended()) client.Step();
  }));
  client.Step();
  // Two bytes are enough: "x\n" reversed before its line end is the same text.
  ASSERT_TRUE(NetTest::PollUntil([&] { return client.Ended() || client.reply.size() >= 2; }));
  EXPECT_EQ(client.reply, "x\n");
  ASSERT_FALSE(lines.empty());
  bool trafficSecret = false;
  // rfind with position 0 tests for a prefix. This label belongs to TLS 1.3, so the check also
  // needs the two sides to agree on that version.
  for (const std::string& l : lines) trafficSecret |= l.rfind("CLIENT_TRAFFIC_SECRET_0 ", 0) == 0;
  EXPECT_TRUE(trafficSecret);
  client.Finish();
}

// A CA file that cannot be read leaves nothing trusted (no silent fall back to the system store), and
// says so when the context is made.
TEST(TlsContextSetup, UnreadableCaFileTrustsNothing) {
  // A plain test without the fixture, whose SetUp would load the good CA file before the context
  // is made.
  ASSERT_TRUE(Certs().ok);
  NetTest::EnsureConsoleRegistry();
  CVar* caFile = CVar::Find(StringView("tls_caFile"));
  caFile->SetString(StringView(Certs().Path("missing-ca.crt").c_str()));
  AsyncService::Init();
  NetTest::LogCatcher log;
  // The context is still made when the CA file cannot be read; the failure shows in the log and in
  // the refusal below.
  ASSERT_NE(TlsConnection::GlobalInit(), nullptr);
  EXPECT_EQ(log.Count(LOG_ERROR, "cannot load the CA file"), 1);
  {
    // The block ends the client and the server before the context is released.
    TlsServer server;
    ASSERT_TRUE(server.Start("good"));
    TlsClient client;
    client.Run(server.port, "localhost", "hello\n", 6);
    // The same certificate and name are accepted in ServerCertificateIsChecked, so the missing CA
    // file makes the difference.
    EXPECT_EQ(client.connection->state, Net::TLS_FAILED);
    client.Finish();
  }
  // Done by hand in the fixture's order: the context first, then the socket service, then the
  // setting.
  TlsConnection::GlobalRelease();
  AsyncService::Shutdown();
  caFile->ResetToDefault();
}

}  // namespace
}  // namespace Net_TlsConnection_test
