// Shared pieces of the proto server tests: settings, a log capture and a fixture with two servers
// joined by an in-memory pipe (the message set and handler are ProtoTestMessages.h).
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
#include "Core/FileSystem/TempDir.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"
#include "ProtoTestMessages.h"

namespace prototest {

inline void EnsureSettings() {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
}

// The file-system tests' log capture, with look-ups by text alone and counts.
struct LogLines : LogCapture {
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
