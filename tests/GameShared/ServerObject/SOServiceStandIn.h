// Pieces of the tests' stand-ins for the back end's server-object service on a proto server: the
// framework's message sets with one handler for messages to server objects and to the SOService
// address, and the plain answers of its requests.
#pragma once
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "Net/Proto/ProtoServer.h"

namespace sotest {

inline void AttachServiceHandler(ProtoServer& s, ProtoHandler* handler) {
  for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()}) set->RegisterInto(s.Channels());
  ProtoRouteQuery objects;
  objects.mask = 0xC000;
  objects.value = 0x4000;
  ProtoRouteQuery service;
  service.mask = 0xFFFF;
  service.value = SVC_SO_SERVICE;
  s.Channels().AddHandler(SOContainerP::kMsgSetId, objects, handler);
  s.Channels().AddHandler(SOContainerP::kMsgSetId, service, handler);
  s.Channels().AddHandler(RPCP::kMsgSetId, objects, handler);
}

// The answer of a ghost or unghost request: its result code alone.
inline void ReplyResult(ProtoServer& s, ProtoMessage& request, ErrorCode code) {
  ProtoMsgPtr answer(SOContainerP::Result::Create());
  static_cast<SOContainerP::Result&>(*answer).result = code;
  s.Reply(request, static_cast<ProtoMsgPtr&&>(answer));
}

}  // namespace sotest
