// Sending, routing, replies, the dispatch queue, requests in flight and the Update loop's timers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ProtoTestSupport.h"

namespace Net_Proto_ProtoServer_test {
using namespace prototest;

namespace {
// Drives two servers, alpha (a) and beta (b), over a test pipe and checks when messages are
// handled, how requests end and when links are dropped. ab is alpha's link to beta and ba is
// beta's link back; most tests call Ready first, then step with Frame or with Update and Pump by
// hand. Time is g_nowMs, which the tests move themselves, so deadlines pass without waiting.
// Outcome records how each request ended, and its callbacks point back into it, so it must outlive
// every request that can still be answered.
struct Outcome {
  std::vector<std::pair<ErrorCode, u32>> calls;  // code, answer value (0 without a message)
  std::vector<int> frames;
  ProtoResponseHandler Handler(int* frame = nullptr, i16 expected = kAnswerCode) {
    ProtoResponseHandler h;
    h.expectedCode = expected;
    // The frame pointer is followed when the callback runs, not when the handler is made, so it
    // records the frame of the answer. A failure without a message is recorded with value 0.
    h.callback = [this, frame](ErrorCode e, ProtoMessage* m) {
      calls.emplace_back(e, m ? As(*m).value : 0);
      if (frame) frames.push_back(*frame);
    };
    return h;
  }
};
}  // namespace

class Sending : public TwoServers {};

TEST_F(Sending, RequestOverALinkGetsItsAnswer) {
  Ready();
  hb.answer = true;
  Outcome out;
  TestMessage* m = new TestMessage(kEchoCode);
  m->dest = Service("beta");
  m->src.peerId = PeerID("alpha");
  m->value = 10;
  EXPECT_EQ(a->SendRequest(PeerID("beta"), ProtoMsgPtr(m), out.Handler(&frame)), PEC_OK);
  EXPECT_EQ(a->RequestsInFlight(), 1u);
  frame = 0;
  // Stops at the first callback; the bound of 6 turns a lost answer into a failed check instead of
  // an endless loop.
  for (int i = 0; i < 6 && out.calls.empty(); ++i) Frame();
  ASSERT_EQ(out.calls.size(), 1u);
  EXPECT_EQ(out.calls[0].first, ErrorCode::OK);
  EXPECT_EQ(out.calls[0].second, 11u);
  EXPECT_EQ(a->RequestsInFlight(), 0u);
  // Over a link each hop waits for a write in one frame and the read in the next: alpha writes in
  // frame 1, beta handles in 2 (handlers run at the end of Update), writes the answer in 3, and
  // alpha's callback runs in 4. A loopback request takes one frame each way (the test below).
  EXPECT_EQ(hb.frames, std::vector<int>{2});
  EXPECT_EQ(out.frames, std::vector<int>{4});
}

TEST_F(Sending, LoopbackRequestIsHandledNextFrameAndAnsweredTheFrameAfter) {
  ha.answer = true;
  Outcome out;
  TestMessage* m = new TestMessage(kEchoCode);
  m->dest = Service("alpha");
  m->src.peerId = PeerID("alpha");
  m->rid = 0;
  frame = 0;  // sent in frame 0
  ProtoMsgPtr keep(m);
  // A handle built from a raw pointer takes over a reference and does not add one. The handle
  // passed to SendRequest therefore needs its own, or both would drop the same reference.
  keep->AddRef();
  EXPECT_TRUE(IsSendAccepted(a->SendRequest(PeerID("alpha"), ProtoMsgPtr(m), out.Handler(&frame))));
  EXPECT_EQ(keep->rid, 0u) << "the caller's message keeps its rid; the queued clone carries the new one";
  EXPECT_TRUE(ha.seen.empty()) << "never inside Send";
  // Only alpha is stepped, since a loopback message never touches the pipe. The first Update moves
  // it from the pending list to the dispatch queue, the second runs the handler and the third
  // delivers the answer.
  for (int i = 0; i < 3; ++i) {
    ++frame;
    a->Update();
  }
  ASSERT_EQ(ha.frames, std::vector<int>{2});
  ASSERT_EQ(out.frames, std::vector<int>{3});
  EXPECT_EQ(out.calls[0].first, ErrorCode::OK);
  EXPECT_EQ(out.calls[0].second, 1u);
}

TEST_F(Sending, UnknownPeerIsNoRouteAndRegistersNothing) {
  Outcome out;
  EXPECT_EQ(a->SendRequest(PeerID("nobody"), MakeEcho(1), out.Handler()), PEC_NO_ROUTE);
  EXPECT_EQ(a->RequestsInFlight(), 0u);
  // One more frame, to show that the handler is not called later either.
  Frame();
  EXPECT_TRUE(out.calls.empty());
}

// A request the link refuses (here: no channel for its set yet) was never sent: its handler is dropped
// uncalled, so neither a time-out nor the server's stop answers it after the caller heard the code.
TEST_F(Sending, RefusedRequestRegistersNothing) {
  Outcome out;
  EXPECT_EQ(a->SendRequest(PeerID("beta"), MakeEcho(1), out.Handler()), PEC_NO_PROTO_MATCH);
  EXPECT_EQ(a->RequestsInFlight(), 0u);
  a->Stop();
  EXPECT_TRUE(out.calls.empty());
}

TEST_F(Sending, RequestIdsSkipTheTopTwoValues) {
  Ready();
  // The next id is 0x7FFFFFFD. After it would come 0x7FFFFFFE, the first of the two skipped
  // values, so counting restarts at 1; 0 is passed over because it means that no answer is wanted.
  a->SetLastRequestId(0x7FFFFFFCu);
  std::vector<u32> ids;
  Outcome out;
  for (int i = 0; i < 2; ++i) {
    ProtoMsgPtr m = MakeEcho(1);
    ProtoMessage* raw = m.Get();
    // The send consumes the handle, so this extra reference keeps the message alive until its rid
    // has been read. Over a link the id is set on the message itself, unlike the loopback case,
    // which numbers a clone.
    raw->AddRef();
    a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(m), out.Handler());
    ids.push_back(raw->rid);
    raw->Release();
  }
  EXPECT_EQ(ids, (std::vector<u32>{0x7FFFFFFDu, 1u}));
  a->Stop();  // the callbacks run while out still exists
  EXPECT_EQ(out.calls.size(), 2u);
}

TEST_F(Sending, ReplyToAMessageWithoutRidSendsNothing) {
  Ready();
  TestMessage request(kEchoCode);
  // The sender is filled in, so the rid of 0 is the only reason for sending nothing. That counts
  // as success, because nobody waits for an answer.
  request.src = Service("beta");
  const u64 before = ab->msgsSent;
  EXPECT_EQ(a->Reply(request, MakeEcho(1)), PEC_OK);
  EXPECT_EQ(ab->msgsSent, before);
}

TEST_F(Sending, RefusalsReleaseTheMessage) {
  struct Case {
    const char* what;
    PeerErrorCode expect;
  };
  Ready();
  LogLines log;
  ProtoMsgPtr m = MakeEcho(1);
  ProtoMessage* raw = m.Get();
  raw->AddRef();  // our own reference, to watch the count
  EXPECT_EQ(a->Send(PeerID("nobody"), static_cast<ProtoMsgPtr&&>(m)), PEC_NO_ROUTE);
  EXPECT_FALSE(m);
  EXPECT_EQ(raw->refs.load(), 1) << "the send's reference was dropped";
  raw->Release();
}

// Holders on several threads take and drop references at once: no count is lost, and the message goes
// back to its pool once, when the last holder lets go.
TEST(MessageReferences, HoldersOnSeveralThreadsLoseNoCount) {
  struct Counted final : ProtoMessage {
    std::atomic<int>* released = nullptr;
    u16 GetCode() const override { return kEchoCode; }
    const char* GetName() const override { return "TestP::Counted"; }
    u32 GetSetId() const override { return kTestSetId; }
    // Counts instead of recycling, which lets the message live on the stack and shows a double
    // release as 2.
    void ReleaseToPool() override { released->fetch_add(1); }
    ProtoMessage* Clone() const override { return nullptr; }
  };
  std::atomic<int> released{0};
  Counted message;
  message.released = &released;
  {
    ProtoMsgPtr handle(&message);
    std::atomic<bool> go{false};
    std::vector<std::thread> holders;
    for (int t = 0; t < 8; ++t)
      holders.emplace_back([&] {
        // The threads spin here until all of them exist, so that their copies overlap; started one
        // by one, the early ones could finish before the last began.
        while (!go.load()) {
        }
        // Each pass takes a reference in the copy and drops it at the end of the statement,
        // 800,000 pairs over the 8 threads.
        for (int i = 0; i < 100000; ++i) ProtoMsgPtr copy(handle);
      });
    go.store(true);
    // The count is exact only after every thread has ended; then the one left belongs to handle.
    for (std::thread& h : holders) h.join();
    EXPECT_EQ(message.refs.load(), 1);
    EXPECT_EQ(released.load(), 0) << "released while a holder still had it";
  }
  EXPECT_EQ(released.load(), 1);
}

TEST_F(Sending, BackPressureRefusesAndIsReportedOnceNextFrame) {
  Ready();
  // No Update runs between the sends, so nothing drains the buffer. The first echo is accepted,
  // and its 60 characters of text leave no room under 64 bytes for the next, so 11 of 12 are
  // refused.
  proto_sendBufferLimit.value.i = 64;
  LogLines log;
  int refused = 0;
  for (int i = 0; i < 12; ++i)
    refused += a->SendTo(Service("beta"), MakeEcho(u32(i), std::string(60, 'x'))) == PEC_BACKPRESSURE;
  proto_sendBufferLimit.ResetToDefault();
  EXPECT_EQ(refused, 11);
  a->Update();
  EXPECT_EQ(log.Count(LOG_ERROR, "backpressure applied 11 times"), 1);
  // Nothing was refused since the last report, so this Update must add no line: the count starts
  // again after each report.
  a->Update();
  EXPECT_EQ(log.Count(LOG_ERROR, "backpressure applied"), 1);
  proto_sendBufferLimit.value.i = 0;
  EXPECT_EQ(a->SendTo(Service("beta"), MakeEcho(1, std::string(60, 'x'))), PEC_OK) << "0: no limit";
  proto_sendBufferLimit.ResetToDefault();
}

TEST_F(Sending, HandlerBackPressureLogsNineLinesThenTheCount) {
  Ready();
  hb.result = PEC_BACKPRESSURE;
  for (int i = 0; i < 10; ++i) a->SendTo(Service("beta"), MakeEcho(u32(i)));
  LogLines log;
  // Two frames are needed, one to write the echoes and one to read and handle them.
  Frame();
  Frame();
  EXPECT_EQ(hb.seen.size(), 10u);
  EXPECT_EQ(log.Count(LOG_ERROR, "ProtoServer::OnPeerLogicalError: PEC_BACKPRESSURE"), 9);
  // Handlers run at the end of Update, so the total of the previous frame comes out in this one.
  // It counts all 10 refusals, including the tenth, which got no line of its own.
  b->Update();
  EXPECT_EQ(log.Count(LOG_ERROR, "backpressure applied 10 times"), 1);
  // Back-pressure from a handler does not cost the link, unlike the error in the next test.
  EXPECT_EQ(ba->state, PPS_READY);
}

TEST_F(Sending, HandlerErrorDisconnects) {
  Ready();
  hb.result = PEC_BAD_PEER_STATE;
  a->SendTo(Service("beta"), MakeEcho(1));
  Frame();
  Frame();
  EXPECT_EQ(ba->state, PPS_DISCONNECTING);
  EXPECT_EQ(ba->lastError, PEC_BAD_PEER_STATE);
}

TEST_F(Sending, ResponseOfAnotherCodeFailsTheRequestAndTheLink) {
  Ready();
  hb.answer = true;  // answers with kAnswerCode
  Outcome out;
  ProtoMsgPtr m = MakeEcho(3);
  m->dest = Service("beta");
  m->src.peerId = PeerID("alpha");
  // The handler expects kEchoCode while beta answers with kAnswerCode. The request is known by its
  // rid, so its callback still runs, with an error, and the link records the fault as well.
  a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(m), out.Handler(nullptr, kEchoCode));
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_EQ(out.calls.size(), 1u);
  EXPECT_EQ(out.calls[0].first, ErrorCode::PROTO_INVALID_RESPONSE);
  EXPECT_EQ(ab->lastError, PEC_BAD_RESPONSE_TYPE);
}

TEST_F(Sending, RoutingByServedIds) {
  Ready();
  ObjID remote;
  remote.idType = 0x4005;
  remote.id64 = 8;
  ab->servedIds.PushBack(remote);
  // Routes to remote objects are looked up in an index, so a change to a link's servedIds takes
  // effect only after this call.
  a->IndexServedIds(*ab);
  ProtoRouteQuery q;
  q.mask = 0xFFFF;
  q.value = 0x4005;
  EXPECT_EQ(a->FindRoute(q).peerId, PeerID("beta"));
  q.mask = 0;
  EXPECT_FALSE(a->FindRoute(q).IsPresent()) << "mask 0 matches nothing";
  q.mask = 0xFFFF;
  a->ServedIds().PushBack(remote);
  EXPECT_EQ(a->FindRoute(q).peerId, PeerID("alpha")) << "local objects win";
  a->ServedIds().Clear();
  // The index still lists the id, so the refusal comes from the link's state alone.
  ab->state = PPS_HANDSHAKE;
  EXPECT_EQ(a->SendToService(0x4005, MakeEcho(1)), PEC_NO_ROUTE) << "only ready links route";
  ab->state = PPS_READY;
}

TEST_F(Sending, SameSetRegisteredTwiceIsHarmless) {
  const u32 before = a->Channels().Size();
  a->Channels().Register(kTestSetId, kTestSetVersion, TestFactory);
  EXPECT_EQ(a->Channels().Size(), before);
  EXPECT_EQ(a->Channels().Find(kTestSetId)->handlers.Size(), 1u) << "handlers kept";
}

TEST(ProtoChannelTableDeath, AnotherSetUnderAnIdInUseTraps) {
  ProtoChannelTable t;
  t.Register(5, 1, TestFactory);
  // The id is the same but the version differs, which is enough to count as another set. The
  // statement runs in a child process, so the trap does not end the test run, and the empty
  // pattern accepts whatever it prints.
  EXPECT_DEATH(t.Register(5, 2, TestFactory), "");
}

class Requests : public TwoServers {};

TEST_F(Requests, LinkThatDiesFailsItsRequests) {
  Ready();
  Outcome out;
  ProtoMsgPtr m = MakeEcho(1);
  m->dest = Service("beta");
  a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(m), out.Handler());
  a->Disconnect(*ab, ErrorCode::GENERIC);
  for (int i = 0; i < 4 && out.calls.empty(); ++i) Frame();
  ASSERT_EQ(out.calls.size(), 1u);
  // The callback hears that the link went away, not the GENERIC reason given to Disconnect.
  EXPECT_EQ(out.calls[0].first, ErrorCode::PROTO_DISCONNECTED);
  EXPECT_EQ(a->LinkCount(), 0u);
}

TEST_F(Requests, ExpireAfterSixtySeconds) {
  Ready();
  Outcome out;
  a->SendRequest(PeerID("beta"), MakeEcho(1), out.Handler());
  g_nowMs += 60000;
  a->Update();
  EXPECT_TRUE(out.calls.empty()) << "exactly 60 s is not yet late";
  // The age is now 61.001 s, past the limit, and the clock has moved more than a second since the
  // last Update.
  g_nowMs += 1001;
  a->Update();
  ASSERT_EQ(out.calls.size(), 1u);
  EXPECT_EQ(out.calls[0].first, ErrorCode::TIMEOUT);
}

TEST_F(Requests, StopFailsEverythingAndRefusesSends) {
  Ready();
  Outcome out;
  a->SendRequest(PeerID("beta"), MakeEcho(1), out.Handler());
  a->Stop();
  // The callback has already run when Stop returns, without another Update; code that stops a
  // server must expect its handlers to be called from inside Stop.
  ASSERT_EQ(out.calls.size(), 1u);
  EXPECT_EQ(out.calls[0].first, ErrorCode::SERVER_SHUTDOWN);
  EXPECT_EQ(a->SendTo(Service("beta"), MakeEcho(2)), PEC_SHUTDOWN);
  a->Stop();  // twice is fine
}

TEST_F(Requests, LateAnswerIsDroppedWithALine) {
  Ready();
  hb.answer = true;
  Outcome out;
  ProtoMsgPtr m = MakeEcho(1);
  m->dest = Service("beta");
  m->src.peerId = PeerID("alpha");
  a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(m), out.Handler());
  // Nothing has been pumped yet, so beta has not even seen the request when it expires. The
  // request still goes out afterwards, and its answer finds no one waiting.
  g_nowMs += 62000;
  a->Update();  // expires before the answer comes
  LogLines log;
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_EQ(out.calls.size(), 1u);
  EXPECT_EQ(out.calls[0].first, ErrorCode::TIMEOUT);
  EXPECT_TRUE(log.Has("PROTO_RESPONSE_NOT_WANTED"));
  // A late answer is no fault of the peer, so the link stays up.
  EXPECT_EQ(ab->state, PPS_READY);
}

TEST_F(Requests, PendingLoopbacksMoveWithoutDispatch) {
  a->Send(PeerID("alpha"), [this] {
    ProtoMsgPtr m = MakeEcho(4);
    m->dest = Service("alpha");
    return m;
  }());
  // A loopback waits in two places: the pending list, then the dispatch queue. Each pass moves it
  // one step, so a message sent from inside a handler cannot run in the same pass.
  EXPECT_EQ(a->PendingDispatchSize(), 1u);
  a->ProcessDispatchQueue();
  EXPECT_EQ(a->PendingDispatchSize(), 0u);
  EXPECT_EQ(a->DispatchQueueSize(), 1u);
  EXPECT_TRUE(ha.seen.empty());
  a->ProcessDispatchQueue();
  EXPECT_EQ(ha.seen.size(), 1u);
}

class Timers : public TwoServers {};

TEST_F(Timers, SilentLinkTimesOutPastFortySeconds) {
  Ready(PMF_BINARY, false);
  for (i64 gap : {40000, 40001}) {
    ab->lastReceivedAt = g_nowMs;
    // Both rounds have the same time since the last read; only the distance from the last read to
    // the last ping differs. That distance decides: 40000 ms is still allowed, 40001 is not.
    ab->lastPingAt = g_nowMs + gap;
    g_nowMs += ProtoServer::kPingIntervalMs + 1001;
    a->Update();
    EXPECT_EQ(ab->state == PPS_DISCONNECTING, gap > 40000) << gap;
  }
  EXPECT_EQ(ab->lastError, PEC_PINGPONG_TIMEOUT);
  EXPECT_EQ(ab->disconnectReason, ErrorCode::CONNECTION_LOST);
}

TEST_F(Timers, ReadyLinkIsPingedAndThePongCounts) {
  Ready();
  g_nowMs += ProtoServer::kPingIntervalMs + 1001;
  a->Update();
  EXPECT_EQ(ab->lastPingAt, g_nowMs);
  a->Update();  // the wheel runs after the links were written: the ping goes out in the next frame
  pipe->Pump();
  b->Update();  // answers the ping
  pipe->Pump();
  // Moves the clock off the time of the ping, so lastReceivedAt can match only if the pong itself
  // set it.
  g_nowMs += 5;
  a->Update();
  EXPECT_EQ(ab->lastReceivedAt, g_nowMs);
  EXPECT_EQ(ab->state, PPS_READY);
}

TEST_F(Timers, NeverReadyLinkIsDisconnectedAtItsFirstCheck) {
  // Ready was not called, so the link is still short of PPS_READY when its check comes due. Such a
  // link is dropped instead of pinged.
  g_nowMs += ProtoServer::kPingIntervalMs + 500;
  a->Update();
  EXPECT_EQ(ab->state, PPS_DISCONNECTING);
  EXPECT_EQ(ab->disconnectReason, ErrorCode::CONNECTION_LOST);
}

TEST_F(Timers, DisconnectingLinkWhoseSocketNeverClosesIsFinishedAfterItsDeadline) {
  Ready();
  pipe->end[0].shutDown = false;
  a->Disconnect(*ab, ErrorCode::GENERIC);
  ab->peer.state = PCS_SHUTTING_DOWN;  // the far side never completes the close
  LogLines log;
  a->Update();
  EXPECT_EQ(a->LinkCount(), 1u);
  // One millisecond past the deadline. The Update before it shows that the link is kept while it
  // may still close by itself.
  g_nowMs += ProtoServer::kDisconnectTimeoutMs + 1;
  a->Update();
  EXPECT_EQ(a->LinkCount(), 0u);
  EXPECT_EQ(log.Count(LOG_WARNING, "PPS_DISCONNECTING timeout for beta"), 1);
}

class Goodbye : public TwoServers {};

TEST_F(Goodbye, ReasonTravelsOnceAndNetworkSendsNone) {
  Ready();
  Dict details;
  details.SetString("why", "maintenance");
  a->Disconnect(*ab, ErrorCode::SERVER_SHUTDOWN, &details);
  // Taken after the first Disconnect, so whatever that one sent is already counted and any
  // increase must come from the second.
  const u64 sent = ab->msgsSent;
  a->Disconnect(*ab, ErrorCode::GENERIC);
  EXPECT_EQ(ab->msgsSent, sent) << "a second Disconnect changes nothing";
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(a->LinkCount(), 0u);
  EXPECT_EQ(b->LinkCount(), 0u) << "the close reached beta";
}

TEST_F(Goodbye, RemoteReasonIsRecorded) {
  Ready();
  ErrorCode seen = ErrorCode::OK;
  ba->onConnected = [&seen](ErrorCode e) { seen = e; };
  a->Disconnect(*ab, ErrorCode::PROTO_VERSION_MISMATCH);
  // One frame by hand: alpha writes the goodbye, the pipe carries it and beta reads it. Beta keeps
  // the received reason in transportReason.
  a->Update();
  pipe->Pump();
  b->Update();
  EXPECT_EQ(ba->transportReason, ErrorCode::PROTO_VERSION_MISMATCH);
}

TEST_F(Goodbye, NetworkReasonDropsPendingOutput) {
  Ready();
  a->SendTo(Service("beta"), MakeEcho(1));
  a->Disconnect(*ab, ErrorCode::NETWORK);
  // This Update would normally write the queued echo to the pipe, so an empty pipe shows that the
  // output was thrown away.
  a->Update();
  EXPECT_TRUE(pipe->end[0].pending.Empty()) << "neither the message nor a goodbye goes out";
}

TEST(ProtoMessageStat, CountsAndPrints) {
  ProtoMessageStat s;
  s.Init();
  // Equal sizes mean that packing did not apply, so the message counts but packedCount stays 0.
  s.Add("A::B", 100, 100);
  const ProtoMessageStatRecord* r = s.Find("A::B");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 1u);
  EXPECT_EQ(r->bytesMax, 100u);
  EXPECT_EQ(r->packedCount, 0u);
  // With the first one this makes 1500 messages, which prints as 1.50K.
  for (int i = 0; i < 1499; ++i) s.Add("A::B", 2048, 1024);
  s.Add("Small::One", 5, 5);
  LogLines log;
  s.Print(60000, 0);
  // One heading and one line for each of the two names. An empty table prints no heading either,
  // as the last check shows.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_NE(log.lines[1].second.find("A::B"), std::string::npos) << "largest total first";
  EXPECT_NE(log.lines[1].second.find("1.50K"), std::string::npos);
  EXPECT_NE(log.lines[2].second.find("0.000"), std::string::npos) << "no packed bytes: cRateLZ4 0";
  ProtoMessageStat empty;
  empty.Init();
  LogLines none;
  empty.Print(1, 0);
  EXPECT_TRUE(none.lines.empty());
}

TEST_F(Sending, LinkTextNamesDirectionFlagsAndState) {
  struct Case {
    bool outgoing, encrypted;
    const char* prefix;
    const char* suffix;
  } cases[] = {{true, true, "beta@", "(out,st=1)"}, {false, false, "beta@", "(in,no-enc,st=1)"}};
  for (const Case& c : cases) {
    ab->outgoing = c.outgoing;
    ab->encrypted = c.encrypted;
    const std::string text = ab->ToString().c_str();
    // rfind with position 0 can match only at the start, so this is a prefix test. The text
    // between prefix and suffix is left open.
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.suffix)), c.suffix) << text;
  }
}

class LinkEvents : public TwoServers {};

TEST_F(LinkEvents, MessagesThatArrivedBeforeTheCloseAreStillHandled) {
  Ready();
  a->SendTo(Service("beta"), MakeEcho(8));
  a->Update();
  pipe->Pump();  // the bytes are in beta's inbound buffer, not parsed yet
  ASSERT_GT(ba->inbound.Size(), 0u);
  b->OnPeerDisconnected(*ba);
  EXPECT_EQ(ba->state, PPS_DEAD);
  EXPECT_EQ(ba->inbound.Size(), 0u) << "parsed while disconnecting";
  // The dead link stays in the table until this Update, which first runs the handler and then
  // removes the link. ba must not be used after it.
  b->Update();
  ASSERT_EQ(hb.seen.size(), 1u) << "dispatched on its link before the link went";
  EXPECT_EQ(hb.seen[0].first, "alpha");
  EXPECT_EQ(hb.seen[0].second, 8u);
  EXPECT_EQ(b->LinkCount(), 0u);
}

TEST_F(LinkEvents, ReadErrorOnADisconnectingLinkIsIgnored) {
  Ready();
  b->Disconnect(*ba, ErrorCode::GENERIC);
  LogLines log;
  // Disconnect has already set the reason. An error that arrives while the link closes must
  // neither log nor replace it.
  b->OnPeerReadError(*ba, -104);
  EXPECT_FALSE(log.Has("OnPeerReadError"));
  EXPECT_EQ(ba->disconnectReason, ErrorCode::GENERIC);
}

TEST_F(LinkEvents, RenamedLinkKeepsItsInputAndItsPipe) {
  Ready();
  a->SendTo(Service("beta"), MakeEcho(3));
  a->Update();
  pipe->Pump();
  b->RenameLink(*ba, PeerID("alpha-renamed"));
  // The same link object is found under the new name, so pointers held to it stay good. Bytes that
  // arrived under the old name are handled under the new one.
  EXPECT_EQ(b->FindLink(PeerID("alpha-renamed")), ba);
  EXPECT_EQ(b->FindLink(PeerID("alpha")), nullptr);
  b->Update();
  ASSERT_EQ(hb.seen.size(), 1u);
  EXPECT_EQ(hb.seen[0].first, "alpha-renamed");
  a->SendTo(Service("beta"), MakeEcho(4));
  Frame();
  Frame();
  EXPECT_EQ(hb.seen.size(), 2u) << "later reads carry the new name";
}

// Links enter the ping wheel at different times and are each checked when their own time comes.
TEST_F(Timers, WheelChecksEachLinkAtItsOwnTime) {
  Ready();
  const i64 start = g_nowMs;
  auto name = [](int i) { return PeerID(("late-" + std::to_string(i)).c_str()); };
  for (int i = 0; i < 3; ++i) {
    g_nowMs = start + 5000 * (i + 1);
    // These links never become ready, so being dropped marks the moment at which each one was
    // checked.
    a->CreateLink(name(i), true);
  }
  // A dropped link is disconnecting, or already finished off by a later Update.
  auto dropped = [&](int j) {
    ProtoLink* l = a->FindLink(name(j));
    return !l || l->state == PPS_DISCONNECTING;
  };
  for (int i = 0; i < 3; ++i) {
    // At check i, link i is 1001 ms past its interval, while link i + 1, made 5000 ms later, is
    // still 3999 ms short of it. Exactly the links up to i may be gone.
    g_nowMs = start + 5000 * (i + 1) + ProtoServer::kPingIntervalMs + 1001;
    ProtoServer::ResetSecondStep();
    a->Update();
    for (int j = 0; j < 3; ++j) EXPECT_EQ(dropped(j), j <= i) << "after check " << i << ", link " << j;
  }
  EXPECT_EQ(ab->state, PPS_READY) << "the ready link was pinged, not dropped";
}

namespace {
// A set that only counts how often a server takes it.
class CountingModule final : public ProtoModule {
 public:
  int registered = 0;
  // Leaves the channel table alone, so the count is the only trace of a server's walk over the
  // sets.
  void RegisterInto(ProtoChannelTable&) override { ++registered; }
  const char* GetName() const override { return "CountingP"; }
  u32 GetSetId() const override { return 0x0C0FFEE0u; }
  u32 GetVersion() const override { return 1; }
  u32 GetMessageCount() const override { return 0; }
  const char* GetMessageName(u16) const override { return ""; }
  u16 GetMessageCode(const char*) const override { return 0; }
};
bool Listed(const ProtoModule* m) {
  // Compares addresses and never follows m, so it may be asked about a set that has already been
  // destroyed.
  for (const ProtoModule* p = ProtoModule::First(); p; p = p->Next())
    if (p == m) return true;
  return false;
}
}  // namespace

// A set that ends leaves the process-wide list: a server started after it never walks into it.
TEST(ProtoModules, EndedSetLeavesTheList) {
  EnsureSettings();
  const ProtoModule* gone = nullptr;
  {
    CountingModule older;
    CountingModule temporary;
    // Keeps only the address, for the lookup after the block; the object itself is gone by then.
    gone = &temporary;
    EXPECT_TRUE(Listed(&temporary));
    {
      // A set joins the list when constructed and leaves it when destroyed. The end of this inner
      // one must not cut off the two that are still alive.
      CountingModule inner;
      EXPECT_TRUE(Listed(&inner));
    }
    EXPECT_TRUE(Listed(&older) && Listed(&temporary));
    TestRoles server(2);
    ProtoServer s;
    s.Init(&server);
    // Init offers the server's table to each listed set, and this one must be reached exactly
    // once.
    EXPECT_EQ(older.registered, 1);
    s.Shutdown();
  }
  EXPECT_FALSE(Listed(gone));
  TestRoles server(2);
  ProtoServer s;
  s.Init(&server);  // walks every set still alive
  s.Shutdown();
}
}  // namespace Net_Proto_ProtoServer_test
