// The item subtypes of the game data ("gamedata/item_subtypes.xml"): an ordered list of names whose
// position is the subtype's index. Entry 0 is always "NONE"; item definitions, hero restrictions, mode
// modifiers and the other subtype readers test items by these indices. Names are kept cut to 64
// characters while the lookup hashes the whole text, so a name longer than that is never found by it.
// Filled from scratch by each load; read without locks once the load has finished.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class XmlDocument;

class ItemSubtype {
 public:
  static constexpr u32 kMaxNameLength = 64;
  static constexpr const char* kPath = "gamedata/item_subtypes.xml";

  // Reads the file and parses it; a missing or broken file leaves "NONE" alone.
  void Load();
  // Fills the table from a read document (`loaded` false: the read failed) and marks it loaded.
  void ParseDocument(bool loaded, const XmlDocument& document);
  // The index of the entry with exactly that text (the one added last when several share it); -1 for
  // an empty text or a name no entry has.
  i32 FindByName(StringView name) const;
  // The name at the index; "NONE" (entry 0) for a negative index or one past the end, and before a load.
  const char* GetByIndex(i32 index) const;
  u32 Count() const { return m_names.Size(); }
  bool IsLoaded() const { return m_loaded; }
  // Whether the last parse found the file's table (an empty one too); false when only "NONE" stands.
  bool FromFile() const { return m_fromFile; }
  // Logs each entry that its own name does not find (every repeat of a name but the last); the number
  // of such entries.
  u32 CheckData() const;
  void Clear();

 private:
  struct Name {
    char text[kMaxNameLength + 1] = {};
    u32 length = 0;
  };
  void Add(StringView name);
  void Rebuild(u32 buckets);

  Vector<Name> m_names;
  Vector<u32> m_hashes;   // of each entry's whole text
  Vector<i32> m_buckets;  // newest entry of each bucket, -1 none
  Vector<i32> m_next;     // the older entry of the same bucket
  bool m_loaded = false;
  bool m_fromFile = false;
};
