/*
 * Binds the dedicated server bodies to their Dict keys, builds the three message sets and picks
 * one address out of a client connection address set. The picking runs in two layers of the same
 * tokenizer: SelectAddressFromSet splits the set into entries, then HasAttribute splits the text
 * between an entry's braces into name=value pairs. The tokens are views into the caller's text and
 * nothing is copied, so that text has to outlive the result.
 */
#include "GameShared/ServerObject/SODedicatedServerMessages.h"

#include "GameShared/ServerObject/SOServiceBodies.h"

SO_FIELDS(DSShutdownBody, SOField<&DSShutdownBody::timeMs>("timeMs"))
SO_FIELDS(DSConfigBody, SOField<&DSConfigBody::config>("config"), SOField<&DSConfigBody::authRegion>("authRegion"),
          SOField<&DSConfigBody::script>("script"), SOField<&DSConfigBody::dataStorages>("dataStorages"))
SO_FIELDS(DSGameConfigResponseBody, SOField<&DSGameConfigResponseBody::config>("config"),
          SOField<&DSGameConfigResponseBody::error>("error"))
SO_FIELDS(DSSpawnServerBody, SOField<&DSSpawnServerBody::gsid>("gsid"), SOField<&DSSpawnServerBody::config>("config"))
SO_FIELDS(DSSpawnResultBody, SOField<&DSSpawnResultBody::err>("err"), SOField<&DSSpawnResultBody::gsid>("gsid"),
          SOField<&DSSpawnResultBody::clientConnectionAddrSet>("clientConnectionAddrSet"))

namespace {

constexpr auto kDSProtoRows = SOSparseRows<1>({SOMsg<DSProto::InitiateGracefullShutdownRequest>()});
constexpr auto kDSRPCPRows =
    SOSparseRows<3>({SOMsg<DSRPCP::Call>(), SOMsg<DSRPCP::CallIgnoreRes>(), SOMsg<DSRPCP::Result>()});
// The 7 is the highest id the set counts, not the number of rows: five messages are described, and
// ids 4 and 7 stay gaps. A row added for one of them needs no larger size.
constexpr auto kDSFarmPRows =
    SOSparseRows<7>({SOMsg<DSFarmP::Ready>(), SOMsg<DSFarmP::DSConfig>(), SOMsg<DSFarmP::GameConfigResponse>(),
                     SOMsg<DSFarmP::SpawnServer>(), SOMsg<DSFarmP::DSSpawnResult>()});

SO_MESSAGE_SET(g_dsProto, "DSProto", DSProto, kDSProtoRows);
SO_MESSAGE_SET(g_dsRpcp, "DSRPCP", DSRPCP, kDSRPCPRows);
SO_MESSAGE_SET(g_dsFarmP, "DSFarmP", DSFarmP, kDSFarmPRows);

constexpr u32 kMaxSetLength = 4096;
constexpr u32 kMaxEntries = 32;

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Splits `text` into tokens at the separators. A token that starts with a quote runs to the matching
// quote, which are dropped; a quote inside a token opens a span that separators do not split, and is
// kept (an attribute value such as region="eu;west" stays whole). Empty tokens are skipped.
class Tokens {
 public:
  Tokens(StringView text, StringView separators) : m_text(text), m_separators(separators) {}

  // Returns false once only separators are left. A token that opens with a quote ends at the
  // matching quote even if no separator follows, so the next call starts right behind it.
  bool Next(StringView& token) {
    while (m_pos < m_text.len && IsSeparator(m_text[m_pos])) ++m_pos;
    if (m_pos >= m_text.len) return false;
    const char first = m_text[m_pos];
    if (IsQuote(first)) {
      const u32 begin = ++m_pos;
      while (m_pos < m_text.len && m_text[m_pos] != first) ++m_pos;
      token = m_text.Sub(begin, m_pos - begin);
      // Steps over the closing quote. When the text ended before one was found, the token is the
      // rest and the position must stay at the end.
      if (m_pos < m_text.len) ++m_pos;
      return true;
    }
    const u32 begin = m_pos;
    char open = 0;
    for (; m_pos < m_text.len; ++m_pos) {
      const char c = m_text[m_pos];
      // Only the kind of quote that opened the span closes it, so an apostrophe inside double
      // quotes is plain text. A span left open takes the rest of the text.
      if (open) {
        if (c == open) open = 0;
      } else if (IsQuote(c)) {
        open = c;
      } else if (IsSeparator(c)) {
        break;
      }
    }
    token = m_text.Sub(begin, m_pos - begin);
    return true;
  }

 private:
  bool IsSeparator(char c) const {
    for (char s : m_separators)
      if (c == s) return true;
    return false;
  }

  StringView m_text;
  StringView m_separators;
  u32 m_pos = 0;
};

i32 Find(StringView text, char c) {
  for (u32 i = 0; i < text.len; ++i)
    if (text[i] == c) return i32(i);
  return -1;
}

bool HasAttribute(StringView attributes, StringView name, StringView value) {
  Tokens pairs(attributes, ",");
  StringView pair;
  while (pairs.Next(pair)) {
    const i32 eq = Find(pair, '=');
    if (eq < 0) continue;
    StringView v = pair.Sub(u32(eq) + 1);
    // The tokenizer keeps quotes found inside a token, so region="eu;west" arrives with them; they
    // come off here to compare with the bare value eu;west.
    if (v.len >= 2 && v[0] == '"' && v[v.len - 1] == '"') v = v.Sub(1, v.len - 2);
    if (pair.Sub(0, u32(eq)) == name && v == value) return true;
  }
  return false;
}

}  // namespace

SOMessageSet& DSProto::Set() { return g_dsProto; }
SOMessageSet& DSRPCP::Set() { return g_dsRpcp; }
SOMessageSet& DSFarmP::Set() { return g_dsFarmP; }

StringView SelectAddressFromSet(StringView set, StringView attrName, StringView attrValue) {
  Tokens entries(set.Sub(0, kMaxSetLength), ";\t\n\r");
  StringView entry;
  StringView fallback;
  bool haveFallback = false;
  // The count is tested before Next, so a 33rd entry is not even read. Runs of separators yield no
  // entry and use up none of the 32.
  for (u32 n = 0; n < kMaxEntries && entries.Next(entry); ++n) {
    const i32 open = Find(entry, '{');
    const i32 close = Find(entry, '}');
    StringView address = entry;
    StringView attributes;
    // For a:1{region=eu} the braces are at 3 and 13: the address is the first 3 characters and the
    // attributes the 9 from position 4. Without a closing brace behind the opening one, the whole
    // entry counts as the address.
    const bool hasAttributes = open >= 0 && close > open;
    if (hasAttributes) {
      address = entry.Sub(0, u32(open));
      attributes = entry.Sub(u32(open) + 1, u32(close - open - 1));
    }
    // Only the first non-empty address is kept, since an entry may be nothing but attributes.
    if (!haveFallback && !address.empty()) {
      fallback = address;
      haveFallback = true;
    }
    // From a:1{region=eu};b:2{region=us}, region us gives b:2, while region asia matches nothing
    // and falls back to a:1.
    if (!attrName.empty() && hasAttributes && HasAttribute(attributes, attrName, attrValue)) return address;
  }
  return haveFallback ? fallback : StringView("", 0);
}
