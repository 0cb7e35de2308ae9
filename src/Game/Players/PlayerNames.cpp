// Player names: bot names from the built-in tables and names made unique among the player slots.
#include <cstring>

#include "Core/Math/SharedRandom.h"
#include "Game/Players/PlayerTable.h"

namespace player_names {
// The default table: given names, one of them twice.
constexpr const char* kDefaultNames[] = {
    "Alan",    "Albert",  "Alex",    "Alfred",  "Andrew", "Anthony", "Arthur",  "Barry",   "Bernard", "Bob",
    "Brian",   "Bruce",   "Carl",    "Charles", "Chris",  "Colin",   "Daniel",  "David",   "Dennis",  "Derek",
    "Donald",  "Douglas", "Edward",  "Eric",    "Frank",  "Fred",    "George",  "Gordon",  "Graham",  "Harold",
    "Harry",   "Henry",   "Howard",  "Ian",     "Jack",   "James",   "Jeffrey", "John",    "Keith",   "Kenneth",
    "Kevin",   "Larry",   "Leonard", "Louis",   "Martin", "Michael", "Neil",    "Norman",  "Oliver",  "Patrick",
    "Paul",    "Peter",   "Philip",  "Ralph",   "Ray",    "Richard", "Robert",  "Roger",   "Ronald",  "Samuel",
    "Simon",   "Stanley", "Thomas",  "Walter",  "Peter"};
static_assert(sizeof(kDefaultNames) / sizeof(kDefaultNames[0]) == 65);

// The partner table: nicknames made of a first and a second part, in that order of use.
constexpr const char* kFirstParts[] = {"疾风", "烈焰", "钢铁", "暗影", "雷霆", "孤狼", "铁血", "无双", "狂野", "飞鹰",
                                       "冷锋", "赤焰", "苍龙", "猛虎", "黑鹰", "破晓", "流星", "寒冰", "天狼", "战神"};
constexpr const char* kSecondParts[] = {"车手", "战士", "骑士", "猎人", "老大", "少侠", "传说", "霸主", "游侠", "之王",
                                        "先锋", "杀手", "浪子", "狂人", "铁拳", "高手", "大师", "掠夺者", "追风", "行者"};
constexpr u32 kPartnerCount = 400;
static_assert(sizeof(kFirstParts) / sizeof(kFirstParts[0]) * sizeof(kSecondParts) / sizeof(kSecondParts[0]) ==
              kPartnerCount);

// Built once from the parts; stays for the life of the process.
const char* const* PartnerNames() {
  static char s_text[kPartnerCount][32];
  static const char* s_names[kPartnerCount];
  static bool s_built = false;
  if (!s_built) {
    constexpr u32 kSeconds = sizeof(kSecondParts) / sizeof(kSecondParts[0]);
    for (u32 i = 0; i < kPartnerCount; ++i) {
      const char* a = kFirstParts[i / kSeconds];
      const char* b = kSecondParts[i % kSeconds];
      const size_t la = std::strlen(a), lb = std::strlen(b);
      std::memcpy(s_text[i], a, la);
      std::memcpy(s_text[i] + la, b, lb);
      s_text[i][la + lb] = '\0';
      s_names[i] = s_text[i];
    }
    s_built = true;
  }
  return s_names;
}

bool NameTaken(StringView name, i32 except) {
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot)
    if (i32(slot) != except && PlayerTable::At(slot).name.View() == name) return true;
  return false;
}

u32 LeadLength(u8 lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}
}  // namespace player_names

using namespace player_names;

const char* PlayerManager::PickBotName() {
  static i32 s_partner = -1;  // the publisher is resolved once
  if (s_partner < 0) s_partner = Hooks().partnerPublisher && Hooks().partnerPublisher() ? 1 : 0;
  const char* const* table = s_partner ? PartnerNames() : kDefaultNames;
  const u32 n = s_partner ? kPartnerCount : u32(sizeof(kDefaultNames) / sizeof(kDefaultNames[0]));
  u32 i = SharedRandom::NextRaw() % n;
  const u32 end = (i + n - 1) % n;
  for (; i != end; i = (i + 1) % n)
    if (!NameTaken(StringView(table[i]), -1)) return table[i];
  return table[end];
}

StringView PlayerManager::CutToCharacters(StringView text, u32 maxChars) {
  u32 at = 0, chars = 0;
  while (at < text.len && chars < maxChars) {
    const u32 step = LeadLength(u8(text.ptr[at]));
    if (at + step > text.len) break;
    at += step;
    ++chars;
  }
  return StringView(text.ptr, at);
}

void PlayerManager::MakeUniquePlayerName(String& out, u32 slot, const char* wanted) {
  if (!wanted || !*wanted) {
    out = PickBotName();
    return;
  }
  const StringView name(wanted);
  if (!NameTaken(name, i32(slot))) {
    out = name;
    return;
  }
  String candidate;
  if (name.len >= 64) {
    // The last character makes room for the digit; it goes whole, so the name stays whole UTF-8.
    u32 at = 0, last = 0;
    while (at < name.len) {
      last = at;
      at += LeadLength(u8(name.ptr[at]));
    }
    candidate.AssignN(name.ptr, last);
  } else {
    candidate = name;
  }
  const u32 stem = candidate.Length();
  char digit = '1';
  candidate.PushBack(digit);
  // From "9" the candidate is taken without a further look.
  while (digit != '9' && NameTaken(StringView(candidate.c_str(), candidate.Length()), i32(slot))) {
    candidate.SetLength(stem);
    candidate.PushBack(++digit);
  }
  out = candidate;
}
