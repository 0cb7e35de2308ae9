// The program started as a back-end node (`-backend`) against a real PostgreSQL, and a client in this
// process over ws://: the node loads a note from its row, the client ghosts it, changes it by a call and
// sees the partial replica; SIGTERM stops the node with its writes drained (psql shows the row), the
// node starts again and the client reads the saved text. Starts the node refuses are the other table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Crypto/Curve25519.h"
#include "Game/App/BackEndNode.h"
#include "GameShared/ServerObject/AuthTokenSigning.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "Net/Proto/SocketTestSupport.h"
#include "ProgramProcess.h"
#include "Support/TestServers.h"

namespace Game_App_BackEndNode_test {
using namespace prototest;
using Vesnor::async::AsyncService;

namespace {

constexpr int kNodeDeadlineSeconds = 60;

std::string RandomBytes(size_t n) {
  std::random_device rd;
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rd());
  return out;
}

// With DURN_SHOW_LOG=1 (scripts/run-backend.sh) the steps and the node's log lines are shown.
bool ShowLog() {
  const char* v = std::getenv("DURN_SHOW_LOG");
  return v && *v == '1';
}
void Say(const std::string& what) {
  if (ShowLog()) std::printf("%s\n", what.c_str());
}

// scripts/run-backend.sh may name another build of the program to start as the node.
const char* NodeProgram() {
  const char* other = std::getenv("DURN_NODE_PROGRAM");
  return other && *other ? other : DURN_PROGRAM_PATH;
}

// The client's server-object lines, shown as they come.
class ClientLog final : public ILogListener {
 public:
  ClientLog() {
    if (ShowLog()) LogDispatcher::AddListener(this, LOG_INFO | LOG_WARNING | LOG_ERROR);
  }
  ~ClientLog() override {
    if (ShowLog()) LogDispatcher::RemoveListener(this);
  }
  void Write(u32, const char*, int, const char* text) override {
    if (std::strstr(text, "SOContainerP::")) return;  // the links' message statistics
    if (std::strstr(text, "SOContainer") || std::strstr(text, "ServerObject::")) std::printf("  client: %s\n", text);
  }
};

class BackEndNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.Put("home/.keep", "");
    // A key file may end in a line break, which the reader drops: a random last byte must not be one, or
    // the key comes out a byte short (one run in about 128).
    std::string key = RandomBytes(AuthTokenKey::kMinBytes);
    if (key.back() == '\n' || key.back() == '\r') key.back() = 'k';
    m_dir.Put("key", key);
    ::chmod((m_dir / "key").c_str(), 0600);
    m_seed = RandomBytes(32);
    m_dir.Put("identity", m_seed);
    ::chmod((m_dir / "identity").c_str(), 0600);
  }

  // A node left running by a failed assertion is stopped by its pid.
  void TearDown() override {
    if (m_node > 0) {
      ::kill(m_node, SIGKILL);
      programtest::WaitProgram(m_node, 10);
    }
  }

  pid_t StartNode(const std::vector<std::string>& args) {
    m_errPath = m_dir / ("node" + std::to_string(m_runs++) + ".err");
    m_node = programtest::StartProgram(NodeProgram(), args, m_dir.path(), m_dir / "home", m_errPath);
    return m_node;
  }
  int WaitNode(int seconds) {
    const int code = programtest::WaitProgram(m_node, seconds);
    m_node = -1;
    return code;
  }
  std::string NodeErrors() const { return TempDir::Read(m_errPath); }

  TempDir m_dir;
  std::string m_seed;
  std::string m_errPath;
  int m_runs = 0;
  pid_t m_node = -1;
};

// Starts that must not come up: the program ends with 1 and says why.
TEST_F(BackEndNodeTest, RefusesToStartWithoutWhatItNeeds) {
  m_dir.Put("short-identity", "abc");
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const std::string missing = m_dir / "no-such-file";
  const std::string shortSeed = m_dir / "short-identity";
  const Case cases[] = {
      {{"-backend"}, "--pq"},
      {{"-backend", "--pq", "host=127.0.0.1", "port=1", "--identity", missing}, "cannot open the identity file"},
      {{"-backend", "--pq", "host=127.0.0.1", "port=1", "--identity", shortSeed}, "holds 3 bytes, 32 wanted"},
      {{"-backend", "--pq", "not a connection text ="}, "does not parse"},
      // A password on the command line is shown in the process list: the node says where it belongs.
      {{"-backend", "--pq", "host=127.0.0.1", "port=1", "password=on-the-line", "--identity", missing},
       "holds the database password"},
  };
  for (const Case& c : cases) {
    StartNode(c.args);
    const int code = WaitNode(kNodeDeadlineSeconds);
    EXPECT_EQ(code, 1) << c.said;
    EXPECT_NE(NodeErrors().find(c.said), std::string::npos) << NodeErrors();
  }
}

TEST_F(BackEndNodeTest, LoadsACallChangesItAndAStopDrainsTheWrite) {
  TestServers::PostgresServer* pg = TestServers::HavePostgres() ? TestServers::SharedPostgres() : nullptr;
  if (!pg) GTEST_SKIP() << "no PostgreSQL here";
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  ProtoServer::ResetSecondStep();
  bool ok = false;
  pg->Psql(
      "DROP TABLE IF EXISTS game_data; CREATE TABLE game_data (id bigint PRIMARY KEY, data jsonb); "
      "INSERT INTO game_data VALUES (5, '{\"text\": \"from the row\", \"revision\": 4}');",
      &ok);
  ASSERT_TRUE(ok);

  const u16 port = TestServers::FreeLoopbackPort();
  const std::vector<std::string> args = {"-backend",
                                         "--pq",
                                         pg->ConnInfo(),
                                         "--peer",
                                         "node",
                                         "--identity",
                                         m_dir / "identity",
                                         "--cvar",
                                         "http_listenPort",
                                         std::to_string(port),
                                         "--cvar",
                                         "so_authTokenKeyFile",
                                         m_dir / "key"};
  Say("== the program starts as back-end node 'node' on port " + std::to_string(port));
  StartNode(args);

  AsyncService::Init();
  {
    ClientLog clientLog;
    RegisterNodeClasses();
    SOInstallIdTextHooks();
    ASSERT_TRUE(SOAuthTokenKey().LoadFile(StringView((m_dir / "key").c_str())));
    TestRoles roles(0, true);
    ProtoSocketTransport transport;
    auto proto = std::make_unique<ProtoServer>();
    proto->Init(&roles);
    proto->SetTransport(&transport);
    proto->SetMyPeerId(PeerID("alpha"));
    u8 nodeKey[32];
    Ed25519::PublicKeyFromSeed(nodeKey, reinterpret_cast<const u8*>(m_seed.data()));
    proto->AllowServerIdentity(nodeKey);
    proto->ServedIds().PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    auto client = std::make_unique<CL_SOContainer>();
    client->Init();
    client->SetProto(proto.get());
    auto run = [&](auto done, int ms = 20000) {
      return RunServersUntil(
          {proto.get()},
          [&] {
            client->UpdateTimers();
            return done();
          },
          ms);
    };
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/proto";
    // The node listens once it is up: try until it answers.
    auto connect = [&] {
      for (int attempt = 0; attempt < 100; ++attempt) {
        ErrorCode connected = ErrorCode::UNKNOWN;
        proto->Connect(StringView(url.c_str()), [&](ErrorCode e) { connected = e; });
        if (!run([&] { return connected != ErrorCode::UNKNOWN; })) break;
        if (connected == ErrorCode::OK) return run([&] { return client->GhostableServers().Size() == 1; });
        run([] { return false; }, 100);
      }
      return false;
    };
    AuthToken token;
    token.uid = 5;
    token.expiresAt = SONow() + 3600000;
    token.role = "none";
    ASSERT_TRUE(SOAuthTokenKey().Sign(token));
    auto logIn = [&] {
      client->LogIn(token);
      return run([&] { return client->LoggedIn() || client->LoginError() != ErrorCode::OK; }) && client->LoggedIn();
    };
    auto stop = [&](int signal) {
      ::kill(m_node, signal);
      const int code = programtest::WaitProgram(m_node, kNodeDeadlineSeconds, [&] {
        AsyncService::Poll(0);
        proto->Update();
      });
      m_node = -1;
      if (ShowLog()) {
        const std::string log = NodeErrors();
        for (size_t at = 0; at < log.size();) {
          const size_t end = log.find('\n', at) == std::string::npos ? log.size() : log.find('\n', at);
          const std::string line = log.substr(at, end - at);
          if (line.find("back-end node") != std::string::npos || line.find("SOContainer:") != std::string::npos ||
              line.find("ServerObject::") != std::string::npos)
            std::printf("  node: %s\n", line.c_str());
          at = end + 1;
        }
      }
      return code;
    };

    ASSERT_TRUE(connect()) << NodeErrors();
    ASSERT_TRUE(logIn()) << NodeErrors();
    Say("== the client ghosts NodeNote 5, the user's own; the node loads it from PostgreSQL");
    // A user ghosts its own note (the note's number is the uid). The ghost is looked up each time: one
    // that fails to load is gone.
    auto ghost = [&] { return static_cast<NodeNote*>(client->GetSO(NodeNoteId(5), false)); };
    ASSERT_NE(client->GetOrCreateSO(NodeNoteId(5), Dict(), SOGF_FULL), nullptr);
    ASSERT_TRUE(run([&] { return !ghost() || ghost()->IsReady(); }));
    NodeNote* note = ghost();
    ASSERT_TRUE(note && note->IsReady()) << NodeErrors();
    EXPECT_STREQ(note->text.c_str(), "from the row");
    EXPECT_EQ(note->revision, 4);

    Say("== MakeCall(\"SetText\", {text: \"changed by a call\"})");
    u32 changes = 0;
    client->AddDirtyListener(&NodeNote::s_class, [&](ServerObject*) { ++changes; });
    Dict params;
    params.SetString("text", StringView("changed by a call"));
    SOCallFuture call = SOContainer::MakeCall(note, "SetText", static_cast<Dict&&>(params));
    ASSERT_TRUE(run([&] { return call.IsReady() && note->revision == 5; })) << NodeErrors();
    EXPECT_EQ(call.Code(), ErrorCode::OK);
    EXPECT_EQ(call.GetResult().value.AsInt(), 5);
    EXPECT_STREQ(note->text.c_str(), "changed by a call") << "the partial replica carried the text";
    EXPECT_GE(changes, 1u);
    Say("== the ghost follows: '" + std::string(note->text.c_str()) + "', revision " + std::to_string(note->revision));
    // Bad parameters are refused with an error and change nothing.
    Dict bad;
    bad.SetInt("text", 3);
    SOCallFuture refused = SOContainer::MakeCall(note, "SetText", static_cast<Dict&&>(bad));
    ASSERT_TRUE(run([&] { return refused.IsReady(); }));
    EXPECT_EQ(refused.Code(), ErrorCode::INVALID_PARAMS);

    Say("== SIGTERM: the node drains its writes and ends");
    EXPECT_EQ(stop(SIGTERM), 0) << NodeErrors();
    ASSERT_TRUE(run([&] { return client->GhostableServers().Empty(); }));
    bool rowOk = false;
    const std::string row = pg->Psql("SELECT data->>'text', data->>'revision' FROM game_data WHERE id = 5", &rowOk);
    EXPECT_TRUE(rowOk);
    EXPECT_EQ(row.substr(0, row.find('\n')), "changed by a call|5");
    Say("== psql: " + row.substr(0, row.find('\n')));

    Say("== the node starts again; the client reconnects and reads the note");
    StartNode(args);
    ASSERT_TRUE(connect()) << NodeErrors();
    ASSERT_TRUE(logIn()) << NodeErrors();
    ASSERT_NE(client->GetOrCreateSO(NodeNoteId(5), Dict(), SOGF_FULL), nullptr);
    ASSERT_TRUE(run([&] { return !ghost() || ghost()->IsReady(); }));
    note = ghost();
    ASSERT_TRUE(note && note->IsReady()) << NodeErrors();
    EXPECT_STREQ(note->text.c_str(), "changed by a call");
    EXPECT_EQ(note->revision, 5);

    // A change is answered before it is written: the node killed right after the answer loses the text,
    // but the revision it answered is never answered again for another text.
    auto setText = [&](const char* t) -> i64 {
      NodeNote* n = ghost();
      if (!n) return -1;
      Dict p;
      p.SetString("text", StringView(t));
      SOCallFuture c = SOContainer::MakeCall(n, "SetText", static_cast<Dict&&>(p));
      if (!run([&] { return c.IsReady(); }) || c.Code() != ErrorCode::OK) return -1;
      return c.GetResult().value.AsInt();
    };
    auto reconnect = [&] {
      StartNode(args);
      if (!connect() || !logIn()) return false;
      if (!client->GetOrCreateSO(NodeNoteId(5), Dict(), SOGF_FULL)) return false;
      return run([&] { return !ghost() || ghost()->IsReady(); }) && ghost() && ghost()->IsReady();
    };
    Say("== SetText, then SIGKILL inside the window where the change is not written yet");
    const i64 lost = setText("answered, then the node was killed");
    EXPECT_GT(lost, 5);
    stop(SIGKILL);
    ASSERT_TRUE(run([&] { return client->GhostableServers().Empty(); }));
    ASSERT_TRUE(reconnect()) << NodeErrors();
    const i64 after = setText("after the crash");
    EXPECT_GT(after, lost) << "a revision answered before the crash came again";
    EXPECT_EQ(stop(SIGINT), 0) << NodeErrors();
    bool crashRowOk = false;
    const std::string crashRow =
        pg->Psql("SELECT data->>'text', data->>'revision' FROM game_data WHERE id = 5", &crashRowOk);
    EXPECT_TRUE(crashRowOk);
    EXPECT_EQ(crashRow.substr(0, crashRow.find('\n')), "after the crash|" + std::to_string(after));

    client.reset();
    proto->Shutdown();
    for (int i = 0; i < 10; ++i) AsyncService::Poll(0);
    SetObjIDTextHooks(nullptr, nullptr);
    SOAuthTokenKey().Clear();
  }
  AsyncService::Shutdown();
}

}  // namespace
}  // namespace Game_App_BackEndNode_test
