// Our messages against a reader and writer written separately in Python (py/so_crosscheck.py, stdlib
// only): we dump seeded messages as bits and JSON, it reads the bits with its own tables and compares
// them with the JSON, and writes vectors of its own that we read back in both forms.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "GameShared/ServerObject/SOMessageSets.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOPythonCrossCheck_test {
using namespace so_test_kit;

namespace {

// Writes two lower-case digits for each byte, high half first, so 0x5A becomes "5a".
std::string Hex(const std::vector<u8>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (u8 b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Takes the digits in pairs and stops when fewer than two are left, so a single digit at the end
// is ignored.
std::vector<u8> Unhex(const char* text) {
  std::vector<u8> out;
  for (const char* p = text; p[0] && p[1]; p += 2) out.push_back(u8(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// Lets the JSON writer do the escaping, then cuts the string out of its object. The five
// characters before the value and the closing brace are dropped: {"s":"ab"} has 10 characters, and
// 4 from position 5 give "ab" with its quotes.
std::string Quoted(const std::string& text) {
  Dict d;
  d.SetString("s", StringView(text.c_str(), u32(text.size())));
  String json;
  d.WriteJson(json);
  const std::string all(json.c_str(), json.Length());  // {"s":"..."}
  return all.substr(5, all.size() - 6);
}

// The sets the Python tables (py/so_tables.py) describe; a set added there is added here.
std::map<std::string, const SOMessageSet*> CheckedSets() {
  static const char* const kTabled[] = {
      "SOContainerP", "RPCP",         "DSProto",   "DSRPCP",  "DSFarmP",   "AH",  "BEProto",   "BlueprintJamProto",
      "BrawlProto",   "ContestProto", "Leviathan", "LBoards", "ChatProto", "MMP", "GameDataP", "SORegistryP"};
  std::map<std::string, const SOMessageSet*> sets;
  u32 n = 0;
  const SOMessageSet* const* all = SOAllMessageSets(n);
  for (const char* name : kTabled)
    for (u32 i = 0; i < n; ++i)
      if (std::string(all[i]->GetName()) == name) sets[name] = all[i];
  // A listed name with no matching set leaves the map short, so a renamed or unlinked set fails
  // here instead of going unchecked.
  EXPECT_EQ(sets.size(), sizeof kTabled / sizeof kTabled[0]);
  return sets;
}

struct TempDir {
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array. On
    // failure the path stays empty, which the test asserts against and the destructor skips.
    char templ[] = "/tmp/so_crosscheck_XXXXXX";
    path = ::mkdtemp(templ) ? templ : "";
  }
  ~TempDir() {
    if (path.empty()) return;
    // rmdir removes only an empty directory, so the two files go first; a file that was never
    // written just makes its remove fail.
    std::remove((path + "/dump.jsonl").c_str());
    std::remove((path + "/vectors.jsonl").c_str());
    ::rmdir(path.c_str());
  }
  std::string path;
};

int RunPython(const std::string& dump, const std::string& vectors) {
  const std::string script = std::string(DURN_SO_PY_DIR) + "/so_crosscheck.py";
  const pid_t child = ::fork();
  // The child becomes Python. If that fails it leaves through _exit with 127, so it neither runs
  // on into the remaining tests nor runs the parent's exit handlers.
  if (child == 0) {
    ::execlp("python3", "python3", script.c_str(), dump.c_str(), vectors.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was ended by a signal has no exit code and gives -1, which the caller's
  // comparison with 0 also treats as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SOPythonCrossCheck, DumpsAgreeAndVectorsReadBack) {
  HooksScope hooks;
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string dumpPath = dir.path + "/dump.jsonl", vectorPath = dir.path + "/vectors.jsonl";
  const auto sets = CheckedSets();
  {
    // The stream lives in its own block so that it is closed, and its last lines are on disk,
    // before Python opens the file.
    std::ofstream dump(dumpPath);
    for (const auto& [name, set] : sets) {
      for (u32 id = 1; id <= set->GetMessageCount(); ++id) {
        const SOMsgRow* row = set->Row(id);
        // A row without a create function has no message to build; the reading side asserts that
        // no vector names such a row.
        if (!row->create) continue;
        for (u32 seed = 1; seed <= 6; ++seed) {
          // The seed depends on both the round and the message id, so a failing message can be
          // made again from its numbers.
          ProtoMsgPtr m = RandomMessage(*set, *row, seed * 104729 + id);
          // Seeds 3 and 6 turn a message into an answer, but only when it has a request id, as 0
          // is left alone.
          if (seed % 3 == 0 && m->rid) m->rid |= ProtoMessage::kResponseBit;  // answers as well as requests
          // The bit count is dumped beside the bytes because a message may end inside a byte, and
          // the hex alone does not tell where.
          u32 bits = 0;
          const std::vector<u8> wire = WireOf(*m, &bits);
          dump << "{\"set\":\"" << name << "\",\"id\":" << id << ",\"bits\":" << bits << ",\"hex\":\"" << Hex(wire)
               << "\",\"json\":" << Quoted(JsonOf(*m)) << "}\n";
        }
      }
    }
  }
  ASSERT_EQ(RunPython(dumpPath, vectorPath), 0) << "the Python reader disagreed; its output above";

  std::ifstream in(vectorPath);
  std::string line;
  std::map<std::string, u32> perSet;
  while (std::getline(in, line)) {
    Dict entry;
    ASSERT_TRUE(ParseJSONToDict(StringView(line.c_str(), u32(line.size())), entry)) << line;
    const std::string setName = entry.GetString("set", "");
    const u16 id = u16(entry.GetInt("id", 0));
    ASSERT_TRUE(sets.count(setName)) << setName;
    const SOMessageSet& set = *sets.at(setName);
    ASSERT_NE(set.Row(id), nullptr) << setName << " " << id;
    ASSERT_TRUE(set.Row(id)->create) << setName << " " << id << " is in the Python tables only";
    const std::vector<u8> wire = Unhex(entry.GetString("hex", ""));
    const u32 bits = u32(entry.GetInt("bits", 0));

    BitStream stream(wire.data(), u32(wire.size()));
    // The stream was built from whole bytes; narrowing it to the exact bit count keeps padding in
    // the last byte from passing as data.
    stream.bitsUsed = bits;
    ProtoMsgPtr fromBits(set.CreateMessage(id));
    fromBits->Read(stream);
    ASSERT_TRUE(stream.m_allReadOk) << line;
    // A reader that skipped a trailing field would still report success, so the read must also end
    // exactly at the last bit.
    EXPECT_EQ(stream.readOffset, bits) << line;
    EXPECT_EQ(WireOf(*fromBits), wire) << line;

    Dict form;
    const char* json = entry.GetString("json", "");
    ASSERT_TRUE(ParseJSONToDict(StringView(json), form)) << json;
    ProtoMsgPtr fromJson(set.CreateMessage(id));
    fromJson->ReadFromDict(form);
    // Both forms of a vector must give the same bytes, which ties the JSON reader to the bit
    // layout without comparing fields one by one.
    EXPECT_EQ(WireOf(*fromJson), wire) << line;
    EXPECT_EQ(JsonOf(*fromJson), JsonOf(*fromBits)) << line;
    ++perSet[setName];
  }
  // A set that Python wrote nothing for would pass the loop above unnoticed. Indexing the map
  // gives 0 for it, and the check fails with its name.
  for (const auto& [name, set] : sets) EXPECT_GT(perSet[name], 0u) << name << ": no vectors from the Python side";
}
}  // namespace GameShared_ServerObject_SOPythonCrossCheck_test
