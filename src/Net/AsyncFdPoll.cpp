#include "Net/AsyncFdPoll.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Net/AsyncServiceInternal.h"

namespace Vesnor::async {

struct AsyncFdPollContext {
  uv_poll_t poll;
  i64 fd = -1;
  FdPollHandler handler;
  u32 epoch = 0;   // rises when the handler is replaced or the poll closed
  int events = 0;  // what the running poll watches
};

namespace {

const char kWatchName[] = "Vesnor::async::AsyncFdPoll::Watch";

void OnClosed(uv_handle_t* handle) { delete static_cast<AsyncFdPollContext*>(handle->data); }

void OnEvents(uv_poll_t* poll, int status, int events) {
  AsyncFdPollContext* ctx = static_cast<AsyncFdPollContext*>(poll->data);
  if (ctx->handler.IsEmpty()) return;
  // Out of its slot while it runs, so that it may change the events or close the poll.
  FdPollHandler handler = std::move(ctx->handler);
  const u32 epoch = ctx->epoch;
  handler(status, (events & UV_READABLE) != 0, (events & UV_WRITABLE) != 0);
  if (ctx->epoch == epoch && ctx->handler.IsEmpty()) ctx->handler = std::move(handler);
}

int EventBits(bool readable, bool writable) { return (readable ? UV_READABLE : 0) | (writable ? UV_WRITABLE : 0); }

}  // namespace

bool AsyncFdPoll::Watch(AsyncService* service, i64 fd, bool readable, bool writable, FdPollHandler handler) {
  CORE_CHECK(service && fd >= 0 && !handler.IsEmpty());
  if (m_context && m_context->fd != fd) Close();
  if (!m_context) {
    AsyncFdPollContext* ctx = new AsyncFdPollContext();
    const int rc = uv_poll_init(&service->GetImpl()->loop, &ctx->poll, static_cast<int>(fd));
    if (rc != 0) {
      delete ctx;
      LogSocketError(LOG_ERROR, kWatchName, "poll_init", rc);
      return false;
    }
    ctx->poll.data = ctx;
    ctx->fd = fd;
    m_context = ctx;
  }
  ++m_context->epoch;
  m_context->handler = std::move(handler);
  return SetEvents(readable, writable);
}

bool AsyncFdPoll::SetEvents(bool readable, bool writable) {
  CORE_CHECK(m_context != nullptr);
  const int events = EventBits(readable, writable);
  // libuv's start first stops the poll, and its stop takes the descriptor out of epoll: asking again for
  // what already runs would cost two system calls for nothing (a database connection asks at every
  // statement). A poll that libuv stopped on an error is started again.
  uv_handle_t* handle = reinterpret_cast<uv_handle_t*>(&m_context->poll);
  if (events == m_context->events && (events == 0 || uv_is_active(handle))) return true;
  const int rc = events ? uv_poll_start(&m_context->poll, events, &OnEvents) : uv_poll_stop(&m_context->poll);
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kWatchName, "poll", rc);
    m_context->events = 0;
    return false;
  }
  m_context->events = events;
  return true;
}

void AsyncFdPoll::Close() {
  if (!m_context) return;
  ++m_context->epoch;
  m_context->handler.Reset();
  uv_close(reinterpret_cast<uv_handle_t*>(&m_context->poll), &OnClosed);
  m_context = nullptr;
}

i64 AsyncFdPoll::Fd() const { return m_context ? m_context->fd : -1; }

}  // namespace Vesnor::async
