// The seed corpora of the transport's fuzz targets, made with the writers the transport sends with:
// connected datagrams with the datagram writers, offline messages with the bit stream. The test
// fails when a committed seed differs from what the writers make now (the format moved and the
// seeds did not); DURN_WRITE_FUZZ_SEEDS=1 writes them into fuzz/corpus/ instead. Seeds that are not
// listed here (inputs the fuzzer found) are left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DatagramWriter.h"
#include "Net/RelNet/MessageIds.h"
#include "Net/RelNet/RelPeer.h"

namespace Net_RelNet_FuzzSeeds_test {
namespace {
using namespace RelNet;
using namespace RelNetTest;
namespace fs = std::filesystem;

// One corpus file: the path is root/target/name and the bytes are its whole content. Each target
// and name pair must be unique, since with two entries for one path the second would overwrite the
// first when writing, and a later comparison would fail for the first.
struct Seed {
  const char* target;
  const char* name;
  Bytes bytes;
};

// Joins the parts in order, with nothing between them. Seeds() uses it to put the control bytes a
// fuzz target reads first ahead of the datagram itself.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

SystemAddress Loopback9() {
  SystemAddress a;
  a.SetIPv4HostOrder(0x7F000001);
  a.SetPortHostOrder(9);
  return a;
}

// An offline message: its id, then what `body` writes.
template <class Body>
Bytes Offline(u8 id, Body body) {
  // The id has to be written first, so that it is byte 0 of the message. The result is a copy,
  // because the stream ends with this function.
  BitStream s;
  s.WriteU8(id);
  body(s);
  return StreamBytes(s);
}
// Writes 16 bytes wherever the stream stands. The caller picks the place, which differs by
// message: straight after the id in the requests and replies, after one 64-bit value in ping and
// oob, after two in pong.
void Marker(BitStream& s) { s.WriteBytes(kOfflineMarker, 16); }
void Zeros(BitStream& s, u32 n) {
  for (u32 i = 0; i < n; ++i) s.WriteU8(0);
}

std::vector<Seed> Seeds() {
  // The first input byte of the datagram target picks the peer and the sender: 0 an unknown
  // address, 1 the established connection, 2 the server of a pending attempt; +4 the secure peer.
  const Bytes unknown{0}, connected{1}, pending{2}, securePeer{4};
  // DataDatagram() overwrites the valid, ack, nak and number fields of the flags it gets, so
  // needsRate is what this header adds.
  DatagramHeader slowStart;
  slowStart.needsRate = true;
  const u64 guid = 0x63, ourGuid = 0x37;
  Bytes ping = {MessageId::ConnectedPing};
  // Adds the bytes 5, 0, 0, 0, 0, 0, 0, 0 after the id: a 64-bit 5 with its low byte first, nine
  // bytes in all.
  for (int i = 0; i < 8; ++i) ping.push_back(i == 0 ? 5 : 0);

  // The connected-slot target: byte 0 bit 0 seals the rest, bit 1 flips a byte (picked by byte 1).
  const Bytes reliable = DataDatagram(0, {{DeliveryMode::Reliable, {MessageId::FirstUserId, 0x42}, 0}}, slowStart);

  // The WireMessage values are positional, so reordering that struct's fields changes the seeds
  // without a compile error. In data_split, 4, 1, 0, 0, 3, 7, 1 means message number 4, order
  // index 1, channel 0, sequence index 0, split count 3, split id 7 and split index 1. Values left
  // off the end keep their defaults, where split count 0 means not split.
  return {
      {"relnet_datagram", "ack", Cat({connected, AckDatagram({{0, 2}})})},
      {"relnet_datagram", "nak", Cat({connected, NakDatagram({{3, 3}})})},
      {"relnet_datagram", "data_reliable",
       Cat({connected, DataDatagram(2, {{DeliveryMode::Reliable, {MessageId::FirstUserId, 1}, 2}}, slowStart)})},
      {"relnet_datagram", "data_ordered",
       Cat({connected, DataDatagram(3, {{DeliveryMode::ReliableOrdered, {MessageId::FirstUserId}, 3, 1}}, slowStart)})},
      {"relnet_datagram", "data_sequenced",
       Cat({connected, DataDatagram(5, {{DeliveryMode::UnreliableSequenced, {MessageId::FirstUserId}, 0, 0, 9, 0}})})},
      {"relnet_datagram", "data_split",
       Cat({connected,
            DataDatagram(4, {{DeliveryMode::ReliableOrdered, {MessageId::FirstUserId}, 4, 1, 0, 0, 3, 7, 1}})})},
      {"relnet_datagram", "disconnect",
       Cat({connected,
            DataDatagram(7, {{DeliveryMode::ReliableOrdered, {MessageId::Disconnected}, 5, 2}}, slowStart)})},
      {"relnet_datagram", "ping_connected", Cat({connected, DataDatagram(6, {{DeliveryMode::Unreliable, ping}})})},
      {"relnet_datagram", "ping",
       Cat({unknown, Offline(MessageId::UnconnectedPing,
                             [](BitStream& s) {
                               s.WriteU64(5);
                               Marker(s);
                               s.WriteU64(7);
                             })})},
      {"relnet_datagram", "pong",
       Cat({unknown, Offline(MessageId::UnconnectedPong,
                             [](BitStream& s) {
                               s.WriteU64(5);
                               s.WriteU64(7);
                               Marker(s);
                               // The count of 3 leaves the string's terminator out of the
                               // datagram.
                               s.WriteBytes("abc", 3);
                             })})},
      {"relnet_datagram", "oob",
       Cat({unknown, Offline(MessageId::OutOfBand,
                             [](BitStream& s) {
                               s.WriteU64(7);
                               Marker(s);
                               s.WriteU8(MessageId::Advertise);
                               s.WriteU8(1);
                               s.WriteU8(2);
                             })})},
      {"relnet_datagram", "request1",
       Cat({unknown, Offline(MessageId::OpenRequest1,
                             [](BitStream& s) {
                               Marker(s);
                               s.WriteU8(kProtocolVersion);
                               // Brings the message to 58 bytes: id 1, marker 16, version 1, zeros
                               // 40.
                               Zeros(s, 40);
                             })})},
      {"relnet_datagram", "request2",
       Cat({unknown, Offline(MessageId::OpenRequest2,
                             [&](BitStream& s) {
                               Marker(s);
                               s.WriteSystemAddress(Loopback9());
                               s.WriteU16(1300);
                               s.WriteU64(ourGuid);
                             })})},
      {"relnet_datagram", "request2_secure",
       Cat({securePeer, Offline(MessageId::OpenRequest2,
                                [&](BitStream& s) {
                                  // The cookie, the byte 1 and the 64 zeros stand between marker
                                  // and address; in the plain request2 the address follows the
                                  // marker directly.
                                  Marker(s);
                                  s.WriteU32(0x1234);  // a cookie the peer did not issue
                                  s.WriteU8(1);
                                  Zeros(s, 64);
                                  s.WriteSystemAddress(Loopback9());
                                  s.WriteU16(1300);
                                  s.WriteU64(ourGuid);
                                })})},
      {"relnet_datagram", "reply1",
       Cat({pending, Offline(MessageId::OpenReply1,
                             [&](BitStream& s) {
                               Marker(s);
                               s.WriteU64(guid);
                               s.WriteU8(0);
                               s.WriteU16(1300);
                               Zeros(s, 20);
                             })})},
      {"relnet_datagram", "reply2",
       Cat({pending, Offline(MessageId::OpenReply2,
                             [&](BitStream& s) {
                               Marker(s);
                               s.WriteU64(guid);
                               s.WriteSystemAddress(Loopback9());
                               s.WriteU16(1300);
                               // The zero byte ends this message, whereas in reply1 it comes
                               // before the 1300.
                               s.WriteU8(0);
                             })})},
      {"relnet_datagram", "refusal",
       Cat({pending, Offline(MessageId::AlreadyConnected,
                             [&](BitStream& s) {
                               Marker(s);
                               s.WriteU64(guid);
                             })})},

      {"relnet_cipher_decrypt", "sealed_reliable", Cat({{1, 0}, reliable})},
      {"relnet_cipher_decrypt", "payload_flipped", Cat({{3, 2}, reliable})},
      {"relnet_cipher_decrypt", "trailer_flipped", Cat({{3, 14}, reliable})},
      {"relnet_cipher_decrypt", "raw", Cat({{0, 0}, reliable, Bytes(kSecurityOverheadBytes, 0)})},
      {"relnet_cipher_decrypt", "sealed_ack", Cat({{1, 0}, AckDatagram({{0, 0}})})},
      {"relnet_cipher_decrypt", "sealed_ordered",
       Cat({{1, 0}, DataDatagram(1, {{DeliveryMode::ReliableOrdered, {0x90}, 1, 0, 3}}, slowStart)})},
      {"relnet_cipher_decrypt", "sealed_split",
       Cat({{1, 0}, DataDatagram(2, {{DeliveryMode::Reliable, {0x11}, 2, 0, 0, 0, 2, 7, 0}}, slowStart)})},
  };
}

// fuzz/corpus of the source tree the test runs in (builds live inside it), or empty.
fs::path CorpusRoot() {
  // With an error code the filesystem calls report failure instead of throwing. An unreadable
  // current directory then gives an empty path, and the test skips.
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return {};
  // Climbs one directory at a time. From /src/build/tests it tries that directory, then
  // /src/build, then /src, and returns the first fuzz/corpus that holds relnet_datagram.
  for (;;) {
    fs::path corpus = dir / "fuzz" / "corpus";
    if (fs::is_directory(corpus / "relnet_datagram", ec)) return corpus;
    // The root is its own parent, so without this check the loop would never end when no corpus
    // exists.
    if (dir == dir.parent_path()) return {};
    dir = dir.parent_path();
  }
}

TEST(FuzzSeeds, CommittedSeedsAreWhatTheWritersMake) {
  fs::path root = CorpusRoot();
  if (root.empty()) GTEST_SKIP() << "no fuzz/corpus above " << fs::current_path();
  const char* write = std::getenv("DURN_WRITE_FUZZ_SEEDS");
  // Just the exact value 1 turns writing on; unset, empty or "true" compares. The null check must
  // come first, as a std::string cannot be built from a null pointer.
  const bool writing = write && std::string(write) == "1";
  for (const Seed& seed : Seeds()) {
    fs::path file = root / seed.target / seed.name;
    if (writing) {
      // Truncating drops the tail of a longer old seed. The stream creates no directories, so a
      // new target's directory must exist beforehand or the assertion below stops the run.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
      ASSERT_TRUE(out.good()) << file;
      continue;
    }
    // Binary mode keeps line-end bytes inside a seed from being translated on platforms that do
    // so.
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file << " is missing: run this test with DURN_WRITE_FUZZ_SEEDS=1";
    // The extra parentheses keep this from being parsed as a function declaration. These iterators
    // read raw characters, so whitespace bytes are kept.
    Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An expectation, not an assertion, so one run reports every differing seed up to the first
    // missing file.
    EXPECT_EQ(committed, seed.bytes) << file << " differs from the writers: run this test with DURN_WRITE_FUZZ_SEEDS=1";
  }
}

}  // namespace
}  // namespace Net_RelNet_FuzzSeeds_test
