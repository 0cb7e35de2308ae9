// UDP sockets on the service's main loop.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/ObjectPool.h"
#include "Net/AsyncServiceInternal.h"

namespace Vesnor::async {

// State of one UDP socket. It lives from Open until the close completion, so it outlasts
// AsyncUdpSocket::Close, which gives up its pointer at once.
struct AsyncUdpContext {
  AsyncUdpContext* next = nullptr;
  AsyncUdpContext* prev = nullptr;
  uv_udp_t udp;
  UdpReceiveHandler onReceive;
  // Each datagram is received into this memory, so it must stay valid while receiving is on.
  AsyncReadBuffer buffer;
  const char* name = "";
  // Raised by StartReceive, StopReceive and Close, so that OnUdpReceive can tell whether its
  // handler changed the receiving while it ran.
  u32 receiveEpoch = 0;
};

namespace {

const char kUdpOpenName[] = "Vesnor::async::AsyncUdpSocket::Open";
const char kUdpReceiveName[] = "Vesnor::async::AsyncUdpSocket::StartReceive";

ObjectPool s_udpPool("Net/AsyncUdpContext", sizeof(AsyncUdpContext), 16 * 1024, 0xFFFF, alignof(AsyncUdpContext));

IntrusiveRing<AsyncUdpContext>& LiveUdp() {
  static IntrusiveRing<AsyncUdpContext> ring;
  return ring;
}

void OnUdpClosed(uv_handle_t* handle) {
  AsyncUdpContext* ctx = static_cast<AsyncUdpContext*>(handle->data);
  IntrusiveRing<AsyncUdpContext>::Unlink(ctx);
  s_udpPool.Delete(ctx);
}

// The same buffer is handed out for each datagram, so a handler must use or copy the bytes before
// the next one overwrites them.
void OnUdpAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  AsyncUdpContext* ctx = static_cast<AsyncUdpContext*>(handle->data);
  buf->base = reinterpret_cast<char*>(ctx->buffer.data);
  buf->len = ctx->buffer.capacity;
}

// The handler gets a status and a length: a 12-byte datagram gives 0 and 12, an error gives the
// negative code and 0 with a default sender. An empty datagram has a sender and is delivered with
// length 0; a cut one is logged and still delivered.
void OnUdpReceive(uv_udp_t* udp, ssize_t nread, const uv_buf_t*, const struct sockaddr* from, unsigned flags) {
  AsyncUdpContext* ctx = static_cast<AsyncUdpContext*>(udp->data);
  // 0 bytes without a sender: libuv has nothing more to read now.
  if (nread == 0 && !from) return;
  Net::NetAddress sender;
  if (from && from->sa_family == AF_INET) {
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(from);
    sender.host = ntohl(in->sin_addr.s_addr);
    sender.port = ntohs(in->sin_port);
  }
  if (nread < 0) LogSocketError(LOG_WARNING, kUdpReceiveName, "recv", int(nread));
  if (flags & UV_UDP_PARTIAL) {
    char text[64];
    FormatAddress(text, sizeof(text), sender.host, sender.port);
    CORE_LOG(LOG_WARNING, "%s: datagram from %s longer than the %u-byte buffer; cut", ctx->name, text,
             ctx->buffer.capacity);
  }
  if (ctx->onReceive.IsEmpty()) return;
  // Out of its slot while it runs, so that it may stop receiving or close the socket.
  UdpReceiveHandler handler = std::move(ctx->onReceive);
  const u32 epoch = ctx->receiveEpoch;
  const AsyncReadBuffer buffer = ctx->buffer;
  handler(nread < 0 ? i32(nread) : 0, buffer, nread < 0 ? 0 : i32(nread), sender);
  // Put back if the handler left the receiving alone. After a stop or close the epoch differs and
  // the handler is dropped; the context can still be read, since OnUdpClosed runs later from the
  // loop.
  if (ctx->receiveEpoch == epoch && ctx->onReceive.IsEmpty()) ctx->onReceive = std::move(handler);
}

}  // namespace

u32 AsyncService::LiveUdpSocketCount() const { return LiveUdp().Count(); }

bool LiveUdpSocketsEmpty() { return LiveUdp().Empty(); }

// The loop must have run the close completions first, as closed sockets stay in the ring until
// then.
void ReleaseUdpPool() {
  CORE_CHECK(LiveUdp().Empty());
  s_udpPool.ReleaseAll(true);
}

// m_context is set on success alone, so a socket whose Open failed can be opened again.
bool AsyncUdpSocket::Open(AsyncService* service, Net::NetAddress bindAddress, const char* name) {
  CORE_CHECK(service != nullptr && m_context == nullptr);
  EverCreatedHandles() = true;
  AsyncUdpContext* ctx = s_udpPool.New<AsyncUdpContext>();
  std::memset(&ctx->udp, 0, sizeof(ctx->udp));
  ctx->name = name ? name : "";
  int rc = uv_udp_init(&service->GetImpl()->loop, &ctx->udp);
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kUdpOpenName, "udp_init", rc);
    // The handle never joined the loop, so the context is freed directly.
    s_udpPool.Delete(ctx);
    return false;
  }
  ctx->udp.data = ctx;
  LiveUdp().PushBack(ctx);
  const struct sockaddr_in sa = ToSockaddr(bindAddress);
  rc = uv_udp_bind(&ctx->udp, reinterpret_cast<const struct sockaddr*>(&sa), 0);
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kUdpOpenName, "bind", rc);
    // Once initialised, the handle belongs to the loop and has to be closed; OnUdpClosed then
    // unlinks and frees the context.
    uv_close(reinterpret_cast<uv_handle_t*>(&ctx->udp), &OnUdpClosed);
    return false;
  }
  m_context = ctx;
  return true;
}

// After binding to port 0 this gives the port the system chose. A closed socket or a failed query
// gives the default address.
Net::NetAddress AsyncUdpSocket::LocalAddress() const {
  Net::NetAddress a;
  if (!m_context) return a;
  struct sockaddr_storage bound;
  int length = sizeof(bound);
  if (uv_udp_getsockname(&m_context->udp, reinterpret_cast<struct sockaddr*>(&bound), &length) == 0 &&
      bound.ss_family == AF_INET) {
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(&bound);
    a.host = ntohl(in->sin_addr.s_addr);
    a.port = ntohs(in->sin_port);
  }
  return a;
}

// Sends at once or not at all: nothing is queued, so the data may be reused after the return. The
// result is the number of bytes sent or a negative libuv code, for example when the socket would
// block.
i32 AsyncUdpSocket::TrySend(Net::NetAddress to, const void* data, u32 length) {
  CORE_CHECK(m_context != nullptr && data != nullptr);
  uv_buf_t buf = uv_buf_init(static_cast<char*>(const_cast<void*>(data)), length);
  const struct sockaddr_in sa = ToSockaddr(to);
  return uv_udp_try_send(&m_context->udp, &buf, 1, reinterpret_cast<const struct sockaddr*>(&sa));
}

bool AsyncUdpSocket::StartReceive(AsyncReadBuffer buffer, UdpReceiveHandler handler) {
  // A second start while a handler is set traps; call StopReceive first.
  CORE_CHECK(m_context != nullptr && m_context->onReceive.IsEmpty());
  CORE_CHECK(buffer.data != nullptr && buffer.capacity != 0 && !handler.IsEmpty());
  m_context->buffer = buffer;
  m_context->onReceive = std::move(handler);
  ++m_context->receiveEpoch;
  const int rc = uv_udp_recv_start(&m_context->udp, &OnUdpAlloc, &OnUdpReceive);
  if (rc != 0) {
    // Leaves the slot empty, so that a later StartReceive passes its check.
    m_context->onReceive.Reset();
    LogSocketError(LOG_ERROR, kUdpReceiveName, "recv_start", rc);
    return false;
  }
  return true;
}

void AsyncUdpSocket::StopReceive() {
  if (!m_context) return;
  ++m_context->receiveEpoch;
  m_context->onReceive.Reset();
  uv_udp_recv_stop(&m_context->udp);
}

void AsyncUdpSocket::Close() {
  AsyncUdpContext* ctx = m_context;
  if (!ctx) return;
  // Cleared first, so a repeated Close does nothing, even one made while the handler is being
  // destroyed below.
  m_context = nullptr;
  ++ctx->receiveEpoch;
  ctx->onReceive.Reset();
  uv_udp_recv_stop(&ctx->udp);
  uv_close(reinterpret_cast<uv_handle_t*>(&ctx->udp), &OnUdpClosed);
}

}  // namespace Vesnor::async
