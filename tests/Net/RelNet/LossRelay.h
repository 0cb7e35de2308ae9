// A lossy link on loopback for the transport's tests and benchmarks.
#pragma once
#include <atomic>
#include <thread>

#include "Core/Base/Types.h"

namespace RelNetTest {

// A relay thread between a client and a server on loopback that drops, duplicates, reorders and
// delays datagrams at set rates (the kernel here has no traffic shaper). The client connects to
// FrontPort(); the relay forwards to the server from a socket of its own.
class LossRelay {
 public:
  struct Rates {
    double drop = 0, duplicate = 0, reorder = 0;
    double corrupt = 0;  // a copy with one byte flipped goes out before the original
    u32 delayUs = 0, reorderDelayUs = 4000;
  };
  LossRelay(u16 serverPort, Rates rates, u32 seed);
  ~LossRelay();
  u16 FrontPort() const { return m_frontPort; }
  u64 Dropped() const { return m_dropped.load(); }
  u64 Forwarded() const { return m_forwarded.load(); }
  u64 Reordered() const { return m_reordered.load(); }
  u64 Corrupted() const { return m_corrupted.load(); }

 private:
  void Run();
  struct Held;
  int m_front = -1, m_back = -1;
  u16 m_frontPort = 0, m_serverPort;
  Rates m_rates;
  u32 m_seed;
  std::atomic<bool> m_stop{false};
  std::atomic<u64> m_dropped{0}, m_forwarded{0}, m_reordered{0}, m_corrupted{0};
  std::thread m_thread;
};

}  // namespace RelNetTest
