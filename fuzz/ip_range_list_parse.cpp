// IPv4 list entries of any text: each line is one entry. Whatever parses is then a member, the list
// written to a Dict and read back holds the same members, and nothing reads past the text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Net/IpRangeList.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 65536) return 0;
  const char* text = reinterpret_cast<const char*>(input);
  IpRangeList list;
  list.Clear();
  std::vector<u32> members;
  Dict d;
  DictArray& entries = d.GetOrAddArray(SharedStringKey("entries"));
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != '\n') continue;
    const u32 len = u32(i - start);
    u32 address, prefix;
    if (IpRangeList::ParseEntry(text + start, len, address, prefix)) {
      Require(prefix <= 32);
      list.Add(address, prefix);
      Require(list.Contains(address));
      members.push_back(address);
      members.push_back(prefix == 0 ? ~address : address | (prefix == 32 ? 0 : 0xFFFFFFFFu >> prefix));
    }
    entries.Append().SetString(StringView(text + start, len));
    start = i + 1;
  }
  IpRangeList read;
  read.ReadFromDict(d);
  Dict written;
  read.WriteToDict(written);
  IpRangeList again;
  again.ReadFromDict(written);
  for (u32 a : members) {
    Require(read.Contains(a));
    Require(again.Contains(a) == read.Contains(a));
  }
  for (u32 probe = 0x9E3779B9u, i = 0; i < 64; ++i, probe = probe * 2654435761u + 1)
    Require(again.Contains(probe) == read.Contains(probe) && read.Contains(probe) == list.Contains(probe));
  return 0;
}
