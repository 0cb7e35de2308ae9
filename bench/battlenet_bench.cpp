// Battle packet framing beside raw zstd on the same chunk-like payloads: the codec's form 148 (hash,
// wrapper, zstd with the trained dictionary) against ZSTD_compress_usingCDict / _usingDDict with the
// same dictionary, and the wire bytes of a chunk with a trained dictionary against zstd without one.
// Then the battle server's receive step: 10,000 game packets of 100 bytes from a ready client,
// dispatched by the network step (hash, session, game handler), beside a raw receive loop that takes
// the same packets from the same transport peer. Last, the time from a change on the server to its
// application on a client over loopback, beside the snapshot interval plus two round trips.
#include <benchmark/benchmark.h>
#include <zdict.h>
#include <zstd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/GamePacket.h"
#include "Game/Network/SnapshotManager.h"
#include "Net/RelNet/RelPeer.h"
#include "Game/Network/OneValueSystem.h"

namespace {

// A snapshot-like chunk: records of owner id, channel, a few flags and slowly moving coordinates.
std::vector<u8> MakeChunk(std::mt19937& rng, u32 bytes) {
  std::vector<u8> out;
  out.push_back(136);
  u32 owner = 1024 + rng() % 64;
  while (out.size() < bytes) {
    owner += 1 + rng() % 3;
    out.push_back(u8(owner));
    out.push_back(u8(owner >> 8));
    out.push_back(u8(rng() % 3));
    for (u32 i = 0; i < 12; ++i) out.push_back(i % 4 == 3 ? u8(rng() % 4) : u8(0x40 + rng() % 8));
    out.push_back(0);
    out.push_back(0);
  }
  out.resize(bytes);
  return out;
}

struct Fixture {
  std::vector<std::vector<u8>> chunks;
  std::vector<u8> dictionary;
  GamePacketCodec codec;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  ZSTD_CDict* cdict = nullptr;
  ZSTD_DDict* ddict = nullptr;
  Fixture() {
    CVarRegistry::Init();
    std::mt19937 train(3), use(17);
    std::vector<u8> samples;
    std::vector<size_t> sizes;
    for (u32 i = 0; i < 400; ++i) {
      std::vector<u8> c = MakeChunk(train, 1200);
      samples.insert(samples.end(), c.begin(), c.end());
      sizes.push_back(c.size());
    }
    dictionary.resize(16 * 1024);
    const size_t n = ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), samples.data(), sizes.data(),
                                           unsigned(sizes.size()));
    dictionary.resize(ZDICT_isError(n) ? 0 : n);
    codec.SetDictionary(dictionary.data(), u32(dictionary.size()));
    cdict = ZSTD_createCDict(dictionary.data(), dictionary.size(), ZSTD_CLEVEL_DEFAULT);
    ddict = ZSTD_createDDict(dictionary.data(), dictionary.size());
    for (u32 i = 0; i < 64; ++i) chunks.push_back(MakeChunk(use, 1200));
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_CodecFrame148(benchmark::State& state) {
  Fixture& f = F();
  std::vector<u8> packet;
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::vector<u8>& c = f.chunks[i++ % f.chunks.size()];
    BitStream payload(c.data(), u32(c.size()));
    f.codec.Frame(payload, GamePacket::kCompressAlways, packet);
    benchmark::DoNotOptimize(packet.data());
    in += c.size();
    out += packet.size();
  }
  state.SetBytesProcessed(i64(in));
  state.counters["out/in"] = double(out) / double(in);
  state.counters["bytes/chunk"] = double(out) / double(i);
}
BENCHMARK(BM_CodecFrame148);

void BM_ZstdCompressUsingCDict(benchmark::State& state) {
  Fixture& f = F();
  std::vector<u8> dst(4096);
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::vector<u8>& c = f.chunks[i++ % f.chunks.size()];
    const size_t r = ZSTD_compress_usingCDict(f.cctx, dst.data(), dst.size(), c.data(), c.size(), f.cdict);
    benchmark::DoNotOptimize(dst.data());
    in += c.size();
    out += r;
  }
  state.SetBytesProcessed(i64(in));
  state.counters["out/in"] = double(out) / double(in);
}
BENCHMARK(BM_ZstdCompressUsingCDict);

void BM_CodecUnframe148(benchmark::State& state) {
  Fixture& f = F();
  std::vector<std::vector<u8>> packets(f.chunks.size());
  for (size_t k = 0; k < f.chunks.size(); ++k) {
    BitStream payload(f.chunks[k].data(), u32(f.chunks[k].size()));
    f.codec.Frame(payload, GamePacket::kCompressAlways, packets[k]);
  }
  size_t i = 0, in = 0;
  for (auto _ : state) {
    const std::vector<u8>& p = packets[i % packets.size()];
    const u8* msg = nullptr;
    u32 len = 0;
    benchmark::DoNotOptimize(f.codec.Unframe(p.data(), u32(p.size()), msg, len, "bench"));
    in += f.chunks[i++ % packets.size()].size();
  }
  state.SetBytesProcessed(i64(in));
}
BENCHMARK(BM_CodecUnframe148);

void BM_ZstdDecompressUsingDDict(benchmark::State& state) {
  Fixture& f = F();
  std::vector<std::vector<u8>> frames(f.chunks.size());
  for (size_t k = 0; k < f.chunks.size(); ++k) {
    frames[k].resize(4096);
    frames[k].resize(ZSTD_compress_usingCDict(f.cctx, frames[k].data(), frames[k].size(), f.chunks[k].data(),
                                              f.chunks[k].size(), f.cdict));
  }
  std::vector<u8> dst(4096);
  size_t i = 0, in = 0;
  for (auto _ : state) {
    const std::vector<u8>& z = frames[i % frames.size()];
    benchmark::DoNotOptimize(ZSTD_decompress_usingDDict(f.dctx, dst.data(), dst.size(), z.data(), z.size(), f.ddict));
    in += f.chunks[i++ % frames.size()].size();
  }
  state.SetBytesProcessed(i64(in));
}
BENCHMARK(BM_ZstdDecompressUsingDDict);

// Wire bytes of a chunk without a dictionary, beside BM_CodecFrame148's with the trained one.
void BM_ChunkBytesZstdNoDictionary(benchmark::State& state) {
  Fixture& f = F();
  std::vector<u8> dst(4096);
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::vector<u8>& c = f.chunks[i++ % f.chunks.size()];
    out += ZSTD_compressCCtx(f.cctx, dst.data(), dst.size(), c.data(), c.size(), ZSTD_CLEVEL_DEFAULT);
    in += c.size();
  }
  state.counters["bytes/chunk"] = double(out) / double(i);
  state.counters["out/in"] = double(out) / double(in);
}
BENCHMARK(BM_ChunkBytesZstdNoDictionary);

// ---- the receive step

// A game that takes every message of a ready client and reads nothing more of it.
struct QuietLink : NetworkGameLink {
  u32 LevelSerial() const override { return 1; }
  const char* BuildText() const override { return "1.0.0.1"; }
  u64 GameDataHash() const override { return 7; }
  void WriteLevel(BitStream& s) override { s.WriteCString("levels/bench", 12); }
  bool IsPlayerSlotFree(u32) const override { return true; }
  void OnClientReady(u32 c, const ClientReadyInfo&, bool) override { ready = i32(c); }
  void OnClientRemoved(u32, u32) override {}
  void OnServerMessage(u32, BitStream& s) override {
    ++messages;
    s.readOffset = s.bitsUsed;
  }
  void OnAssignedNumber(u32) override {}
  bool LoadLevel(BitStream& s, u32) override {
    char name[32];
    return s.ReadCString(name, sizeof(name));
  }
  void OnClientMessage(BitStream&) override {}
  void OnClosed(bool, u32) override {}
  i32 ready = -1;
  u64 messages = 0;
};

constexpr u32 kQueued = 10000;
constexpr u32 kPacketBytes = 100;

// A LAN server with one ready client on loopback; `Fill` queues the packets at the server's peer as
// if that client had sent them.
struct Receiving {
  QuietLink serverLink, clientLink;
  BattleNetworkSystem server, client;
  std::vector<u8> packet;
  RelNet::RelNetGUID guid;
  RelNet::SystemAddress address;
  bool ok = false;
  Receiving() {
    F();  // the console variables
    CVar::Find("net_autoGamePort")->SetString("1");
    CVar::Find("net_gamePort")->SetString("36400");
    server.SetGameLink(&serverLink);
    client.SetGameLink(&clientLink);
    const u8 token[32] = {};
    if (!server.OpenServer(LAN_LOCATOR, nullptr) ||
        !client.CL_Connect("127.0.0.1", server.ServerPort(), LAN_LOCATOR, token, 0, false))
      return;
    const auto until = [&](auto done) {
      for (u32 i = 0; i < 5000 && !done(); ++i) {
        server.Step(0.016f);
        client.Step(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return done();
    };
    if (!until([&] { return client.Session(0).state == SessionState::LEVEL_LOADING; })) return;
    client.CL_SendReady();
    if (!until([&] { return serverLink.ready >= 0; })) return;
    guid = server.Session(u32(serverLink.ready)).guid;
    address = server.Session(u32(serverLink.ready)).address;
    BitStream payload;
    payload.WriteU8(GamePacket::kFirstGameId + 18);
    for (u32 i = 1; i < kPacketBytes - 4; ++i) payload.WriteU8(u8(i * 31));
    server.Codec().Frame(payload, GamePacket::kCompressNever, packet);
    ok = packet.size() == kPacketBytes;
  }
  ~Receiving() {
    client.Disconnect();
    server.Disconnect();
  }
  void Fill() {
    RelNet::RelPeer& peer = *server.Peer();
    for (u32 i = 0; i < kQueued; ++i) {
      RelNet::PeerPacket* p = peer.NewPacket(u32(packet.size()));
      std::memcpy(p->data, packet.data(), packet.size());
      p->guid = guid;
      p->address = address;
      peer.PushPacket(p, false);
    }
  }
};

void BM_DispatchEvents(benchmark::State& state) {
  static std::unique_ptr<Receiving> r = std::make_unique<Receiving>();
  if (!r->ok) {
    state.SkipWithError("no ready client on loopback");
    return;
  }
  const u64 before = r->serverLink.messages;
  for (auto _ : state) {
    state.PauseTiming();
    r->Fill();
    state.ResumeTiming();
    r->server.Step(0.0f);
  }
  state.counters["handled/packet"] =
      double(r->serverLink.messages - before) / double(kQueued * std::max<u64>(1, state.iterations()));
  state.SetItemsProcessed(i64(state.iterations()) * kQueued);
}
BENCHMARK(BM_DispatchEvents)->Unit(benchmark::kMicrosecond);

// The peer: the same packets from the same transport peer, each received and released.
void BM_RelPeerReceiveLoop(benchmark::State& state) {
  static std::unique_ptr<Receiving> r = std::make_unique<Receiving>();
  if (!r->ok) {
    state.SkipWithError("no ready client on loopback");
    return;
  }
  RelNet::RelPeer& peer = *r->server.Peer();
  u64 bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    r->Fill();
    state.ResumeTiming();
    const u32 n = peer.PendingPacketCount();
    for (u32 i = 0; i < n; ++i) {
      RelNet::PeerPacket* p = peer.Receive();
      if (!p) break;
      bytes += p->length;
      peer.ReleasePacket(p);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(i64(state.iterations()) * kQueued);
}
BENCHMARK(BM_RelPeerReceiveLoop)->Unit(benchmark::kMicrosecond);

// ---- server change to client application

// The server's game hands the acknowledgements to its snapshot manager.
struct AckLink : QuietLink {
  SnapshotManager* snapshots = nullptr;
  void OnServerMessage(u32 c, BitStream& s) override {
    if (snapshots && s.ReadU8Value() == SnapshotManager::kAckId) {
      const u32 number = s.ReadUInt32Value();
      if (s.m_lastReadOK) snapshots->OnSnapshotAck(c, number);
    }
    s.readOffset = s.bitsUsed;
  }
};

f64 Seconds() {
  return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A LAN server and a ready client; the server's snapshots (its own manager) carry one value to the
// client's (the process's manager, which the client's network step feeds).
struct Replicating {
  AckLink serverLink;
  QuietLink clientLink;
  BattleNetworkSystem server, client;
  SnapshotManager serverSide;
  OneValueSystem serverState, clientState;
  u32 clientNum = 0;
  bool ok = false;
  Replicating() {
    F();
    CVar::Find("net_autoGamePort")->SetString("1");
    CVar::Find("net_gamePort")->SetString("36500");
    server.SetGameLink(&serverLink);
    client.SetGameLink(&clientLink);
    serverLink.snapshots = &serverSide;
    serverSide.SetNetwork(&server);
    serverSide.RegisterWorldSystem(256, serverState);
    SnapshotManager& clientSide = SnapshotManager::Create();
    clientSide.SetNetwork(&client);
    clientSide.RegisterWorldSystem(256, clientState);
    const u8 token[32] = {};
    if (!server.OpenServer(LAN_LOCATOR, nullptr) ||
        !client.CL_Connect("127.0.0.1", server.ServerPort(), LAN_LOCATOR, token, 0, false))
      return;
    if (!Run([&] { return client.Session(0).state == SessionState::LEVEL_LOADING; }, 10.0)) return;
    client.CL_SendReady();
    if (!Run([&] { return serverLink.ready >= 0; }, 10.0)) return;
    clientNum = u32(serverLink.ready);
    serverSide.StartClient(clientNum);
    serverState.value = 1;
    ok = Run([&] { return clientState.value == 1; }, 10.0);
  }
  ~Replicating() {
    client.Disconnect();
    server.Disconnect();
    SnapshotManager::Destroy();
  }
  // Frames of a millisecond on both ends (the server builds on its own schedule) until `done` or
  // `limit` seconds.
  template <class Done>
  bool Run(Done done, f64 limit) {
    const f64 end = Seconds() + limit;
    f64 last = Seconds();
    while (!done() && Seconds() < end) {
      const f64 now = Seconds();
      const f32 dt = f32(now - last);
      last = now;
      server.Step(dt);
      serverSide.SV_Update(now, now, 1.0f / 60.0f);
      client.Step(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
};

void BM_ChangeToClientLoopback(benchmark::State& state) {
  static std::unique_ptr<Replicating> r = std::make_unique<Replicating>();
  if (!r->ok) {
    state.SkipWithError("no replicating client on loopback");
    return;
  }
  std::mt19937 rng(5);
  f64 total = 0.0, worst = 0.0;
  u64 changes = 0;
  for (auto _ : state) {
    // A change at a random moment of the build cycle.
    r->Run([] { return false; }, f64(rng() % 60) / 1000.0);
    const u32 next = r->serverState.value + 1;
    r->serverState.value = next;
    const f64 start = Seconds();
    if (!r->Run([&] { return r->clientState.value == next; }, 5.0)) {
      state.SkipWithError("the change did not arrive");
      return;
    }
    const f64 took = Seconds() - start;
    state.SetIterationTime(took);
    total += took;
    worst = std::max(worst, took);
    ++changes;
  }
  const f64 rtt = f64(r->client.GetPing(0)) / 1000.0;
  const f64 interval = 1.0 / f64(std::max(1, Net_Snapshot_SvUpdateRate.Int()));
  state.counters["mean_s"] = total / f64(changes ? changes : 1);
  state.counters["worst_s"] = worst;
  state.counters["goal_s"] = interval + 2.0 * rtt;
}
BENCHMARK(BM_ChangeToClientLoopback)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
