/*
 * Gathers system noise for the whole process and turns it into random bytes. A reference-counted
 * collector, started by the first AcquireEntropy, runs a thread that absorbs timings and system
 * statistics into 32 hash pools; Reseed condenses some of them into a master hash and raises a
 * generation number. Each RandomStream draws a seed from the master, expands it in its own hash
 * and draws again once the generation has moved. Where both locks are needed, g_acquireLock is
 * taken before the collector's own lock. The aligned allocator at the end also supplies the
 * collector's memory.
 */
#include "Net/RelNet/Secure/Entropy.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/times.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Utils/Crypto/SecureMemory.h"

namespace RelNet {

namespace {

constexpr u32 kPoolCount = 32;
constexpr u32 kStateBits = 512;
constexpr u32 kTickMs = 1000;

// The unit depends on the platform, cycles or nanoseconds; the value is only hashed, so it needs
// no conversion.
u64 TimeStamp() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
#endif
}

// The high-resolution counter in microseconds (the monotonic clock stands in for the performance
// counter; its period needs no set-up here).
double Microseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

bool ReadUrandom(u8* out, size_t bytes) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  // A read may return fewer bytes than asked or be interrupted by a signal, so it is repeated
  // until the request is complete. An end of file or another error leaves done short and the
  // result false.
  while (done < bytes) {
    const ssize_t n = read(fd, out + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes;
}

// Reads at most `cap` bytes of a (proc) file; 0 when it cannot be read. These files never block.
size_t ReadSmallFile(const char* path, u8* buffer, size_t cap) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < cap) {
    const ssize_t n = read(fd, buffer + done, cap - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done;
}

// System statistics in place of the system information classes of other platforms.
const char* const kInitialFiles[] = {"/proc/stat",        "/proc/meminfo",   "/proc/vmstat",
                                     "/proc/interrupts",  "/proc/diskstats", "/proc/net/dev",
                                     "/proc/loadavg",     "/proc/uptime",    "/proc/self/stat",
                                     "/proc/self/status", "/proc/self/io",   "/proc/sys/kernel/random/boot_id",
                                     "/proc/softirqs",    "/proc/schedstat"};
const char* const kSlowFiles[] = {"/proc/stat", "/proc/interrupts"};

// The object behind the polling thread. The two time stamps need no lock: AcquireEntropy uses them
// before it starts the thread, and afterwards only the thread does. The destructor must run after
// the thread has been joined, because destroying a joinable std::thread ends the process.
struct Collector {
  std::thread thread;
  std::atomic<bool> running{false};
  std::mutex lock;  // guards the master and the pools
  Threading::Event* stopEvent = nullptr;
  u32 reseedCount = 0;
  SkeinHash master;
  SkeinHash pools[kPoolCount];
  double lastFastUs = 0;
  double lastSlowUs = 0;

  // Takes the lock for one item at a time, so a reseed can fall between two items of the same
  // poll. It must not be called with the lock held, as std::mutex is not recursive.
  void Absorb(u32 pool, const void* data, size_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    pools[pool].Crunch(data, bytes);
  }
  void AbsorbFile(u32 pool, const char* path) {
    // Longer files contribute only their first 4096 bytes.
    u8 buffer[4096];
    const size_t n = ReadSmallFile(path, buffer, sizeof(buffer));
    if (n) Absorb(pool, buffer, n);
    SecureWipe(buffer, n);
  }
  void InitialPoll();
  void SlowPoll(u32 pool);
  void FastPoll(u32 pool);
  bool Reseed();
  void Run();
};

// Process-wide state of the collector (there is one per process by design).
std::mutex g_acquireLock;
// Counts acquisitions, failed ones included; it and g_initResult are protected by g_acquireLock.
u32 g_refCount = 0;
bool g_initResult = false;
std::atomic<Collector*> g_collector{nullptr};
// Isn't reset when a collector is destroyed, so the first reseed of a later collector also gives a
// number that existing streams recognise as new.
std::atomic<u32> g_generation{0};

// Everything goes into pool 0, because the first reseed uses that pool alone.
void Collector::InitialPoll() {
  for (const char* path : kInitialFiles) AbsorbFile(0, path);
  struct {
    u32 uid, euid, gid, egid;
    i32 pid, ppid, sid;
    u64 stackAddress;
  } ids = {static_cast<u32>(getuid()),
           static_cast<u32>(geteuid()),
           static_cast<u32>(getgid()),
           static_cast<u32>(getegid()),
           getpid(),
           getppid(),
           getsid(0),
           0};
  // The address of a local varies with the placement of the stack, so it differs between runs
  // where the system randomises it.
  ids.stackAddress = reinterpret_cast<u64>(&ids);
  Absorb(0, &ids, sizeof(ids));
  if (const char* user = getenv("USER")) Absorb(0, user, strnlen(user, 256));
  // Network adapters: names, flags and addresses.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (a->ifa_name) Absorb(0, a->ifa_name, strnlen(a->ifa_name, 64));
      Absorb(0, &a->ifa_flags, sizeof(a->ifa_flags));
      // An interface may come without an address, hence the check. Only the size of the generic
      // sockaddr is absorbed, so longer address types are cut.
      if (a->ifa_addr) Absorb(0, a->ifa_addr, sizeof(*a->ifa_addr));
    }
    freeifaddrs(list);
  }
  struct {
    u64 tsc0;
    u8 random[32];
    utsname names;
    struct sysinfo memory;
    rusage usage;
    long pageSize, processors;
    u64 tsc1;
  } record;
  // Clears the padding and the fields of calls that might fail, because the record is hashed as
  // raw bytes.
  std::memset(&record, 0, sizeof(record));
  // The stamps at both ends of the record also capture how long the system calls between them
  // took.
  record.tsc0 = TimeStamp();
  ReadSystemRandom(record.random, sizeof(record.random));
  uname(&record.names);
  sysinfo(&record.memory);
  getrusage(RUSAGE_SELF, &record.usage);
  record.pageSize = sysconf(_SC_PAGESIZE);
  record.processors = sysconf(_SC_NPROCESSORS_ONLN);
  record.tsc1 = TimeStamp();
  Absorb(0, &record, sizeof(record));
  SecureWipe(&record, sizeof(record));
}

void Collector::SlowPoll(u32 pool) {
  for (const char* path : kSlowFiles) AbsorbFile(pool, path);
  struct {
    u64 tsc0;
    timespec realTime;
    u8 random[8];
    double us, usDelta;
    rusage self, children;
    tms times;
    struct sysinfo memory;
    u64 tsc1;
  } record;
  std::memset(&record, 0, sizeof(record));
  record.tsc0 = TimeStamp();
  clock_gettime(CLOCK_REALTIME, &record.realTime);
  ReadSystemRandom(record.random, sizeof(record.random));
  record.us = Microseconds();
  // On the first poll lastSlowUs is 0, so the difference equals the current time; later it is the
  // real spacing of the slow polls, including scheduling delays.
  record.usDelta = record.us - lastSlowUs;
  lastSlowUs = record.us;
  getrusage(RUSAGE_SELF, &record.self);
  getrusage(RUSAGE_CHILDREN, &record.children);
  ::times(&record.times);
  sysinfo(&record.memory);
  record.tsc1 = TimeStamp();
  Absorb(pool, &record, sizeof(record));
  SecureWipe(&record, sizeof(record));
}

void Collector::FastPoll(u32 pool) {
  struct {
    u64 tsc0;
    double us, usDelta;
    u64 tsc1;
  } record;
  // The record isn't cleared beforehand, so each of its four members must be assigned before it is
  // absorbed.
  record.tsc0 = TimeStamp();
  record.us = Microseconds();
  record.usDelta = record.us - lastFastUs;
  lastFastUs = record.us;
  record.tsc1 = TimeStamp();
  Absorb(pool, &record, sizeof(record));
}

// Builds the new master in a local hash and replaces the old one only after the pools have been
// absorbed. The lock is held throughout, so a stream never draws from a half-built master. The
// early failures return before a pool or the master has been changed.
bool Collector::Reseed() {
  std::lock_guard<std::mutex> guard(lock);
  SkeinHash next;
  if (reseedCount == 0) {
    if (!next.BeginKey(kStateBits)) return false;
  } else if (!next.SetKey(&master)) {
    return false;
  }
  if (!next.BeginPRNG()) return false;
  u8 bytes[64];
  // Pool 0 always; pool i when bit i-1 of the count is set, so pool i is condensed every 2^i reseeds
  // and gathers for longer between them.
  for (u32 i = 0; i < kPoolCount; ++i) {
    // With reseedCount 5, binary 101, pools 0, 1 and 3 are used; with 0, only pool 0. The highest
    // shift is 30, within the 32 bits of the count.
    if (i > 0 && ((reseedCount >> (i - 1)) & 1) == 0) continue;
    pools[i].End();
    pools[i].Generate(bytes, sizeof(bytes));
    next.Crunch(bytes, sizeof(bytes));
    // Output ended the pool's hash, so it needs a new key stage before the next Absorb.
    pools[i].BeginKey(kStateBits);
  }
  SecureWipe(bytes, sizeof(bytes));
  next.End();
  master = next;
  if (!master.BeginPRNG()) return false;
  ++reseedCount;
  const u32 generation = g_generation.load(std::memory_order_relaxed) + 1;
  // The generation and the count go into a generator stage of the new master, which must be ended
  // before streams can draw from it.
  master.Crunch(&generation, 4);
  master.Crunch(&reseedCount, 4);
  master.End();
  // Stored last and still under the lock, so a stream that draws under the same lock reads the
  // number belonging to the master it used.
  g_generation.store(generation, std::memory_order_release);
  return true;
}

// Waits one second, polls, and moves to the next pool, so a pool gets its turn every 32 ticks.
// Fast polls reach each pool, while slow polls fall on ticks divisible by 4 and so reach only
// pools 0, 4, 8 and on to 28.
void Collector::Run() {
  u32 passes = 0;
  for (u32 tick = 0;; ++tick) {
    if (Threading::Event::WaitFor(stopEvent, kTickMs)) break;
    const u32 pool = tick % kPoolCount;
    FastPoll(pool);
    if (tick % 4 == 0) SlowPoll(pool);
    // Pool 0 comes up at ticks 0, 32, 64 and so on. The sixteenth time is tick 480, about eight
    // minutes after the start; from then on a reseed follows every 512 ticks.
    if (pool == 0 && ++passes == 16) {
      Reseed();
      passes = 0;
    }
  }
  running.store(false, std::memory_order_release);
}

// The collector was made by placement new in an AlignedAlloc block, so it is destroyed by hand and
// not with delete. A failed start leaves stopEvent null, hence the check.
void DestroyCollector(Collector* c) {
  if (c->stopEvent) Threading::Event::Release(c->stopEvent);
  c->~Collector();  // the hashes wipe themselves
  AlignedFree(c);
}

}  // namespace

bool ReadSystemRandom(void* out, size_t bytes) {
  u8* p = static_cast<u8*>(out);
  size_t done = 0;
  // Non-blocking: before the kernel pool is ready, /dev/urandom answers instead.
  while (done < bytes) {
    const ssize_t n = getrandom(p + done, bytes - done, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Only the part that getrandom did not deliver is read from the device.
  return done == bytes || ReadUrandom(p + done, bytes - done);
}

// The lock is held through the whole start, so a second caller waits and then gets the first one's
// result. The count rises on failure too, so each call needs its own ReleaseEntropy, whatever it
// returned.
bool AcquireEntropy() {
  std::lock_guard<std::mutex> guard(g_acquireLock);
  if (g_refCount++ > 0) return g_initResult;
  void* mem = AlignedAlloc(sizeof(Collector));
  Collector* c = new (mem) Collector();
  // A pool must be in a key stage before the polls below absorb into it.
  for (SkeinHash& pool : c->pools) pool.BeginKey(kStateBits);
  // The operating system's source stands in for the crypto provider: without it there is no start.
  u8 probe[16];
  bool ok = ReadSystemRandom(probe, sizeof(probe));
  SecureWipe(probe, sizeof(probe));
  if (ok) {
    c->InitialPoll();
    c->SlowPoll(0);
    c->FastPoll(0);
    c->stopEvent = Threading::Event::Acquire(0, "RelNetEntropyStop");
    // Set before the thread exists, so that the thread's own store of false at its end can't be
    // overwritten.
    c->running.store(true);
    c->thread = std::thread([c] {
      pthread_setname_np(pthread_self(), "RelNetEntropy");
      c->Run();
    });
    // The first reseed comes before the thread's first poll, which follows its first one-second wait.
    ok = c->Reseed();
  }
  // Published even after a failed start, so that ReleaseEntropy finds and frees it; g_initResult
  // keeps streams from drawing on it meanwhile.
  g_collector.store(c, std::memory_order_release);
  g_initResult = ok;
  return ok;
}

void ReleaseEntropy() {
  std::lock_guard<std::mutex> guard(g_acquireLock);
  CORE_CHECK(g_refCount > 0);
  if (--g_refCount > 0) return;
  Collector* c = g_collector.exchange(nullptr, std::memory_order_acq_rel);
  if (!c) return;
  if (c->thread.joinable()) {
    Threading::Event::Signal(c->stopEvent);
    // The thread wakes within one tick. The collector it uses is freed only after it has ended, so
    // the join waits on, beyond the usual time-out, for a thread that is late.
    c->thread.join();
  }
  g_initResult = false;
  DestroyCollector(c);
}

u32 EntropyGeneration() { return g_generation.load(std::memory_order_acquire); }

// Holding g_acquireLock keeps the collector from being destroyed during the reseed. Returns false
// without a collector that started properly.
bool EntropyReseedNow() {
  std::lock_guard<std::mutex> guard(g_acquireLock);
  Collector* c = g_collector.load(std::memory_order_acquire);
  return c && g_initResult && c->Reseed();
}

RandomStream::RandomStream() { Reseed(); }

RandomStream::~RandomStream() {
  SecureWipe(m_buffer, sizeof(m_buffer));
  m_position = 0;
}

void RandomStream::Reseed() {
  u8 seed[64];
  m_fromCollector = false;
  {
    std::lock_guard<std::mutex> guard(g_acquireLock);
    Collector* c = g_collector.load(std::memory_order_acquire);
    if (c && g_initResult) {
      std::lock_guard<std::mutex> masterGuard(c->lock);
      c->master.Generate(seed, sizeof(seed));
      // Read under the master's lock, so it matches the state the seed came from. Read later, it
      // could belong to a newer master, and the stream would miss that reseed.
      m_generation = g_generation.load(std::memory_order_acquire);
      m_fromCollector = true;
    }
  }
  if (!m_fromCollector) {
    // Remembering the current number lets the stream change over by itself: when a collector
    // starts, its first reseed raises the generation and the next Generate reseeds from it.
    m_generation = g_generation.load(std::memory_order_acquire);
    // No usable collector: unpredictable bytes must still come from somewhere real.
    CORE_CHECK(ReadSystemRandom(seed, sizeof(seed)));
  }
  m_hash.BeginKey(kStateBits);
  m_hash.BeginPRNG();
  m_hash.Crunch(seed, sizeof(seed));
  m_hash.End();
  // Refills the whole buffer, so bytes produced before the reseed are not handed out afterwards.
  m_hash.Generate(m_buffer, sizeof(m_buffer));
  m_position = 0;
  SecureWipe(seed, sizeof(seed));
}

// Small requests are served from the buffer, and the bytes given out are wiped there. A larger one
// takes the rest of the buffer, then whole blocks straight from the hash, then the tail from a
// fresh buffer. With 10 bytes left and kBufferBytes + 30 asked for, that is 10 buffered bytes, one
// block and 20 new bytes, leaving the position at 20.
void RandomStream::Generate(void* out, size_t bytes) {
  if (m_generation != g_generation.load(std::memory_order_acquire)) Reseed();
  u8* o = static_cast<u8*>(out);
  const size_t avail = kBufferBytes - m_position;
  if (bytes <= avail) {
    std::memcpy(o, m_buffer + m_position, bytes);
    SecureWipe(m_buffer + m_position, bytes);
    m_position += static_cast<u32>(bytes);
    return;
  }
  std::memcpy(o, m_buffer + m_position, avail);
  o += avail;
  bytes -= avail;
  while (bytes >= kBufferBytes) {
    m_hash.Generate(o, kBufferBytes);
    o += kBufferBytes;
    bytes -= kBufferBytes;
  }
  // Runs even when nothing is left to copy; the buffer is then full again and the position 0.
  m_hash.Generate(m_buffer, kBufferBytes);
  std::memcpy(o, m_buffer, bytes);
  SecureWipe(m_buffer, bytes);
  m_position = static_cast<u32>(bytes);
}

u32 RandomStream::GenerateUint32() {
  u8 b[4];
  Generate(b, 4);
  // Assembled low byte first, so the result doesn't depend on the machine's byte order.
  const u32 v = static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
                (static_cast<u32>(b[3]) << 24);
  SecureWipe(b, 4);
  return v;
}

namespace EntropyDetail {

u32 ChooseAlignment(long reported) {
  // The system may report 0 or -1 for an unknown line size. A value of 64 is kept, whereas 48,
  // which is no power of two, and 256, which is too large, become 128.
  if (reported < 1 || reported > 128 || (reported & (reported - 1)) != 0) return 128;
  return static_cast<u32>(reported);
}

void* AlignedAllocWith(size_t bytes, u32 alignment) {
  CORE_CHECK(alignment >= 1 && alignment <= 128 && (alignment & (alignment - 1)) == 0);
  // Refuses sizes for which adding the alignment would overflow.
  if (bytes > SIZE_MAX - alignment) return nullptr;
  u8* raw = static_cast<u8*>(GlobalHeap::Alloc(bytes + alignment));
  if (!raw) return nullptr;
  // 1 .. alignment bytes, so there is always room for the offset byte before the pointer.
  const u32 off = alignment - static_cast<u32>(reinterpret_cast<uintptr_t>(raw) % alignment);
  u8* p = raw + off;
  p[-1] = static_cast<u8>(off);
  return p;
}

bool PollingThreadRunning() {
  std::lock_guard<std::mutex> guard(g_acquireLock);
  Collector* c = g_collector.load(std::memory_order_acquire);
  return c && c->running.load(std::memory_order_acquire);
}

}  // namespace EntropyDetail

void* AlignedAlloc(size_t bytes) {
  // Determined once, on the first call; the initialisation of a local static is thread-safe.
  static const u32 alignment = EntropyDetail::ChooseAlignment(sysconf(_SC_LEVEL1_DCACHE_LINESIZE));
  return EntropyDetail::AlignedAllocWith(bytes, alignment);
}

void AlignedFree(void* block) {
  if (!block) return;
  u8* p = static_cast<u8*>(block);
  // The byte before the block holds the distance back to the heap's pointer, so only pointers from
  // this allocator may be passed. The contents are not wiped here; owners of secrets do that
  // first.
  GlobalHeap::Free(p - p[-1]);
}

}  // namespace RelNet
