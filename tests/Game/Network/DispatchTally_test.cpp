// The report of a slow drain of the receive queue: which ids and which clients made it.
#include "Game/Network/DispatchTally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogLines.h"

namespace Game_Network_DispatchTally_test {
namespace {

// Each test fills a DispatchTally by hand, lets LogSlow write its report and compares the recorded
// log lines. The string given to LineRecorder selects which lines are kept, so one report can be
// checked for its id lines or its client lines alone. Texts drops the level after checking that
// each line is a warning, which leaves plain strings to compare.
std::vector<std::string> Texts(const LineRecorder& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines) {
    EXPECT_EQ(l.first, u32(LOG_WARNING)) << l.second;
    out.push_back(l.second);
  }
  return out;
}

TEST(DispatchTally, TheSlowReportListsTheBusiestIdsThenTheSenders) {
  DispatchTally t;
  // 180 bytes in all. 157: 3 packets, 60 bytes; 152: 1 packet, 20 bytes; 250 and 230 fold into 204; 160 ties 204 at 2.
  for (u32 i = 0; i < 3; ++i) t.Add(157, 20, 0.5);
  t.Add(152, 20, 0.25);
  t.Add(250, 10, 1.0);
  t.Add(230, 10, 1.0);
  // Equal packet counts still have a fixed order: 160 is expected ahead of 204, both with 2
  // packets.
  t.Add(160, 40, 0.125);
  t.Add(160, 40, 0.125);
  t.AddSender(3);
  t.AddSender(3);
  t.AddSender(40);  // no such client
  // Counted together with the 40 above, so the report shows client 32 with 2 packets.
  t.AddSender(DispatchTally::kUnknownSender);
  {
    LineRecorder log("NetworkSystem: ");
    // The totals agree with the adds: 3+1+2+2 = 8 packets and 60+20+20+80 = 180 bytes. For 157
    // that gives 3/8 = 37.50%, 60/180 = 33.33% and 3 * 0.5 = 1.500 ms.
    t.LogSlow(8, 180, true);
    EXPECT_EQ(Texts(log), (std::vector<std::string>{
                              "NetworkSystem: slow DispatchEvents (packetsProcessed 8, bytes 180).",
                              "NetworkSystem: command #157, 3 packets (37.50%), 60 bytes (33.33%), 1.500 ms.",
                              "NetworkSystem: command #160, 2 packets (25.00%), 80 bytes (44.44%), 0.250 ms.",
                              "NetworkSystem: command #204, 2 packets (25.00%), 20 bytes (11.11%), 2.000 ms.",
                              "NetworkSystem: command #152, 1 packets (12.50%), 20 bytes (11.11%), 0.250 ms.",
                              "NetworkSystem: client 03, 2 packets.",
                              "NetworkSystem: client 32, 2 packets.",
                          }));
  }
  {
    LineRecorder log("NetworkSystem: client");
    // The senders are still tallied here; the false flag alone keeps their lines out.
    t.LogSlow(8, 180, false);
    EXPECT_TRUE(log.lines.empty()) << "a client has one sender";
  }
  t.Clear();
  LineRecorder log("NetworkSystem: command");
  t.LogSlow(0, 0, true);
  EXPECT_TRUE(log.lines.empty());
}

TEST(DispatchTally, AtMostSixteenIdsAreListedTheBusiestFirst) {
  DispatchTally t;
  // Ids 134..153 with 1..20 packets: the report keeps 153 down to 138.
  for (u32 k = 0; k < 20; ++k)
    for (u32 p = 0; p <= k; ++p) t.Add(u8(134 + k), 1, 0.0);
  LineRecorder log("NetworkSystem: command");
  // 1+2+...+20 = 210 packets of one byte each.
  t.LogSlow(210, 210, false);
  // Must stop the test on a mismatch, because front() and back() need a line to exist.
  ASSERT_EQ(log.lines.size(), size_t(DispatchTally::kReportedIds));
  // rfind from position 0 can match only at the start, so this is a prefix check that leaves
  // shares and times open.
  EXPECT_EQ(log.lines.front().second.rfind("NetworkSystem: command #153, 20 packets", 0), 0u) << log.lines.front().second;
  EXPECT_EQ(log.lines.back().second.rfind("NetworkSystem: command #138, 5 packets", 0), 0u) << log.lines.back().second;
}

}  // namespace
}  // namespace Game_Network_DispatchTally_test
