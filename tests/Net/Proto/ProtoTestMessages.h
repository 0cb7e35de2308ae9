// The message set, role provider and handler shared by the proto tests and fuzz targets (no test
// framework here).
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Crypto/Curve25519.h"
#include "Net/Proto/ProtoHandshake.h"
#include "Net/Proto/ProtoServer.h"

namespace prototest {

// Supplies one message type with two codes, echo and answer, plus the clock, roles and handler a
// ProtoServer is set up with. TestFactory makes an empty TestMessage for a code, which Read or
// ReadFromDict can fill, while MakeEcho builds one ready to send. RecordingHandler logs what
// arrives and can reply with the value plus one, so a test can check both ends of an exchange.
// Time stands still unless a test changes g_nowMs, which is shared by the whole program.
inline i64 g_nowMs = 1'700'000'000'000;
inline i64 TestClock() { return g_nowMs; }

// A parser for the default text form, as an application would install one.
inline bool ParseDefault(StringView text, ObjID& out) {
  unsigned type = 0;
  unsigned long long id = 0;
  // sscanf needs a terminated string, and a view has only a pointer and a length.
  std::string s(text.ptr, text.len);
  // Both numbers must convert, or out stays untouched: "0x123:9" gives idType 0x0123 and id64 9.
  if (std::sscanf(s.c_str(), "0x%x:%llu", &type, &id) != 2) return false;
  out.idType = u16(type);
  out.id64 = id;
  return true;
}

struct ParserScope {
  ParserScope() { SetObjIDTextHooks(nullptr, ParseDefault); }
  // Clears the hooks instead of restoring earlier ones, so an inner scope would end an outer one's
  // parser too.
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
  // Must read in the order Write wrote: base part, value, then text.
  void Read(BitStream& s) override {
    ProtoMessage::Read(s);
    value = s.ReadUInt32Value();
    SharedString t = s.ReadCStringToString();
    text.assign(t.c_str(), t.Length());
  }
  void WriteToDict(Dict& d) const override {
    ProtoMessage::WriteToDict(d);
    // Widened to 64 bits, so values above 0x7FFFFFFF stay positive and the cast in ReadFromDict
    // restores them.
    d.SetInt64("value", value);
    d.SetString("text", StringView(text.c_str(), u32(text.size())));
  }
  void ReadFromDict(const Dict& d) override {
    ProtoMessage::ReadFromDict(d);
    value = u32(d.GetInt64("value", 0));
    const char* t = d.GetString("text", "");
    text = t ? t : "";
  }
  // Valid only for messages made with new, as TestFactory, MakeEcho and Clone do.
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

// Unchecked cast: the message must really be a TestMessage.
inline TestMessage& As(ProtoMessage& m) { return static_cast<TestMessage&>(m); }

// A role and an identity key pair made for the test.
class TestRoles final : public ProtoRoleProvider {
 public:
  explicit TestRoles(u32 role, bool strict = true) : m_role(role), m_strict(strict) {
    ProtoHandshakeMsg::RandomBytes(m_seed, 32);
    // Derived from the seed, so the seed must be filled first.
    Ed25519::PublicKeyFromSeed(m_public, m_seed);
  }
  u32 GetRole() override { return m_role; }
  bool RequireExactVersions(u32) override { return m_strict; }
  const u8* GetIdentityPublicKey() override { return m_public; }
  const u8* GetIdentitySecretKey() override { return m_seed; }

 private:
  u32 m_role;
  bool m_strict;
  u8 m_seed[32] = {};
  u8 m_public[32] = {};
};

// Records what reached it and answers echoes when asked to.
class RecordingHandler final : public ProtoHandler {
 public:
  ProtoServer* server = nullptr;
  bool answer = false;
  PeerErrorCode result = PEC_OK;
  std::vector<std::pair<std::string, u32>> seen;  // link name, value
  std::vector<int> frames;
  // Borrowed counter, which must outlive its use here; when set, frames gains one entry per entry
  // in seen.
  int* frame = nullptr;
  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override {
    seen.emplace_back(link.peerId.c_str(), As(message).value);
    if (frame) frames.push_back(*frame);
    if (answer && server) {
      auto* reply = new TestMessage(kAnswerCode);
      // A request carrying 41 is answered with 42.
      reply->value = As(message).value + 1;
      server->Reply(message, ProtoMsgPtr(reply));
    }
    return result;
  }
};

}  // namespace prototest
