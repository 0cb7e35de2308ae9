// The choices of the link dumps: which remotes a filter lets through and the file name a pattern gives.
#include <gtest/gtest.h>

#include <string>

#include "Net/Proto/ProtoServer.h"

namespace Net_Proto_PacketsDump_test {
namespace {

TEST(PacketsDumpFilter, ListedAddressesOnly) {
  struct Case {
    const char* filter;
    u32 host;
    bool wanted;
  } cases[] = {
      {"10.0.0.1, 10.0.0.2", 0x0A000002, true},  // a comma and a blank between them
      {"10.0.0.1, 10.0.0.2", 0x0A000001, true},
      {"10.0.0.1, 10.0.0.2", 0x0A000003, false},
      {"10.0.0.1 10.0.0.20", 0x0A000002, false},  // whole pieces only
      {"10.0.0.1\t10.0.0.2,", 0x0A000002, true},
      {"127.0.0.1", 0x7F000001, true},
      {"10.0.0.2:80", 0x0A000002, false},  // addresses carry no port
      {",,,", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + std::to_string(c.host));
    EXPECT_EQ(PacketsDumpAddressWanted(StringView(c.filter), c.host), c.wanted);
  }
  // Pieces past the 32nd are not looked at.
  std::string many;
  for (int i = 0; i < 32; ++i) many += "1.1.1." + std::to_string(i) + ",";
  EXPECT_TRUE(PacketsDumpAddressWanted(StringView(many.c_str()), 0x0101011F));
  many += "2.2.2.2";
  EXPECT_FALSE(PacketsDumpAddressWanted(StringView(many.c_str()), 0x02020202));
}

TEST(PacketsDumpFilter, FileNamesFromThePattern) {
  struct Case {
    const char* pattern;
    const char* peer;
    const char* path;
  } cases[] = {
      {"/tmp/{peerId}-{peerId}.pcapng", "host:8080", "/tmp/host_8080-host_8080.pcapng"},
      {"{Platform_GetGameLogDir}/d_{ts}_{peerId}", "a/b:c", "/logs/d_1700000000123_a_b_c"},
      {"fixed.pcapng", "x", "fixed.pcapng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(PacketsDumpPath(StringView(c.pattern), PeerID(c.peer), 1700000000123ll, StringView("/logs")), c.path);
  }
  // A long name is cut to 256 characters, the path to 260.
  const std::string longPeer(300, 'p');
  EXPECT_EQ(PacketsDumpPath(StringView("/d/{peerId}"), PeerID(longPeer.c_str()), 0, StringView("")),
            "/d/" + std::string(256, 'p'));
  EXPECT_EQ(PacketsDumpPath(StringView("/d/{peerId}{peerId}"), PeerID(longPeer.c_str()), 0, StringView("")),
            "/d/" + std::string(257, 'p'));
}

}  // namespace
}  // namespace Net_Proto_PacketsDump_test
