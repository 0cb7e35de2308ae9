// The seed corpus of the message fuzz target (fuzz/so_message_read.cpp): for every class of every set
// one seeded message in the bit-stream form and one in the JSON form, behind the target's prefix (form
// byte, set id, message id). The test fails when a committed seed differs from what the messages make
// now; DURN_WRITE_FUZZ_SEEDS=1 writes them into fuzz/corpus/ instead. Other files there are left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GameShared/ServerObject/SOMessageSets.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOFuzzSeeds_test {
using namespace so_test_kit;

namespace {

std::vector<u8> Prefix(bool json, u32 setId, u16 msgId) {
  return {u8(json ? 0x80 : 0), u8(setId), u8(setId >> 8), u8(setId >> 16), u8(setId >> 24), u8(msgId), u8(msgId >> 8)};
}

}  // namespace

TEST(SOFuzzSeeds, CorpusMatchesTheMessages) {
  HooksScope hooks;
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(DURN_SO_CORPUS_DIR);
  const bool write = std::getenv("DURN_WRITE_FUZZ_SEEDS") != nullptr;
  if (write) fs::create_directories(dir);
  u32 n = 0;
  const SOMessageSet* const* sets = SOAllMessageSets(n);
  ForEachMessageClassOf(sets, n, [&](const SOMessageSet& set, const SOMsgRow& row) {
    ProtoMsgPtr m = RandomMessage(set, row, 31 + row.id);
    std::string name = row.name;
    name.replace(name.find("::"), 2, "_");
    const std::vector<u8> wire = WireOf(*m);
    const std::string json = JsonOf(*m);
    struct Form {
      const char* suffix;
      std::vector<u8> bytes;
    } forms[] = {{"_bits", Prefix(false, set.GetSetId(), row.id)}, {"_json", Prefix(true, set.GetSetId(), row.id)}};
    forms[0].bytes.insert(forms[0].bytes.end(), wire.begin(), wire.end());
    forms[1].bytes.insert(forms[1].bytes.end(), json.begin(), json.end());
    for (const Form& f : forms) {
      const fs::path file = dir / (name + f.suffix);
      if (write) {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        continue;
      }
      std::ifstream in(file, std::ios::binary);
      ASSERT_TRUE(in) << file << " is missing; DURN_WRITE_FUZZ_SEEDS=1 writes it";
      const std::vector<u8> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(committed, f.bytes) << file << " differs from the message; DURN_WRITE_FUZZ_SEEDS=1 rewrites it";
    }
  });
}
}  // namespace GameShared_ServerObject_SOFuzzSeeds_test
