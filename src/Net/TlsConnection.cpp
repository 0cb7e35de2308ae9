// TLS client connections: the process context, connection set-up and the read/write steps.
#include "Net/TlsConnection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"

namespace Net {

// Runs OpenSSL client sessions over connected descriptors that the caller keeps owning. One
// counted context holds the shared SSL_CTX and the pool connections come from, so GlobalInit must
// come before Create, and connections should go back through Destroy before the last
// GlobalRelease. Read and Write share one path: HandshakeDone advances the handshake, Transfer
// makes a single OpenSSL call, and UpdateState turns a result that moved no data into `state`.
CVar tls_caFile("tls_caFile", CVAR_STRING, "");
CVar tls_insecureSkipVerify("tls_insecureSkipVerify", "0", 0, 1);

// The destructor does not free `ctx`; GlobalRelease does that itself before destroying the object.
struct TlsContext {
  ObjectPool pool{"UnnamedObjPool", sizeof(TlsConnection), 3856, 0xFFFF, 16};
  SSL_CTX* ctx = nullptr;
};

namespace {

// GlobalInit calls not yet matched by GlobalRelease: after two inits, the first release leaves 1
// and the context stays.
int g_initCalls = 0;
// Stays true after the last release, so a later GlobalInit builds a new context without repeating
// the library set-up.
bool g_opensslReady = false;
TlsContext* g_context = nullptr;

void* TlsMalloc(size_t size, const char*, int) { return size == 0 ? nullptr : GlobalHeap::Alloc(size); }
void* TlsRealloc(void* block, size_t size, const char*, int) {
  if (size == 0) {
    GlobalHeap::Free(block);
    return nullptr;
  }
  return GlobalHeap::Realloc(block, size);
}
void TlsFree(void* block, const char*, int) {
  // OpenSSL's own exit handler may free blocks once the heap is gone; those calls are dropped.
  if (GlobalHeap::IsAlive()) GlobalHeap::Free(block);
}

// A close notify is the normal end of a session and is not logged. A non-blocking handshake step
// that has to wait exits with a negative `ret`, so testing for exactly 0 keeps ordinary retries
// out of the log.
void InfoCallback(const SSL* ssl, int where, int ret) {
  if (where & (SSL_CB_ALERT | SSL_CB_READ)) {
    if (where & SSL_CB_ALERT) {
      const char* description = SSL_alert_desc_string_long(ret);
      if (std::strcmp(description, "close notify") == 0) return;
      CORE_LOG(LOG_ERROR, "TLS alert: %s: %s", SSL_alert_type_string_long(ret), description);
    }
  }
  if (ret == 0 && (where & SSL_CB_EXIT)) CORE_LOG(LOG_ERROR, "TLS failed in %s", SSL_state_string_long(ssl));
}

void KeyLogCallback(const SSL* ssl, const char* line) {
  TlsConnection* connection = static_cast<TlsConnection*>(SSL_get_ex_data(ssl, 0));
  if (connection && connection->onKeyLog) connection->onKeyLog(line);
}

bool IsIpLiteral(const char* name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name, buffer) == 1 || inet_pton(AF_INET6, name, buffer) == 1;
}

// A refused certificate says why, with the name that was asked for.
void ReportVerifyFailure(TlsConnection* connection) {
  const long result = SSL_get_verify_result(connection->ssl);
  // The result is also X509_V_OK when the failure had nothing to do with the certificate, such as
  // a dropped socket; nothing is logged then.
  if (result == X509_V_OK) return;
  const X509_VERIFY_PARAM* param = SSL_get0_param(connection->ssl);
  // The host is null when Create set an IP address to check instead of a name.
  const char* host = X509_VERIFY_PARAM_get0_host(const_cast<X509_VERIFY_PARAM*>(param), 0);
  CORE_LOG(LOG_ERROR, "TLS: server certificate refused (%s): %s", host ? host : "address check",
           X509_verify_cert_error_string(result));
}

}  // namespace

TlsContext* TlsConnection::GlobalInit() {
  // The allocators must be installed before OpenSSL's first allocation, hence ahead of
  // OPENSSL_init_ssl.
  if (g_initCalls++ == 0 && !g_opensslReady) {
    // Fails quietly when OpenSSL already allocated (another library initialised it first).
    CRYPTO_set_mem_functions(&TlsMalloc, &TlsRealloc, &TlsFree);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                     nullptr);
    i64 readings[6];
    for (i64& r : readings)
      r = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    RAND_seed(readings, sizeof(readings));
    RAND_status();
    g_opensslReady = true;
  }
  if (g_context) return g_context;
  TlsContext* context = new (GlobalHeap::Alloc(sizeof(TlsContext))) TlsContext();
  context->ctx = SSL_CTX_new(TLS_method());
  CORE_CHECK(context->ctx != nullptr);
  SSL_CTX_set_options(context->ctx, SSL_OP_ALL | SSL_OP_NO_SSLv3);
  CORE_CHECK(SSL_CTX_set_min_proto_version(context->ctx, TLS1_2_VERSION) == 1);
  SSL_CTX_set_mode(context->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
  // A write that had to wait may be retried from another address, but with the same bytes; without
  // this mode OpenSSL rejects the changed pointer.
  SSL_CTX_set_mode(context->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_mode(context->ctx, SSL_MODE_AUTO_RETRY);
  SSL_CTX_set_verify(context->ctx, SSL_VERIFY_PEER, nullptr);
  const char* caFile = tls_caFile.GetString();
  if (caFile && caFile[0]) {
    if (SSL_CTX_load_verify_locations(context->ctx, caFile, nullptr) != 1) {
      // No fallback to the system store: the setting names the only roots to trust.
      CORE_LOG(LOG_ERROR,
               "TlsConnection::GlobalInit: cannot load the CA file '%s' (tls_caFile); no server will be trusted",
               caFile);
      ERR_clear_error();
    }
  } else if (SSL_CTX_set_default_verify_paths(context->ctx) != 1) {
    CORE_LOG(LOG_ERROR, "TlsConnection::GlobalInit: the system's CA store could not be loaded");
    ERR_clear_error();
  }
  SSL_CTX_set_info_callback(context->ctx, &InfoCallback);
  SSL_CTX_set_keylog_callback(context->ctx, &KeyLogCallback);
  g_context = context;
  return context;
}

void TlsConnection::GlobalRelease() {
  CORE_CHECK(g_initCalls > 0);
  if (--g_initCalls != 0 || !g_context) return;
  TlsContext* context = g_context;
  g_context = nullptr;
  // Drops only the context's own reference; an SSL still alive holds another.
  SSL_CTX_free(context->ctx);
  context->pool.ReleaseAll(true);
  context->~TlsContext();
  GlobalHeap::Free(context);
}

TlsContext* TlsConnection::Context() { return g_context; }
SSL_CTX* TlsConnection::NativeContext(TlsContext* context) { return context ? context->ctx : nullptr; }
u64 TlsConnection::LiveCount(TlsContext* context) { return context ? context->pool.LiveCount() : 0; }

TlsConnection* TlsConnection::Create(TlsContext* context, i64 fd, const char* serverName) {
  CORE_CHECK(context != nullptr);
  CORE_CHECK(fd >= 0);
  TlsConnection* connection = context->pool.New<TlsConnection>();
  connection->fd = u64(fd);
  connection->ssl = SSL_new(context->ctx);
  CORE_CHECK(connection->ssl != nullptr);
  // KeyLogCallback reads this slot to get from the SSL back to its connection.
  SSL_set_ex_data(connection->ssl, 0, connection);
  SSL_set_connect_state(connection->ssl);
  const bool haveName = serverName && serverName[0];
  if (haveName && !IsIpLiteral(serverName)) {
    SSL_set_tlsext_host_name(connection->ssl, serverName);
    SSL_set1_host(connection->ssl, serverName);
  } else if (haveName) {
    // Addresses are not valid SNI names; the certificate must list the address itself.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection->ssl), serverName);
  }
  BIO* bio = BIO_new_socket(int(fd), BIO_NOCLOSE);
  CORE_CHECK(bio != nullptr);
  // The two set0 calls below each take over one reference. BIO_new_socket gives one and this adds
  // the second; without it SSL_free would release the BIO once too often.
  BIO_up_ref(bio);
  SSL_set0_rbio(connection->ssl, bio);
  SSL_set0_wbio(connection->ssl, bio);
  connection->state = TLS_WANT_WRITE;
  if (tls_insecureSkipVerify.Int() != 0) {
    CORE_LOG(LOG_WARNING,
             "TlsConnection::Create: certificate verification is OFF for '%s' (tls_insecureSkipVerify, development "
             "only)",
             haveName ? serverName : "");
    // Overrides, for this connection alone, the SSL_VERIFY_PEER it inherited from the context.
    SSL_set_verify(connection->ssl, SSL_VERIFY_NONE, nullptr);
  } else if (!haveName) {
    CORE_LOG(LOG_ERROR, "TlsConnection::Create: no server name to check the certificate against (fd %lld)",
             (long long)fd);
    // The caller still gets an object it must Destroy, but HandshakeDone refuses this state, so no
    // handshake starts.
    connection->state = TLS_FAILED;
  }
  return connection;
}

// Must directly follow the OpenSSL call that gave `result`, on the same thread, because
// SSL_get_error also looks at that thread's error queue.
void TlsConnection::UpdateState(TlsConnection* connection, int result) {
  switch (SSL_get_error(connection->ssl, result)) {
    case SSL_ERROR_NONE: connection->state = TLS_OK; break;
    case SSL_ERROR_WANT_WRITE: connection->state = TLS_WANT_WRITE; break;
    case SSL_ERROR_WANT_READ: connection->state = TLS_WANT_READ; break;
    case SSL_ERROR_ZERO_RETURN: connection->state = TLS_CLOSED; break;
    default:
      connection->state = TLS_FAILED;
      ReportVerifyFailure(connection);
      ERR_clear_error();  // the queue is per thread; a stale entry would misreport the next call
      break;
  }
}

bool TlsConnection::HandshakeFinished(const TlsConnection* connection) {
  return connection->ssl && SSL_is_init_finished(connection->ssl);
}

namespace {

// The handshake step shared by Read and Write: false while it is unfinished (or failed).
bool HandshakeDone(TlsConnection* connection) {
  if (connection->state == TLS_FAILED) return false;
  if (SSL_is_init_finished(connection->ssl)) return true;
  // Makes as much progress as the socket allows. If the server's reply is still due, the state
  // becomes TLS_WANT_READ and the caller's Read or Write returns 0; if the handshake completes
  // here, the transfer follows in the same call.
  const int rc = SSL_do_handshake(connection->ssl);
  TlsConnection::UpdateState(connection, rc);
  return SSL_is_init_finished(connection->ssl);
}

// Read and write: the handshake first, then one OpenSSL call whose result sets the state.
template <class Io, class Buffer>
i32 Transfer(TlsConnection* connection, Io io, Buffer buffer, u32 length) {
  if (!HandshakeDone(connection)) return 0;
  // OpenSSL takes an int, so a length of 0x80000000 is cut to 0x7FFFFFFF instead of turning
  // negative.
  const int n = io(connection->ssl, buffer, int(length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length));
  if (n > 0) {
    connection->state = TLS_OK;
  } else {
    TlsConnection::UpdateState(connection, n);
  }
  return n;
}

}  // namespace

i32 TlsConnection::Write(TlsConnection* connection, const void* data, u32 length) {
  return Transfer(connection, &SSL_write, data, length);
}

// One call may leave decrypted bytes inside OpenSSL, for instance when `capacity` is smaller than
// the record. Polling the socket does not show them, so keep reading while the state is TLS_OK.
i32 TlsConnection::Read(TlsConnection* connection, void* buffer, u32 capacity) {
  return Transfer(connection, &SSL_read, buffer, capacity);
}

void TlsConnection::Destroy(TlsContext* context, TlsConnection* connection) {
  CORE_CHECK(context != nullptr);
  if (!connection) return;
  // OpenSSL forbids a shutdown after a fatal error. The single call sends close-notify without
  // waiting for the peer's.
  if (connection->state != TLS_FAILED) SSL_shutdown(connection->ssl);
  SSL_free(connection->ssl);  // frees the BIO; the descriptor stays open
  ERR_clear_error();
  context->pool.Delete(connection);
}

}  // namespace Net
