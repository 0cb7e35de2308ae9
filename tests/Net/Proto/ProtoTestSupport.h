// Shared pieces of the proto server tests: a small message set, a role provider, a settable clock, a
// log capture and a fixture with two servers joined by an in-memory pipe.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"

namespace prototest {

inline i64 g_nowMs = 1'700'000'000'000;
inline i64 TestClock() { return g_nowMs; }

inline void EnsureSettings() {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
}

struct LogLines : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  LogLines() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~LogLines() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
  int Count(u32 level, const std::string& part) const {
    int n = 0;
    for (auto& l : lines) n += (l.first == level && l.second.find(part) != std::string::npos);
    return n;
  }
  bool Has(const std::string& part) const {
    for (auto& l : lines)
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }
};

// A parser for the default text form, as an application would install one.
inline bool ParseDefault(StringView text, ObjID& out) {
  unsigned type = 0;
  unsigned long long id = 0;
  std::string s(text.ptr, text.len);
  if (std::sscanf(s.c_str(), "0x%x:%llu", &type, &id) != 2) return false;
  out.idType = u16(type);
  out.id64 = id;
  return true;
}

struct ParserScope {
  ParserScope() { SetObjIDTextHooks(nullptr, ParseDefault); }
  ~ParserScope() { SetObjIDTextHooks(nullptr, nullptr); }
};

constexpr u32 kTestSetId = 0x7E57AB1Eu;
constexpr u32 kTestSetVersion = 3;
constexpr u16 kEchoCode = 1;
constexpr u16 kAnswerCode = 2;
constexpr u16 kServiceType = 0x0123;

// A message with a number and a text in both forms.
class TestMessage final : public ProtoMessage {
 public:
  explicit TestMessage(u16 code) : m_code(code) {}
  TestMessage(const TestMessage&) = default;
  u32 value = 0;
  std::string text;
  u16 GetCode() const override { return m_code; }
  const char* GetName() const override { return m_code == kEchoCode ? "TestP::Echo" : "TestP::Answer"; }
  u32 GetSetId() const override { return kTestSetId; }
  void Write(BitStream& s) const override {
    ProtoMessage::Write(s);
    s.WriteUInt32(value);
    s.WriteCString(text.c_str(), u32(text.size()));
  }
  void Read(BitStream& s) override {
    ProtoMessage::Read(s);
    value = s.ReadUInt32Value();
    SharedString t = s.ReadCStringToString();
    text.assign(t.c_str(), t.Length());
  }
  void WriteToDict(Dict& d) const override {
    ProtoMessage::WriteToDict(d);
    d.SetInt64("value", value);
    d.SetString("text", StringView(text.c_str(), u32(text.size())));
  }
  void ReadFromDict(const Dict& d) override {
    ProtoMessage::ReadFromDict(d);
    value = u32(d.GetInt64("value", 0));
    const char* t = d.GetString("text", "");
    text = t ? t : "";
  }
  void ReleaseToPool() override { delete this; }
  ProtoMessage* Clone() const override { return new TestMessage(*this); }

 private:
  u16 m_code;
};

inline ProtoMessage* TestFactory(u16 code) {
  return code == kEchoCode || code == kAnswerCode ? new TestMessage(code) : nullptr;
}

inline ProtoMsgPtr MakeEcho(u32 value, std::string text = "") {
  auto* m = new TestMessage(kEchoCode);
  m->value = value;
  m->text = std::move(text);
  return ProtoMsgPtr(m);
}

inline TestMessage& As(ProtoMessage& m) { return static_cast<TestMessage&>(m); }

class TestRoles final : public ProtoRoleProvider {
 public:
  explicit TestRoles(u32 role) : m_role(role) {}
  u32 GetRole() override { return m_role; }
  bool RequireExactVersions(u32) override { return true; }
  const u8* GetIdentityPublicKey() override { return m_key; }
  const u8* GetIdentitySecretKey() override { return m_key; }

 private:
  u32 m_role;
  u8 m_key[32] = {};
};

// Records what reached it and answers echoes when asked to.
class RecordingHandler final : public ProtoHandler {
 public:
  ProtoServer* server = nullptr;
  bool answer = false;
  PeerErrorCode result = PEC_OK;
  std::vector<std::pair<std::string, u32>> seen;  // link name, value
  std::vector<int> frames;
  int* frame = nullptr;
  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override {
    seen.emplace_back(link.peerId.c_str(), As(message).value);
    if (frame) frames.push_back(*frame);
    if (answer && server) {
      auto* reply = new TestMessage(kAnswerCode);
      reply->value = As(message).value + 1;
      server->Reply(message, ProtoMsgPtr(reply));
    }
    return result;
  }
};

// Two servers, "alpha" and "beta", with a ready link each way over an in-memory pipe; the link on
// alpha is named "beta" and the other way round. The message set is registered on both.
class TwoServers : public ::testing::Test {
 protected:
  TestRoles roles{2};
  ParserScope parser;  // JSON channels route by the text form
  std::unique_ptr<ProtoServer> sa, sb;
  ProtoServer* a = nullptr;
  ProtoServer* b = nullptr;
  ProtoMemoryTransport ta, tb;
  RecordingHandler ha, hb;
  ProtoLink* ab = nullptr;  // on a, towards b
  ProtoLink* ba = nullptr;
  ProtoMemoryPipe* pipe = nullptr;
  int frame = 0;

  void SetUp() override {
    EnsureSettings();
    sa = std::make_unique<ProtoServer>();
    sb = std::make_unique<ProtoServer>();
    a = sa.get();
    b = sb.get();
    ha.seen.clear();
    hb.seen.clear();
    ha.frames.clear();
    hb.frames.clear();
    ProtoServer::ResetSecondStep();
    for (ProtoServer* s : {a, b}) {
      s->SetClock(TestClock);
      s->Init(&roles);
      s->Channels().Register(kTestSetId, kTestSetVersion, TestFactory);
    }
    a->SetTransport(&ta);
    b->SetTransport(&tb);
    a->SetMyPeerId(PeerID("alpha"));
    b->SetMyPeerId(PeerID("beta"));
    ProtoRouteQuery any;
    any.mask = 0xFFFF;
    any.value = kServiceType;
    a->Channels().AddHandler(kTestSetId, any, &ha);
    b->Channels().AddHandler(kTestSetId, any, &hb);
    ha.server = a;
    hb.server = b;
    ha.frame = hb.frame = &frame;
    ab = &a->CreateLink(PeerID("beta"), true);
    ba = &b->CreateLink(PeerID("alpha"), false);
    pipe = new ProtoMemoryPipe(*a, *ab, *b, *ba);
  }
  void TearDown() override {
    a->Shutdown();
    b->Shutdown();
    delete pipe;
    pipe = nullptr;
    sa.reset();
    sb.reset();
  }
  void Restart() {
    TearDown();
    SetUp();
  }
  // Channels and keys as the handshake would leave them, then both links ready.
  void Ready(ProtoMessageFormat format = PMF_BINARY, bool encrypted = true) {
    ASSERT_TRUE(a->AddLinkChannel(*ab, kTestSetId, format));
    ASSERT_TRUE(b->AddLinkChannel(*ba, kTestSetId, format));
    for (u32 i = 0; i < 32; ++i) {
      ab->sendKey[i] = ba->recvKey[i] = u8(i * 7 + 1);
      ab->recvKey[i] = ba->sendKey[i] = u8(i * 13 + 5);
    }
    ab->encrypted = ba->encrypted = encrypted;
    a->MakeLinkReady(*ab);
    b->MakeLinkReady(*ba);
  }
  // One frame on both sides: each Update, then the pipe carries what was written.
  void Frame() {
    ++frame;
    a->Update();
    b->Update();
    pipe->Pump();
  }
  NetObjID Service(const char* peer) {
    NetObjID d;
    d.peerId = PeerID(peer);
    d.objId.idType = kServiceType;
    d.objId.id64 = 1;
    return d;
  }
};

}  // namespace prototest
