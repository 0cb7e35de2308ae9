/*
 * Reads, checks and writes a table of versions indexed by resource kind, where 0 stands for no
 * version. Reading keeps unknown names aside so that Validate, run afterwards, can report them;
 * writing leaves them out.
 */
#include "GameShared/ResourceVersionStorage.h"

#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/SettingsFields.h"

bool ResourceVersionStorage::Validate(String& errors) const {
  bool ok = true;
  for (u32 kind = 0; kind < kKinds; ++kind) {
    // The mask decides: kind 6 has its bit set in 0x790F40 and may carry a version, kind 7 has not
    // and must stay 0.
    if (IsTemporaryEventResource(kind) || m_versions[kind] == 0) continue;
    errors.AppendFormat(
        "ResourceVersion: cannot change version for the resource '%s' since it's not a temporary event "
        "resource.\n",
        ResourceTypeName(kind));
    ok = false;
  }
  // A misspelt kind would otherwise leave the balance it meant to reset in place without a word.
  for (const String& name : m_unknownNames) {
    errors.AppendFormat("ResourceVersion: unknown resource '%.128s'.\n", name.c_str());
    ok = false;
  }
  return ok;
}

void ResourceVersionStorage::ReadFromDict(const Dict& in) {
  // A second read starts from zero, so kinds absent from the new content don't keep old versions.
  for (i64& v : m_versions) v = 0;
  m_unknownNames.Clear();
  const Dict& versions = Settings::Nested(in, "versions");
  for (u32 i = 0; i < versions.Count(); ++i) {
    const SharedString& name = versions.KeyAt(i);
    const u8 kind = ResourceTypeByName(StringView(name.c_str(), name.Length()));
    if (kind >= kKinds) {
      // At most eight unknown names are kept, which bounds the error text; one is enough to fail
      // Validate.
      if (m_unknownNames.Size() < 8) m_unknownNames.PushBack(String(name.c_str()));
      continue;
    }
    m_versions[kind] = versions.ValueAt(i).ToInt64();
  }
}

void ResourceVersionStorage::WriteToDict(Dict& out) const {
  Dict& versions = Settings::WriteNested(out, "versions");
  for (u32 kind = 0; kind < kKinds; ++kind)
    if (m_versions[kind] != 0) Settings::WriteInt(versions, ResourceTypeName(kind), m_versions[kind]);
}
