// A back end on a loopback proto link for the game's requests of the user objects: it answers log-ins
// and ghost requests, and answers each call by its method from a table the test fills (the result, or
// an error code), recording what reached it. The client side is a real CL_SOContainer over the link.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SOServiceStandIn.h"
#include "Net/Proto/SocketTestSupport.h"

namespace userobjecttest {

struct ReceivedCall {
  SOObjId target;
  std::string method;
  std::string params;  // JSON
};

class UserObjectPeer final : public ProtoHandler {
 public:
  struct Answer {
    ErrorCode code = ErrorCode::OK;
    DictValue value;
  };
  ProtoServer* server = nullptr;
  std::map<std::string, std::function<Answer()>> answers;
  std::vector<ReceivedCall> calls;

  void Attach(ProtoServer* s) {
    server = s;
    sotest::AttachServiceHandler(*s, this);
  }

  PeerErrorCode Handle(ProtoLink&, ProtoMessage& message) override {
    if (message.GetSetId() == RPCP::kMsgSetId) return HandleCall(static_cast<RPCP::Call&>(message));
    switch (message.GetCode()) {
      case SOContainerP::CL_LogIn::kId: {
        ProtoMsgPtr answer(SOContainerP::LoginResult::Create());
        static_cast<SOContainerP::LoginResult&>(*answer).result = ErrorCode::OK;
        server->Reply(message, static_cast<ProtoMsgPtr&&>(answer));
        return PEC_OK;
      }
      case SOContainerP::CL_WantGhost::kId:
      case SOContainerP::CL_Unghost::kId: sotest::ReplyResult(*server, message, ErrorCode::OK); return PEC_OK;
      default: return PEC_BAD_DISPATCH;
    }
  }

  PeerErrorCode HandleCall(RPCP::Call& call) {
    String json;
    call.params.WriteJson(json);
    calls.push_back({call.dest.objId, call.method.c_str(), json.c_str()});
    Answer a;
    auto it = answers.find(call.method.c_str());
    if (it != answers.end())
      a = it->second();
    else
      a.code = ErrorCode::INVALID_FUNCTION;
    ProtoMsgPtr answer(RPCP::Result::Create());
    auto& r = static_cast<RPCP::Result&>(*answer);
    r.callError = a.code;
    r.result = static_cast<DictValue&&>(a.value);
    server->Reply(call, static_cast<ProtoMsgPtr&&>(answer));
    return PEC_OK;
  }
};

// The two ends connected over 127.0.0.1 and the client's container logged in as `uid`; the container
// is the process's instance while the link lives.
struct LoopbackBackEnd {
  prototest::SocketNode node{"node", SVC_SO_SERVICE, true, prototest::kTestSetVersion};
  prototest::SocketNode player{"player", 0, true, prototest::kTestSetVersion};
  UserObjectPeer peer;
  std::unique_ptr<CL_SOContainer> client;

  // False (with the reason in a failed expectation) when the link or the log-in did not come up.
  bool Start(i64 uid) {
    player.server->AllowServerIdentity(node.roles.GetIdentityPublicKey());
    node.server->ServedIds().PushBack(SOObjId{SVC_SO_SERVICE, 0});
    player.server->ServedIds().PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    peer.Attach(node.server.get());
    client = std::make_unique<CL_SOContainer>();
    client->Init();
    client->SetProto(player.server.get());
    if (!node.server->Listen(prototest::Loopback(0))) return false;
    const std::string url = "proto://127.0.0.1:" + std::to_string(node.transport.ListenAddress().port);
    ErrorCode connected = ErrorCode::UNKNOWN;
    player.server->Connect(StringView(url.c_str()), [&](ErrorCode e) { connected = e; });
    if (!Run([&] { return connected != ErrorCode::UNKNOWN; }) || connected != ErrorCode::OK) return false;
    if (!Run([&] { return client->GhostableServers().Size() == 1; })) return false;
    AuthToken token;
    token.uid = uid;
    token.expiresAt = SONow() + 3600000;
    token.role = "none";
    client->LogIn(token);
    return Run([&] { return client->LoggedIn(); });
  }
  template <class Done>
  bool Run(Done done) {
    return prototest::RunServersUntil({node.server.get(), player.server.get()}, [&] {
      client->UpdateTimers();
      return done();
    });
  }
  // A few rounds of both ends, for what is in flight to land.
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      Vesnor::async::AsyncService::Poll(1);
      node.server->Update();
      player.server->Update();
      client->UpdateTimers();
    }
  }
  ~LoopbackBackEnd() { client.reset(); }
};

}  // namespace userobjecttest
