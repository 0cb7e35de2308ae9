// TLS client connections over a socket of the socket service.
//
// One process-wide client context (`TlsContext`) and per-connection objects from its pool. A
// connection reads and writes the connected socket's OS descriptor directly; the caller polls the socket
// for readability (AsyncService::SetSocketPolling) and calls Read when data arrives. Writes are direct
// non-blocking calls; partial writes are enabled, so a write may take fewer bytes than offered. After
// every call the caller looks at `state`: TLS_WANT_READ waits for readability, TLS_WANT_WRITE retries,
// TLS_CLOSED and TLS_FAILED end the link. The handshake runs inside the first reads and writes.
//
// Trust: the server's certificate is always verified, against the CA file of `tls_caFile` when it is
// set, else the system store, and its name must match the server name given to Create (a DNS name, or
// an IPv4/IPv6 literal checked against the certificate's IP entries). TLS 1.2 is the lowest version.
// `tls_insecureSkipVerify` (development only) turns verification off; every connection made under it
// logs a WARNING.
//
// Life: GlobalInit (counted) makes the context on its first call; GlobalRelease drops a count and frees
// the context at zero. OpenSSL itself is not cleaned up here: the HTTP client shares it, and OpenSSL
// cannot be initialised again after its cleanup; its own exit handler does that.
//
// Threads: connections are created, used and destroyed on the main thread with their sockets.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/Function.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace Net {

enum TlsState : i32 {
  TLS_OK = 0,          // SSL_ERROR_NONE, or any successful read or write
  TLS_WANT_WRITE = 1,  // SSL_ERROR_WANT_WRITE; also the state of a new connection
  TLS_WANT_READ = 2,   // SSL_ERROR_WANT_READ
  TLS_CLOSED = 3,      // SSL_ERROR_ZERO_RETURN: the peer closed the TLS connection
  TLS_FAILED = 4,      // every other error
};

struct TlsContext;

struct TlsConnection {
  u64 fd = 0;
  SSL* ssl = nullptr;
  InplaceFunction<void(const char* line)> onKeyLog;  // each key-log line of this connection; empty by default
  i32 state = TLS_WANT_WRITE;

  // Initialises OpenSSL once and makes the context on first use; every call adds one count.
  static TlsContext* GlobalInit();
  // Drops one count; at zero the context and its pool go.
  static void GlobalRelease();
  // The context, null before GlobalInit.
  static TlsContext* Context();
  static SSL_CTX* NativeContext(TlsContext* context);

  // A client connection on a connected socket; `serverName` is sent for SNI (DNS names only) and is
  // the name the certificate must match. Without a name, and with verification on, the connection is
  // created failed (logged).
  static TlsConnection* Create(TlsContext* context, i64 fd, const char* serverName);
  // OpenSSL's result, or 0 while the handshake is unfinished.
  static i32 Write(TlsConnection* connection, const void* data, u32 length);
  static i32 Read(TlsConnection* connection, void* buffer, u32 capacity);
  static void UpdateState(TlsConnection* connection, int result);
  // The handshake completed (the peer's certificate was accepted).
  static bool HandshakeFinished(const TlsConnection* connection);
  // Sends close-notify unless the connection failed, then frees it; the OS socket stays open.
  static void Destroy(TlsContext* context, TlsConnection* connection);
  // Live connections of the context's pool.
  static u64 LiveCount(TlsContext* context);
};

}  // namespace Net
