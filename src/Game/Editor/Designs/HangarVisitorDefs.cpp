/*
 * Reads the hangar visitors from an XML file into one set of tables shared by the whole process,
 * and answers lookups from them. Load empties the tables and passes the parsed document to
 * OnFileLoaded, which sorts the records by name into defaults, named visitors and the single
 * Friends record. The ready flag is stored with release after the tables are filled and read with
 * acquire, so a thread that sees it set also sees the records.
 */
#include "Game/Editor/Designs/HangarVisitorDefs.h"

#include <atomic>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"

namespace {

constexpr const char* kPath = "gamedata/hangar_visitors.xml";
// The position here is the index into a record's messageBanks, so reordering these names would
// move the messages to other events.
constexpr const char* kBankNames[HangarVisitorsDef::kBanks] = {"onGreet", "onBattle", "onPlayerKill", "onDeath",
                                                               "onHorn"};

struct Tables {
  Vector<HangarVisitorsDef> defaults;
  Vector<HangarVisitorsDef> named;
  HangarVisitorsDef friends;
  bool fileRead = false;  // a data set without the file has no visitors to check
  std::atomic<bool> ready{false};
};

// Allocated once and never deleted, so the design references in the tables are not released by
// static destruction at exit.
Tables& T() {
  static Tables* tables = new Tables();
  return *tables;
}

// A named colour (with an optional " a:" alpha), else three or four bytes, else white.
u32 BankColor(const char* text) {
  const StringView view(text ? text : "");
  NamedColor named;
  if (NamedColor::Parse(view, named)) return named.color;
  u32 out = 0xFFFFFFFFu;
  return ParseColorBytes(view, out) ? out : 0xFFFFFFFFu;
}

// A bank missing from the file keeps its default colour and no messages; CheckRecord reports it as
// empty.
void ReadBank(const XmlNode& bank, HangarVisitorMessageBank& out) {
  if (!bank) return;
  out.color = BankColor(bank.HasAttribute("color") ? bank.GetAttribute("color") : nullptr);
  const XmlNode strings = bank.Child("strings");
  for (XmlNode s = strings ? strings.Child("string") : XmlNode(); s; s = s.NextSibling("string"))
    out.messages.PushBack(StaticString256_t(s.GetAttribute("value")));
}

void ReadVisitor(const XmlNode& v, HangarVisitorsDef& d) {
  d.name = SharedString(v.GetAttribute("name"));
  const char* design = v.GetAttribute("design");
  d.designName = NameTable::Intern(StringView(design));
  // Synchronous: the ready flag means every design is in. On a worker the manager reads it here.
  if (*design) d.design = CarDesignAssetManager::Acquire(SharedString(design), false);
  d.uiIcon = StaticString256_t(v.GetAttribute("ui_icon"));
  d.uiName = StaticString256_t(v.GetAttribute("ui_name"));
  d.messageBanks.Clear();
  // All banks are made before any is read, so they can be indexed even when the visitor has no
  // "messages" node.
  for (u32 i = 0; i < HangarVisitorsDef::kBanks; ++i) d.messageBanks.PushBack(HangarVisitorMessageBank());
  const XmlNode messages = v.Child("messages");
  for (u32 i = 0; i < HangarVisitorsDef::kBanks && messages; ++i) ReadBank(messages.Child(kBankNames[i]), d.messageBanks[i]);
}

// A case-sensitive prefix test: "Default" and "Default12" match, while "default1" ends up among
// the named visitors.
bool IsDefaultName(const SharedString& name) {
  return name.Length() >= 7 && std::strncmp(name.c_str(), "Default", 7) == 0;
}

// The Friends record needs no interface texts, also when the file lacks it.
u32 CheckRecord(const HangarVisitorsDef& d, bool friends) {
  // Counts the faults logged for this record; two empty banks and one empty message give 3.
  u32 before = 0;
  const char* name = d.name.c_str();
  auto fault = [&](const char* format) {
    CORE_LOG(LOG_ERROR, format, name);
    ++before;
  };
  if (d.name.Length() == 0) fault("HangarVisitorsDef: DefName is empty '%s'");
  if (!d.design || !d.design->IsDone() || !d.design->Loaded()) fault("HangarVisitorsDef: Invalid car design '%s'");
  if (!friends && std::strcmp(name, "Friends") != 0) {
    if (d.uiIcon.Empty()) fault("HangarVisitorsDef: Ui icon is empty '%s'");
    if (d.uiName.Empty()) fault("HangarVisitorsDef: Ui name is empty '%s'");
  }
  if (d.messageBanks.Size() < HangarVisitorsDef::kBanks) {
    fault("HangarVisitorsDef: Invalid messageBanks size '%s'");
    return before;
  }
  for (const HangarVisitorMessageBank& bank : d.messageBanks) {
    if (bank.messages.Empty()) {
      fault("HangarVisitorsDef: Message bank is empty '%s'");
      continue;
    }
    for (const StaticString256_t& m : bank.messages)
      if (m.Empty()) fault("HangarVisitorsDef: Message is empty '%s'");
  }
  return before;
}

}  // namespace

void HangarVisitorsDef::Load() {
  Clear();
  XmlDocument document;
  const bool ok = document.LoadFile(StringView(kPath));
  if (!ok) CORE_LOG(LOG_WARNING, "HangarVisitorsDef: cannot read '%s'", kPath);
  // Called after a failed read too, so the ready flag then rises over empty tables: it tells that
  // loading has ended, and `fileRead` whether the file was there.
  OnFileLoaded(ok, document);
}

// Appends to the lists without clearing them, which is why Load calls Clear first. A second
// "Friends" record replaces the first, whereas repeated named records are all kept and Find
// returns the earliest.
void HangarVisitorsDef::OnFileLoaded(bool success, const XmlDocument& document) {
  Tables& t = T();
  t.ready.store(false, std::memory_order_release);
  t.fileRead = success;
  const XmlNode root = success ? document.Child("HangarVisitors") : XmlNode();
  for (XmlNode v = root ? root.Child("Visitor") : XmlNode(); v; v = v.NextSibling("Visitor")) {
    HangarVisitorsDef d;
    ReadVisitor(v, d);
    if (std::strcmp(d.name.c_str(), "Friends") == 0)
      t.friends = static_cast<HangarVisitorsDef&&>(d);
    else if (IsDefaultName(d.name))
      t.defaults.PushBack(static_cast<HangarVisitorsDef&&>(d));
    else
      t.named.PushBack(static_cast<HangarVisitorsDef&&>(d));
  }
  t.ready.store(true, std::memory_order_release);
}

bool HangarVisitorsDef::Ready() { return T().ready.load(std::memory_order_acquire); }

const HangarVisitorsDef* HangarVisitorsDef::Find(const SharedString& name) {
  if (!Ready()) return nullptr;
  for (const HangarVisitorsDef& d : T().named)
    if (d.name == name) return &d;
  return nullptr;
}

// Any number picks a default by wrapping round: with 4 defaults, 6 gives index 2. The test for an
// empty pool also keeps the modulo from dividing by zero.
const HangarVisitorsDef* HangarVisitorsDef::GetDefault(u32 n) {
  const Vector<HangarVisitorsDef>& pool = T().defaults;
  if (!Ready() || pool.Empty()) return nullptr;
  return &pool[n % pool.Size()];
}

const HangarVisitorsDef& HangarVisitorsDef::Friends() { return T().friends; }
u32 HangarVisitorsDef::DefaultCount() { return T().defaults.Size(); }
u32 HangarVisitorsDef::NamedCount() { return T().named.Size(); }

// Returns the number of faults, not of faulty records. Friends is checked even when the file has
// no such record, and its missing design is then reported.
u32 HangarVisitorsDef::CheckData() {
  if (!T().fileRead) return 0;
  u32 messages = 0;
  for (const HangarVisitorsDef& d : T().defaults) messages += CheckRecord(d, false);
  for (const HangarVisitorsDef& d : T().named) messages += CheckRecord(d, false);
  return messages + CheckRecord(T().friends, true);
}

// Unloading a table that is not ready (a load still running) is ignored.
void HangarVisitorsDef::Unload() {
  if (!Ready()) {
    CORE_LOG(LOG_WARNING, "HangarVisitorsDef::Unload: the visitors are not loaded");
    return;
  }
  Clear();
}

void HangarVisitorsDef::Clear() {
  Tables& t = T();
  // Lowered before the lists are emptied, so that lookups starting afterwards return null. Record
  // pointers handed out earlier by Find or GetDefault must not be used past this call.
  t.ready.store(false, std::memory_order_release);
  t.defaults.Clear();
  t.named.Clear();
  t.friends = HangarVisitorsDef();
  t.fileRead = false;
}
