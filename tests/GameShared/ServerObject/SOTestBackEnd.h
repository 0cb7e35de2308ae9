// A stand-in for the back end's server-object service on a proto server: it owns one "Party" record,
// answers log-ins, ghost requests and calls, and sends full and partial replicas of the record.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "SOServiceStandIn.h"
#include "Net/Proto/ProtoServer.h"
#include "SOTestObjects.h"

namespace sotest {

class TestBackEnd final : public ProtoHandler {
 public:
  ProtoServer* server = nullptr;
  TestParty* record = nullptr;  // the authoritative copy, outside any container
  Dict lastSent;                // the replica form the ghost holds
  PeerID client;
  ErrorCode loginAnswer = ErrorCode::OK;
  ErrorCode ghostAnswer = ErrorCode::OK;
  std::vector<u8> wantGhostFlags;
  int logins = 0;
  int unghosts = 0;
  int calls = 0;
  std::string lastMethod;

  explicit TestBackEnd(u64 recordNumber) {
    record = static_cast<TestParty*>(TestParty::s_class.Create());
    SOAddress a;
    a.peerId = PeerID("beta");
    a.objId = PartyId(recordNumber);
    record->SetAddress(a);
    record->SetMode(ServerObject::MODE_NORMAL);
    record->level = 3;
    record->name.Assign(StringView("Crew"));
  }
  ~TestBackEnd() override { Rtti::Destroy(record); }

  // The sets on the server and this handler for objects and the SOService address.
  void Attach(ProtoServer* s) {
    server = s;
    AttachServiceHandler(*s, this);
  }

  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override {
    client = link.peerId;
    if (message.GetSetId() == RPCP::kMsgSetId) return HandleCall(static_cast<RPCP::Call&>(message));
    switch (message.GetCode()) {
      case SOContainerP::CL_LogIn::kId: {
        ++logins;
        ProtoMsgPtr answer(SOContainerP::LoginResult::Create());
        auto& r = static_cast<SOContainerP::LoginResult&>(*answer);
        r.result = loginAnswer;
        r.meta.SetString("motd", StringView("welcome"));
        server->Reply(message, static_cast<ProtoMsgPtr&&>(answer));
        return PEC_OK;
      }
      case SOContainerP::CL_WantGhost::kId: {
        const u8 flags = static_cast<SOContainerP::CL_WantGhost&>(message).flags;
        wantGhostFlags.push_back(flags);
        ReplyResult(*server, message, ghostAnswer);
        if (ghostAnswer == ErrorCode::OK && (flags & SOGF_FULL)) SendFull();
        return PEC_OK;
      }
      case SOContainerP::CL_Unghost::kId: {
        ++unghosts;
        ReplyResult(*server, message, ErrorCode::OK);
        return PEC_OK;
      }
      default: return PEC_BAD_DISPATCH;
    }
  }

  PeerErrorCode HandleCall(RPCP::Call& call) {
    ++calls;
    lastMethod = call.method.c_str();
    SOCallFuture f = record->Dispatch(call.method.View(), static_cast<Dict&&>(call.params), SOCallContext());
    ProtoMsgPtr answer(RPCP::Result::Create());
    auto& r = static_cast<RPCP::Result&>(*answer);
    r.callError = f.Code();
    r.result =
        static_cast<DictValue&&>(f.GetResult().code == ErrorCode::OK ? f.GetResult().value : f.GetResult().detail);
    server->Reply(call, static_cast<ProtoMsgPtr&&>(answer));
    if (record->HasUnsavedChanges()) SendPartial();
    return PEC_OK;
  }

  ProtoMsgPtr NewReplica() {
    ProtoMsgPtr msg(SOContainerP::Replica::Create());
    msg->dest.peerId = client;
    msg->dest.objId = record->GetId().objId;
    msg->src = record->GetId();
    return msg;
  }
  void SendFull() {
    ProtoMsgPtr msg = NewReplica();
    auto& r = static_cast<SOContainerP::Replica&>(*msg);
    record->WriteReplica(r.content);
    lastSent = r.content;
    server->Send(client, static_cast<ProtoMsgPtr&&>(msg));
  }
  // The changed fields as a diff of what the ghost holds, with their indexes.
  void SendPartial() {
    ProtoMsgPtr msg = NewReplica();
    auto& r = static_cast<SOContainerP::Replica&>(*msg);
    Dict now;
    record->WriteReplica(now);
    Dict ignored;
    record->WriteDirtyFields(ignored, r.partials, true);
    r.content = Dict::MakeDiff(lastSent, now, true);
    lastSent = now;
    record->OnDirtyPass();
    server->Send(client, static_cast<ProtoMsgPtr&&>(msg));
  }
  // The owner's copy went away: a full replica that says so.
  void SendOriginDied() {
    ProtoMsgPtr msg = NewReplica();
    auto& r = static_cast<SOContainerP::Replica&>(*msg);
    record->WriteReplica(r.content);
    r.originDied = true;
    server->Send(client, static_cast<ProtoMsgPtr&&>(msg));
  }
  void SendError(ErrorCode e) {
    ProtoMsgPtr msg = NewReplica();
    static_cast<SOContainerP::Replica&>(*msg).error = e;
    server->Send(client, static_cast<ProtoMsgPtr&&>(msg));
  }
};

}  // namespace sotest
