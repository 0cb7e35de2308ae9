// The transport's UDP socket: binds an IPv4 datagram socket with the transport's buffer settings,
// runs a receive loop on a thread of its own that hands every datagram to the peer (it blocks in the
// kernel, but keeps looking without blocking for a short while after each datagram, and waits while
// its owner reads the socket itself), and sends datagrams with an optional per-send time-to-live.
//
// Threads: the receive loop runs on the socket's receive thread and touches only its record and the
// sink; Send may be called from any thread (it keeps no state between calls). The owner stops the
// loop by setting stopReceiving and waking the blocked receive (a datagram to the socket's own
// address), then joins the thread.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/Threading/ThreadRecord.h"
#include "Net/RelNet/Address.h"
#include "Net/RelNet/WakeEvent.h"

namespace RelNet {

class RelNetSocket2;

constexpr u32 kMaxDatagramBytes = 1350;
// The receive buffer each socket asks the kernel for.
constexpr int kReceiveBufferBytes = 0x40000;
// Received-datagram records a peer keeps for each of its sockets: as many of the largest datagrams as
// that buffer holds. The receive thread takes datagrams out of the kernel at once, so those that wait
// for a late cycle wait in records rather than in the buffer; a cycle late by a buffer's worth then
// takes no heap block. Past it, records come from the heap as before.
constexpr u32 kReceiveRecordsPerSocket = kReceiveBufferBytes / kMaxDatagramBytes;
// Datagrams SendMany hands the kernel in one call at most.
constexpr u32 kSendBatchDatagrams = 16;
// Send result for a datagram too large for the path (with do-not-fragment set).
constexpr int kSendResultMessageTooLarge = 10040;

struct ReceivedDatagram {
  u8 data[kMaxDatagramBytes];
  int byteCount = 0;
  SystemAddress sender;
  u64 arrivedAtUs = 0;
  RelNetSocket2* socket = nullptr;
};

// Implemented by the peer; called from the receive threads.
class DatagramSink {
 public:
  virtual ~DatagramSink() = default;
  virtual void OnReceived(ReceivedDatagram* record) = 0;
  virtual void FreeReceived(ReceivedDatagram* record, const char* file, int line) = 0;
  virtual ReceivedDatagram* AllocReceived(const char* file, int line) = 0;
};

struct SocketBindParameters {
  u16 port = 0;  // host order, 0 = any
  const char* bindHost = nullptr;
  u16 family = kAddressFamilyIPv4;
  int type = 2;  // datagram
  int protocol = 0;
  bool nonBlocking = false;
  int broadcast = 1;
  int headerIncluded = 0;
  int noFragment = 0;
  int threadPriority = 0;
  DatagramSink* sink = nullptr;
  u16 remotePortHint = 0;
};

struct SocketSendParameters {
  const u8* data = nullptr;
  int length = 0;
  SystemAddress destination;
  int ttl = 0;
};

enum BindResult : int {
  kBindSuccess = 0,
  kBindFailed = 2,
  kBindTestSendFailed = 3,
};

class RelNetSocket2 {
 public:
  // Returns the result to use (≥ 0) or a negative value to send normally.
  using SendOverride = int (*)(RelNetSocket2* socket, const SocketSendParameters& p);

  RelNetSocket2();
  virtual ~RelNetSocket2();
  RelNetSocket2(const RelNetSocket2&) = delete;
  RelNetSocket2& operator=(const RelNetSocket2&) = delete;

  // Bytes sent, or negative (−kSendResultMessageTooLarge for a datagram too large for the path).
  virtual int Send(const SocketSendParameters& p, const char* file, int line);
  // Sends each datagram as Send does, in as few system calls as the kernel allows (sendmmsg), and
  // a run of equal-sized datagrams to one address as one send that the kernel segments (UDP
  // segmentation offload, where the kernel has it); a datagram with a time-to-live, an installed
  // send override, or a kernel refusal goes through Send.
  void SendMany(const SocketSendParameters* ps, u32 count, const char* file, int line);
  // Fills up to count records with datagrams already waiting, in one system call (recvmmsg) and
  // without blocking; the number filled.
  u32 ReceiveWaiting(ReceivedDatagram* const* records, u32 count);
  virtual int Bind(const SocketBindParameters& p, const char* file, int line);

  void SetNoFragment(bool on);
  // Starts the receive thread (2 MB stack); false when it could not be started.
  bool StartReceiveThread(int priority);
  // Waits for the receive thread started by StartReceiveThread (after stopReceiving was set).
  void JoinReceiveThread();
  // Wakes a receive blocked in the system call (used when the wake datagram could not do it).
  void InterruptReceive();
  bool HasReceiveThread() const { return m_hasThread; }

  static void ReceiveLoop(void* socket);

  u32 socketKind = 7;
  SystemAddress localAddress;
  u32 userSocketIndex = 0;
  int handle = -1;
  SocketBindParameters bindParameters;
  std::atomic<int> receiveThreadsActive{0};
  std::atomic<bool> stopReceiving{false};
  SendOverride sendOverride = nullptr;
  // Raised while the peer's update thread reads the socket itself (ReceiveWaiting): the receive
  // thread then stands aside rather than race it for each datagram.
  ParkFlag readByOwner;

 private:
  int BindOnce(const SocketBindParameters& p);
  // Cleared when the kernel refuses a segmented send; SendMany then sends each datagram alone.
  std::atomic<bool> m_segmentOffload{true};
  void CloseHandle();

  ThreadHandle m_thread{};
  bool m_hasThread = false;
};

RelNetSocket2* CreateSocket();
void DestroySocket(RelNetSocket2* socket);

// How the transport starts its threads (the receive threads and the peer's update thread): false
// when the system could not create one. Tests install a starter that fails; null restores the
// default, TryCreateNamedThread.
using ThreadStarter = bool (*)(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument,
                               const char* name, ThreadHandle* out);
void SetThreadStarter(ThreadStarter starter);
bool StartTransportThread(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument, const char* name,
                          ThreadHandle* out);

}  // namespace RelNet
