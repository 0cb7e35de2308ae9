// Texts that reach the network code from settings, the console and peers: the token splitter of
// endpoint lists and the "host[:port]" requests of the resolver.
//
// Invariants: at most 32 tokens; each token is a copy of the text at its offset, inside the looked-at
// prefix, with no separator in it unless it was quoted; a request that parses has a host of 1..256
// characters that is the text before the first colon, and a port that reads back as the text after it.
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Base/Assert.h"
#include "Net/AsyncService.h"
#include "Net/NetStartup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: the limit; second: one separator character; the rest is the text.
  const u32 limit = 1 + u32(data[0]) * 8;
  const char separator[2] = {char(data[1] ? data[1] : ';'), 0};
  const char* text = reinterpret_cast<const char*>(data + 2);
  const u32 length = u32(size - 2);

  Net::TokenList list;
  Net::SplitTokens(StringView(text, length), CharSet(separator), limit, list);
  CORE_CHECK(list.count <= Net::TokenList::kMaxTokens);
  for (u32 i = 0; i < list.count; ++i) {
    const size_t n = std::strlen(list.tokens[i]);
    CORE_CHECK(list.offsets[i] + n <= (length < limit ? length : limit));
    CORE_CHECK(std::memcmp(list.tokens[i], text + list.offsets[i], n) == 0);
    const bool quoted = list.offsets[i] > 0 && (text[list.offsets[i] - 1] == '"' || text[list.offsets[i] - 1] == '\'');
    if (!quoted) CORE_CHECK(std::memchr(list.tokens[i], separator[0], n) == nullptr);
  }

  char host[Vesnor::async::AsyncService::kMaxResolveHost + 1];
  u16 port = 0xFFFF;
  if (Vesnor::async::AsyncService::ParseResolveRequest(StringView(text, length), host, port)) {
    const size_t hostLength = std::strlen(host);
    CORE_CHECK(hostLength >= 1 && hostLength <= 256);
    CORE_CHECK(std::memcmp(host, text, hostLength) == 0);
    CORE_CHECK(std::memchr(host, ':', hostLength) == nullptr);
    if (hostLength == length) {
      CORE_CHECK(port == 0);
    } else {
      CORE_CHECK(text[hostLength] == ':');
      CORE_CHECK(std::stoul(std::string(text + hostLength + 1, length - hostLength - 1)) == port);
    }
  }
  return 0;
}
