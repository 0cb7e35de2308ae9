// `UiGameRpc`: client code (the inventory windows) asks the battle server's game logic to act for the
// local player and gets the answer as a future. Each call is a static `UiGameRpcMethod<Args>` with a
// name; the call table is keyed by the name's FNV-1a 32 hash (bytes sign-extended).
//
// On a client connected to a remote server a call travels as game message 165 and always gets an
// answer with the same request id (both reliable ordered, channel 0):
//   request   id 8, u32 request id (from 1, never reset), u32 hash, the arguments' bit-stream form
//   response  id 8, u32 request id, u32 status (0 a handler ran, 10 INVALID_FUNCTION), payload
// Without a network game, or on the server itself, the handler runs at once for the local player (a
// failed future, GENERIC, without one).
//
// A pending call ends exactly once: by its response (the future's value is the response reader, valid
// only while the completion runs), by the loss of the connection (CONNECTION_LOST) or by shutdown
// (CLIENT_SHUTDOWN). A server never trusts a request: an unknown hash is answered with status 10 and
// logged; arguments that do not read run no handler; a client gets kCallsPerSecond calls a second (a
// burst of kCallBurst), and calls beyond are dropped unanswered with a log line a second, so that a
// flood runs no handlers, sends no answers and writes no log line per call.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace UiGameRpc {
constexpr u8 kMessageId = 165;
constexpr u32 kCallsPerSecond = 16;
constexpr u32 kCallBurst = 64;
using ResponseFuture = Future<BitStream*>;
// Reads the arguments from the request and runs the handler; writes any payload to the response.
using Invoker = void (*)(const void* method, u32 player, BitStream& request, BitStream& response);

// The static declaration's step: a second declaration of one hash is a broken invariant.
void Register(const char* name, u32 hash, const void* method, Invoker invoker);
u32 Hash(const char* name);
u32 CallCount();

// Marks the channel initialized and installs the handlers of message 165 (the game-logic start-up).
void Start();
bool Running();
// The local player (-1: none) the local runs act for; the game logic installs it.
void SetLocalPlayerQuery(i32 (*query)());
i32 LocalPlayer();
// Whether a call goes to the server: the network system is active and not the server.
bool Remote();
// Client: sends the request (`request` holds id, request id and hash, then the arguments, as
// `BeginRequest` started it) and returns the pending future.
void BeginRequest(BitStream& request, u32 hash);
ResponseFuture SendRequest(BitStream& request);

// The game message handlers' steps (readers positioned after the id).
void SV_OnRequest(u32 player, BitStream& request);
// Server: the client in the slot is gone; the next one starts with a whole budget.
void SV_ForgetClient(u32 player);
// The clock of the call budgets, in seconds (null: the real clock); tests set their own.
void SetClockQuery(f64 (*seconds)());
void CL_OnResponse(BitStream& response);
// Every pending call fails with CONNECTION_LOST (the battle connection is gone).
void OnConnectionLost();
// Pending calls fail with CONNECTION_LOST; the channel keeps running (a level reset).
void Reset();
// Pending calls fail with CLIENT_SHUTDOWN, the channel stops; the call table stays (it is filled
// before main and never again).
void Shutdown();
u32 PendingCount();
u32 NextRequestId();
}  // namespace UiGameRpc

// One declared call with its argument record. `Args` has `void Write(BitStream&) const` and
// `bool Read(BitStream&)`.
template <class Args>
class UiGameRpcMethod {
 public:
  using Handler = void (*)(u32 player, const Args& args);
  UiGameRpcMethod(const char* name, Handler handler) : m_name(name), m_hash(UiGameRpc::Hash(name)), m_handler(handler) {
    UiGameRpc::Register(name, m_hash, this, &Invoke);
  }
  UiGameRpcMethod(const UiGameRpcMethod&) = delete;
  UiGameRpcMethod& operator=(const UiGameRpcMethod&) = delete;

  UiGameRpc::ResponseFuture Call(const Args& args) const {
    if (UiGameRpc::Remote()) {
      BitStream request;
      UiGameRpc::BeginRequest(request, m_hash);
      args.Write(request);
      return UiGameRpc::SendRequest(request);
    }
    const i32 player = UiGameRpc::LocalPlayer();
    if (player < 0) return MakeFailedFuture<BitStream*>(ErrorCode::GENERIC);
    m_handler(u32(player), args);
    return MakeReadyFuture(Result<BitStream*>::Ok(nullptr));
  }
  const char* Name() const { return m_name; }
  u32 HashValue() const { return m_hash; }

 private:
  static void Invoke(const void* method, u32 player, BitStream& request, BitStream&) {
    Args args;
    if (!args.Read(request)) return;
    static_cast<const UiGameRpcMethod*>(method)->m_handler(player, args);
  }
  const char* m_name;
  u32 m_hash;
  Handler m_handler;
};
