// A stand-in for the registry service: a proto server of role SV_SORegistry on a loopback port that
// serves {12, 0} and answers the registry messages. By default the owner of every object is whoever
// asks and every heartbeat names this server as leader; the fields below make it refuse, name another
// owner, report ids as not owned or hold its answers back. What it saw is kept for the test.
#pragma once
#include <memory>
#include <vector>

#include "GameShared/ServerObject/SORegistryMessages.h"
#include "Net/Proto/SocketTestSupport.h"

namespace prototest {

class SORegistryDouble final : public ProtoHandler {
 public:
  // Behaviour.
  ErrorCode answerError = ErrorCode::OK;  // the error of every answer
  const char* ownerPeer = nullptr;        // null: the owner is the peer that asks
  const char* leaderPeer = nullptr;       // null: heartbeats name this server as leader
  std::vector<SOObjId> notOwned;          // reported back by RefreshOwnage when asked about
  bool holdAnswers = false;               // keep requests unanswered until ReleaseAnswers

  // What arrived.
  int heartbeats = 0, finds = 0, refreshes = 0, removes = 0;
  SORegistryFilter lastFilter;
  SOAddress lastService;
  SOObjId lastFound;
  u8 lastAssignOwner = 0xFF;
  SOAddress lastRemoved;
  std::vector<SOObjId> lastRefreshed;
  SOAddress lastSource;  // of the last request

  TestRoles roles{SVC_SV_SO_REGISTRY};
  std::unique_ptr<ProtoServer> server = std::make_unique<ProtoServer>();
  ProtoSocketTransport transport;

  explicit SORegistryDouble(const char* name = "registry") {
    server->Init(&roles);
    server->SetTransport(&transport);
    server->SetMyPeerId(PeerID(name));
    SORegistryP::Set().RegisterInto(server->Channels());
    ProtoRouteQuery rule;
    rule.mask = 0xFFFF;
    rule.value = SVC_SV_SO_REGISTRY;
    server->Channels().AddHandler(SORegistryP::kMsgSetId, rule, this);
    server->ServedIds().PushBack(SOObjId{SVC_SV_SO_REGISTRY, 0});
  }
  ~SORegistryDouble() override { server->Shutdown(); }

  // Listens on a free loopback port; the port, 0 on failure.
  u16 Listen() { return server->Listen(Loopback(0)) ? transport.ListenAddress().port : 0; }
  SOAddress Address() const { return SOAddress{server->MyPeerId(), SOObjId{SVC_SV_SO_REGISTRY, 0}}; }

  size_t HeldCount() const { return m_held.size(); }
  void ReleaseAnswers() {
    holdAnswers = false;
    for (auto& held : m_held) Answer(held.first.Get(), held.second);
    m_held.clear();
  }

  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override {
    if (holdAnswers) {
      message.AddRef();
      m_held.emplace_back(ProtoMsgPtr(&message), link.peerId);
      return PEC_OK;
    }
    Answer(&message, link.peerId);
    return PEC_OK;
  }

 private:
  void Answer(ProtoMessage* message, const PeerID& asker) {
    lastSource = message->src;
    switch (message->GetCode()) {
      case SORegistryP::SOServiceHeartBeat::kId: {
        auto& hb = static_cast<SORegistryP::SOServiceHeartBeat&>(*message);
        ++heartbeats;
        lastFilter = hb.filter;
        lastService = hb.soService;
        Result(*message, leaderPeer ? SOAddress{PeerID(leaderPeer), SOObjId{SVC_SV_SO_REGISTRY, 0}} : Address());
        break;
      }
      case SORegistryP::FindOrCreate::kId: {
        auto& f = static_cast<SORegistryP::FindOrCreate&>(*message);
        ++finds;
        lastFound = f.obj;
        lastAssignOwner = f.assignOwner;
        Result(*message, SOAddress{ownerPeer ? PeerID(ownerPeer) : asker, f.obj});
        break;
      }
      case SORegistryP::RefreshOwnage::kId: {
        auto& r = static_cast<SORegistryP::RefreshOwnage&>(*message);
        ++refreshes;
        lastRefreshed.assign(r.list.begin(), r.list.end());
        ProtoMsgPtr answer(SORegistryP::RefreshOwnageResult::Create());
        auto& a = static_cast<SORegistryP::RefreshOwnageResult&>(*answer);
        a.error = answerError;
        for (const SOObjId& id : r.list)
          for (const SOObjId& refused : notOwned)
            if (id == refused) a.notOwnerList.PushBack(id);
        server->Reply(*message, static_cast<ProtoMsgPtr&&>(answer));
        break;
      }
      case SORegistryP::RemoveIfMine::kId:
        ++removes;
        lastRemoved = static_cast<SORegistryP::RemoveIfMine&>(*message).obj;
        Result(*message, SOAddress());
        break;
      default: break;
    }
  }
  void Result(const ProtoMessage& request, const SOAddress& obj) {
    ProtoMsgPtr answer(SORegistryP::Result::Create());
    auto& r = static_cast<SORegistryP::Result&>(*answer);
    r.error = answerError;
    r.obj = obj;
    server->Reply(request, static_cast<ProtoMsgPtr&&>(answer));
  }

  std::vector<std::pair<ProtoMsgPtr, PeerID>> m_held;
};

}  // namespace prototest
