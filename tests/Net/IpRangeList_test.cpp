/*
 * Checks a list of IPv4 addresses and networks whose networks sit in a trie that consumes four
 * address bits per level. Most tests send texts through a Dict into the list and then either ask
 * for membership or write the list back to texts, so reading and writing are checked against each
 * other. What is written back depends on the order of adding: a network that is already covered is
 * not stored, while a wider one added later can leave narrower entries beside it. Single addresses
 * come out ahead of the networks.
 */
#include "Net/IpRangeList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Dict.h"

namespace Net_IpRangeList_test {
namespace {

// The operands are u32 so that a first octet of 128 or more can be shifted by 24 without
// overflowing a signed int. Octets are not masked, so each must be below 256.
u32 Ip(u32 a, u32 b, u32 c, u32 d) { return a << 24 | b << 16 | c << 8 | d; }

Dict Entries(const std::vector<std::string>& texts) {
  Dict d;
  DictArray& a = d.GetOrAddArray(SharedStringKey("entries"));
  for (const auto& t : texts) a.Append().SetString(StringView(t.data(), u32(t.size())));
  return d;
}

std::vector<std::string> Written(const IpRangeList& list) {
  Dict d;
  list.WriteToDict(d);
  std::vector<std::string> out;
  const DictArray* a = d.FindArray(SharedStringKey("entries"));
  // A missing "entries" array counts as an empty list.
  if (a)
    for (const DictValue& v : *a) out.emplace_back(v.AsStringView().ptr, v.AsStringView().len);
  return out;
}

IpRangeList Read(const std::vector<std::string>& texts) {
  IpRangeList list;
  list.ReadFromDict(Entries(texts));
  return list;
}

// A bare address gets prefix 32, and prefixes are clamped to 0 to 32, so 40 becomes 32 and -1
// becomes 0. Octets keep their low 8 bits: 300 - 256 = 44. Runs of dots, blanks and slashes act as
// one separator, but too few or too many numbers make the entry fail.
TEST(IpRangeList, ParsesEntries) {
  const struct {
    const char* text;
    bool ok;
    u32 address, prefix;
  } cases[] = {
      {"10.0.0.0/8", true, Ip(10, 0, 0, 0), 8},
      {"192.168.1.20", true, Ip(192, 168, 1, 20), 32},
      {"1.2.3.4/40", true, Ip(1, 2, 3, 4), 32},
      {"1.2.3.4/-1", true, Ip(1, 2, 3, 4), 0},
      {"300.2.3.4", true, Ip(44, 2, 3, 4), 32},
      {"  1..2 . 3\t4 //16", true, Ip(1, 2, 3, 4), 16},
      {"1.2.3", false, 0, 0},
      {"1.2.3.4.5.6", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    u32 a = 0, p = 0;
    EXPECT_EQ(IpRangeList::ParseEntry(c.text, u32(std::strlen(c.text)), a, p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
      EXPECT_EQ(p, c.prefix) << c.text;
    }
  }
}

TEST(IpRangeList, MembershipAtNetworkEdges) {
  const IpRangeList list = Read({"10.0.0.0/8", "192.168.1.20", "172.16.0.0/12", "100.64.0.0/10", "8.8.8.0/31",
                                 "203.0.113.0/28", "198.51.100.7/32"});
  const struct {
    u32 address;
    bool in;
  } cases[] = {
      {Ip(10, 0, 0, 0), true},        {Ip(10, 255, 255, 255), true},  {Ip(9, 255, 255, 255), false},
      {Ip(11, 0, 0, 0), false},       {Ip(192, 168, 1, 20), true},    {Ip(192, 168, 1, 21), false},
      {Ip(172, 16, 0, 0), true},      {Ip(172, 31, 255, 255), true},  {Ip(172, 32, 0, 0), false},
      {Ip(172, 15, 255, 255), false}, {Ip(100, 64, 0, 0), true},      {Ip(100, 127, 255, 255), true},
      {Ip(100, 128, 0, 0), false},    {Ip(100, 63, 255, 255), false}, {Ip(8, 8, 8, 0), true},
      {Ip(8, 8, 8, 1), true},         {Ip(8, 8, 8, 2), false},        {Ip(203, 0, 113, 15), true},
      {Ip(203, 0, 113, 16), false},   {Ip(198, 51, 100, 7), true},    {Ip(198, 51, 100, 8), false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.Contains(c.address), c.in) << std::hex << c.address;
}

TEST(IpRangeList, WholeSpace) {
  const IpRangeList list = Read({"1.2.3.4", "10.0.0.0/8", "0.0.0.0/0", "11.0.0.0/8"});
  EXPECT_TRUE(list.Contains(0));
  EXPECT_TRUE(list.Contains(0xFFFFFFFFu));
  EXPECT_EQ(Written(list), (std::vector<std::string>{"1.2.3.4", "0.0.0.0/0"}));
  EXPECT_TRUE(Read({"1.2.3.4/-1"}).Contains(Ip(200, 1, 1, 1)));
  IpRangeList empty;
  EXPECT_FALSE(empty.Contains(0));
  EXPECT_FALSE(Read({"1.2.3.4"}).Contains(0));  // the root's "no network" state matches nothing
}

TEST(IpRangeList, WritesBackWhatItStored) {
  const struct {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"1.2.3.4", "1.2.3.4"}, {"1.2.3.4"}},
      {{"10.0.0.0/8"}, {"10.0.0.0/8"}},
      {{"10.77.1.2/8"}, {"10.0.0.0/8"}},  // host bits are masked off
      // One bit into the third nibble: the network sits on the 8 children 0-7 of the 10.x node.
      {{"10.1.0.0/9"}, std::vector<std::string>(8, "10.0.0.0/9")},
      // Covered networks are not stored; subtrees come before the node's own network.
      {{"10.0.0.0/8", "10.1.0.0/16"}, {"10.0.0.0/8"}},
      {{"10.1.0.0/16", "10.0.0.0/8"}, {"10.1.0.0/16", "10.0.0.0/8"}},
      {{"20.0.0.0/8", "5.0.0.0/8", "7.7.7.7"}, {"7.7.7.7", "5.0.0.0/8", "20.0.0.0/8"}},
      {{"1.2.3", "1.2.3.4.5.6"}, {}},
  };
  // The failure message prints the first input text, so a case needs at least one.
  for (const auto& c : cases) EXPECT_EQ(Written(Read(c.in)), c.out) << c.in.size() << " " << c.in[0];
}

TEST(IpRangeList, NetworkStoredOnTwoFullNibbles) {
  const IpRangeList list = Read({"10.0.0.0/8"});
  const auto& nodes = list.TrieNodes();
  ASSERT_EQ(nodes.size(), 3u);  // root, 0x0_, 0x0A
  // Children are indexes into the node array. The root is node 0 and nobody's child, so 0 can mean
  // "no child". The first octet 10 is 0x0A: its high nibble 0 picks the first step, its low nibble
  // A the second.
  const u32 n1 = nodes[0].child[0];
  ASSERT_NE(n1, 0u);
  const u32 n2 = nodes[n1].child[0xA];
  ASSERT_NE(n2, 0u);
  EXPECT_EQ(nodes[n2].value, Ip(10, 0, 0, 0));
  EXPECT_EQ(nodes[n2].mask, 0xFF000000u);
}

TEST(IpRangeList, ReadSkipsWhatIsNotAStringAndClearsFirst) {
  IpRangeList list = Read({"1.2.3.4"});
  Dict d;
  DictArray& a = d.GetOrAddArray(SharedStringKey("entries"));
  a.Append().SetInt(5);
  a.Append().SetString(StringView("5.6.7.8"));
  list.ReadFromDict(d);
  EXPECT_EQ(Written(list), (std::vector<std::string>{"5.6.7.8"}));
  // A Dict without entries still empties the list.
  list.ReadFromDict(Dict());
  EXPECT_TRUE(Written(list).empty());
  EXPECT_FALSE(list.Contains(Ip(5, 6, 7, 8)));
}

TEST(IpRangeList, ManyAddressesGrowAndStayFindable) {
  IpRangeList list;
  // Addresses lie three apart, so the one after each is never stored: a false hit would show up in
  // the second check below.
  for (u32 i = 0; i < 5000; ++i) list.Add(Ip(10, 0, 0, 0) + i * 3, 32);
  EXPECT_EQ(list.AddressCount(), 5000u);
  for (u32 i = 0; i < 5000; ++i) {
    ASSERT_TRUE(list.Contains(Ip(10, 0, 0, 0) + i * 3));
    ASSERT_FALSE(list.Contains(Ip(10, 0, 0, 1) + i * 3));
  }
  list.Clear();
  EXPECT_FALSE(list.Contains(Ip(10, 0, 0, 0)));
  // After Clear the list must take new entries again.
  list.Add(Ip(1, 1, 1, 1), 32);
  EXPECT_TRUE(list.Contains(Ip(1, 1, 1, 1)));
}

}  // namespace
}  // namespace Net_IpRangeList_test
