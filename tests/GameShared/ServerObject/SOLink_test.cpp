// The framework's sets over a proto link between two servers: a call and its result in both channel
// formats, and a call that arrives cut short, which is never handed to the handler.
#include <gtest/gtest.h>

#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "Net/Proto/ProtoTestSupport.h"

namespace GameShared_ServerObject_SOLink_test {
using namespace prototest;

namespace {

// Answers every call with its method name as the result, and counts what it saw.
class CallHandler final : public ProtoHandler {
 public:
  // SetUp points this at the server the handler is registered with. Handle uses it without a
  // check, so it must be set before the first call arrives.
  ProtoServer* server = nullptr;
  int calls = 0;
  std::string lastMethod, lastSub;
  i64 lastLevel = 0;
  // The cast to Call is unchecked, so this handler may only be given messages of that class.
  PeerErrorCode Handle(ProtoLink&, ProtoMessage& message) override {
    auto& call = static_cast<RPCP::Call&>(message);
    ++calls;
    lastMethod = call.method.c_str();
    lastSub = call.principal.sub.c_str();
    // The default of -1 tells a missing argument apart from a level of 0.
    lastLevel = call.params.GetInt64("level", -1);
    ProtoMsgPtr reply(RPCP::Result::Create());
    auto& result = static_cast<RPCP::Result&>(*reply);
    result.callError = ErrorCode::OK;
    result.result.SetString(call.method.View());
    server->Reply(message, static_cast<ProtoMsgPtr&&>(reply));
    return PEC_OK;
  }
};

// A call that carries its method but not its arguments.
class ShortCall final : public ProtoMessage {
 public:
  u16 GetCode() const override { return RPCP::Call::kId; }
  const char* GetName() const override { return "RPCP::Call"; }
  u32 GetSetId() const override { return RPCP::kMsgSetId; }
  // Writes the header, an empty principal and the method, then stops where a reader still expects
  // the params.
  void Write(BitStream& s) const override {
    ProtoMessage::Write(s);
    Principal().Write(s);
    s.WriteCString("SetLevel", 8);
  }
  // The object is made with plain new and not taken from a pool, so releasing it has to delete it.
  void ReleaseToPool() override { delete this; }
  ProtoMessage* Clone() const override { return new ShortCall(*this); }
};

class SOLink : public TwoServers {
 protected:
  CallHandler calls;

  void SetUp() override {
    TwoServers::SetUp();
    SOClassNameHash(StringView("Party"));
    SOInstallIdTextHooks();  // JSON channels route by the text form
    for (ProtoServer* s : {a, b}) RPCP::Set().RegisterInto(s->Channels());
    ProtoRouteQuery objects;
    // Only the top two bits of the mask count: 0x4001 & 0xC000 gives 0x4000 and matches, 0x8001
    // gives 0x8000 and does not.
    objects.mask = 0xC000;
    objects.value = 0x4000;
    b->Channels().AddHandler(RPCP::kMsgSetId, objects, &calls);
    calls.server = b;
  }
  // The servers go down while the text hooks are still installed. Clearing the hooks afterwards
  // keeps them from leaking into later tests.
  void TearDown() override {
    TwoServers::TearDown();
    SetObjIDTextHooks(nullptr, nullptr);
  }
  // A failed ASSERT_TRUE leaves only this helper, so the calling test still runs on.
  void ReadyWith(ProtoMessageFormat format) {
    ASSERT_TRUE(a->AddLinkChannel(*ab, RPCP::kMsgSetId, format));
    ASSERT_TRUE(b->AddLinkChannel(*ba, RPCP::kMsgSetId, format));
    Ready(format);
  }
  NetObjID Party(u64 n) {
    NetObjID d;
    d.peerId = PeerID("beta");
    d.objId = SOMakeClassId(StringView("Party"), n);
    return d;
  }
};

}  // namespace

TEST_F(SOLink, CallAndResultInBothFormats) {
  ErrorCode got = ErrorCode::UNKNOWN;  // outlives the servers, whose shutdown fails what is pending
  std::string answer;
  for (ProtoMessageFormat format : {PMF_BINARY, PMF_JSON}) {
    Restart();
    // Reset after Restart and not before it, because the shutdown of the old servers can still run
    // a callback that writes here.
    got = ErrorCode::UNKNOWN;
    answer.clear();
    ReadyWith(format);
    ProtoMsgPtr msg(RPCP::Call::Create());
    auto& call = static_cast<RPCP::Call&>(*msg);
    call.dest = Party(5);
    call.src.peerId = PeerID("alpha");
    call.method.Assign("SetLevel");
    call.params.SetInt64("level", 12);
    call.principal.pt = 3;
    call.principal.at = 1;
    call.principal.sub = "user-7";
    ProtoResponseHandler h;
    h.expectedCode = RPCP::Result::kId;
    h.callback = [&](ErrorCode code, ProtoMessage* m) {
      got = code;
      if (m) answer = static_cast<RPCP::Result*>(m)->result.ToCString();
    };
    EXPECT_TRUE(IsSendAccepted(a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(msg), h)));
    // UNKNOWN means that no answer has come yet. The loop stops at the callback or after six
    // frames, so a lost answer fails the checks below and does not hang the test.
    for (int i = 0; i < 6 && got == ErrorCode::UNKNOWN; ++i) Frame();
    EXPECT_EQ(calls.calls, 1) << int(format);
    EXPECT_EQ(calls.lastMethod, "SetLevel");
    EXPECT_EQ(calls.lastSub, "user-7");
    EXPECT_EQ(calls.lastLevel, 12);
    EXPECT_EQ(got, ErrorCode::OK) << int(format);
    EXPECT_EQ(answer, "SetLevel");
    // The handler belongs to the fixture and keeps its count across Restart; without this the
    // second format would see 2 calls.
    calls.calls = 0;
  }
}

TEST_F(SOLink, CutCallIsNotDispatched) {
  ReadyWith(PMF_BINARY);
  auto* cut = new ShortCall();
  cut->dest = Party(5);
  EXPECT_TRUE(IsSendAccepted(a->Send(PeerID("beta"), ProtoMsgPtr(cut))));
  // A plain send has no callback to wait for, so the test runs a fixed number of frames.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(calls.calls, 0);
  EXPECT_EQ(ba->lastError, PEC_BAD_MESSAGE_BODY);
}
}  // namespace GameShared_ServerObject_SOLink_test
