// `AsyncFdPoll`: readiness events of a descriptor that another library owns (a database client's
// socket), on the socket service's main loop.
//
// One owner. `Watch` starts or changes the events asked for; a different descriptor (the library
// reconnected) replaces the handle. `Close` (or the destructor) stops it before the owner closes the
// descriptor; the handler is destroyed without being called, the handle record goes once libuv has
// closed it. Must be closed before AsyncService::Shutdown. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/Function.h"

namespace Vesnor::async {

class AsyncService;
struct AsyncFdPollContext;

// status 0 or a negative libuv code.
using FdPollHandler = InplaceFunction<void(i32 status, bool readable, bool writable)>;

class AsyncFdPoll {
 public:
  AsyncFdPoll() = default;
  ~AsyncFdPoll() { Close(); }
  AsyncFdPoll(const AsyncFdPoll&) = delete;
  AsyncFdPoll& operator=(const AsyncFdPoll&) = delete;

  // False (logged) when libuv refuses the descriptor or the events.
  bool Watch(AsyncService* service, i64 fd, bool readable, bool writable, FdPollHandler handler);
  // New events for the descriptor being watched (the handler stays).
  bool SetEvents(bool readable, bool writable);
  void Close();
  bool IsOpen() const { return m_context != nullptr; }
  i64 Fd() const;

 private:
  AsyncFdPollContext* m_context = nullptr;
};

}  // namespace Vesnor::async
