/*
 * Fills an adventure offer from a script table and carries it between processes through a delta
 * stream. SetAdventureData finds or adds the component, has Read rewrite it and asks for a sync if
 * the entity is networked. WriteNetState puts the fields on the wire and ReadNetState must take
 * them off in the same order. Script and wire texts pass through the same cut to the field
 * capacity. The reward table travels only through the process-wide codec pair, and the countdown
 * is moved from server time to the local game clock.
 */
#include "Game/Entity/AdventureComponent.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Utf8.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"

u32 AdventureComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AdventureComponent::s_kind = AdventureComponentType::Describe("AdventureComponent");

namespace {
constexpr u32 kWireText = 256;  // a delta-coded text carries at most 255 bytes

// The view still points into the caller's text and has no terminator at the cut, so it must be
// copied by length while that text lives.
StringView Cut(StringView text) {
  return StringView(text.ptr, Utf8Truncate(text, AdventureComponent::kTextCapacity, 0xFFFFFFFFu).bytes);
}

void ReadText(const ScriptTable& t, const char* key, AdventureComponent::Text& out) {
  const char* text = nullptr;
  if (t.GetString(key, text) && text) {
    out.Assign(Cut(StringView(text)));
  } else {
    // The component may be one already in use, so a missing key must wipe the earlier text.
    out.Clear();
  }
}

SharedString ReadName(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  if (!t.GetString(key, text) || !text) return SharedString();
  return SharedString::FromText(Cut(StringView(text)));
}

void WriteText(BitStreamDelta& s, StringView text) { s.WriteCString(text.ptr ? text.ptr : "", text.len); }

// A text of the stream cut to the field's capacity on a character.
bool ReadWireText(BitStreamDelta& s, AdventureComponent::Text& out) {
  // The wire may carry more than the 64 the field keeps, so the whole text is read first and cut
  // afterwards.
  char buffer[kWireText];
  if (!s.ReadCString(buffer, sizeof(buffer))) return false;
  out.Assign(Cut(StringView(buffer)));
  return true;
}
bool ReadWireName(BitStreamDelta& s, SharedString& out) {
  char buffer[kWireText];
  if (!s.ReadCString(buffer, sizeof(buffer))) return false;
  out = SharedString::FromText(Cut(StringView(buffer)));
  return true;
}
}  // namespace

AdventureKind ParseAdventureKind(StringView text) {
  static constexpr const char* kNames[] = {"story", "side_story", "hard", "patrol", "public"};
  // The names stand in enum order shifted by one: "hard" at index 2 gives 3, AdventureKind::hard.
  for (u32 i = 0; i < 5; ++i)
    if (text == StringView(kNames[i])) return static_cast<AdventureKind>(i + 1);
  return AdventureKind::none;
}

AdventureRewardCodec& AdventureRewardCodecs() {
  static AdventureRewardCodec codec;
  return codec;
}

void AdventureComponent::Read(const ScriptTable& t) {
  const char* type = "story";
  t.GetString("type", type);
  kind = static_cast<i32>(ParseAdventureKind(StringView(type ? type : "")));
  id = -1;
  t.GetInt("id", id);
  def = ReadName(t, "def");
  ReadText(t, "story_title", storyTitle);
  ReadText(t, "quest_title", questTitle);
  ReadText(t, "quest_short_title", questShortTitle);
  ReadText(t, "desc", desc);
  ReadText(t, "short_desc", shortDesc);
  avatar = ReadName(t, "avatar");
  storyIco = ReadName(t, "story_ico");
  ReadText(t, "text_param_1", textParam1);
  ReadText(t, "text_param_2", textParam2);
  requireLevel = 0;
  requireUniversalRating = 0;
  ScriptTable require;
  if (t.GetTable("require", require)) {
    require.GetInt("level", requireLevel);
    require.GetInt("universal_rating", requireUniversalRating);
  }
  rewardExp = 0;
  reward.Clear();
  ScriptTable rewardTable;
  if (t.GetTable("reward", rewardTable)) {
    rewardTable.GetInt("exp", rewardExp);
    // Experience is sent as unsigned: -1 would go out as 4294967295 and be read back as
    // 2147483647.
    if (rewardExp < 0) rewardExp = 0;
    if (!rewardTable.ToDict(reward))
      CORE_LOG(LOG_ERROR, "AdventureComponent: the reward table has entries that cannot be read; kept what could");
  }
  useEnabled = true;
  t.GetBool("use_enabled", useEnabled);
  f32 timer = 0.0f;
  t.GetFloat("timer", timer);
  // The script gives a duration, the field holds an end: 30 seconds at game time 100 gives 130.
  timerEnd = g_FrameTimer.gameTime + static_cast<f64>(timer);
  showWindow = true;
  t.GetBool("show_window", showWindow);
}

void AdventureComponent::WriteNetState(BitStreamDelta& s) const {
  s.WriteU8(static_cast<u8>(kind));
  s.WriteUInt32(static_cast<u32>(id));
  WriteText(s, StringView(def.c_str(), def.Length()));
  for (const Text* text : {&storyTitle, &questTitle, &questShortTitle, &desc, &shortDesc})
    WriteText(s, StringView(text->c_str(), text->Length()));
  WriteText(s, StringView(storyIco.c_str(), storyIco.Length()));
  WriteText(s, StringView(avatar.c_str(), avatar.Length()));
  WriteText(s, StringView(textParam1.c_str(), textParam1.Length()));
  WriteText(s, StringView(textParam2.c_str(), textParam2.Length()));
  s.WriteU8(static_cast<u8>(requireLevel));
  s.WriteUInt32(static_cast<u32>(requireUniversalRating));
  s.WriteBool(useEnabled);
  s.WriteBool(showWindow);
  s.WriteFloat(static_cast<f32>(timerEnd));
  s.WriteUInt32(static_cast<u32>(rewardExp));
  // The reader makes the same two-pointer test, so both peers must have the codec installed or
  // both lack it; otherwise they disagree on where the component's data ends.
  if (const AdventureRewardCodec& codec = AdventureRewardCodecs(); codec.write && codec.read) codec.write(reward, s);
}

bool AdventureComponent::ReadNetState(BitStreamDelta& s, f64 serverTime) {
  // Decoding goes into a separate component, so every early return leaves this one as it was.
  AdventureComponent in;
  in.kind = s.ReadU8();
  in.id = static_cast<i32>(s.ReadUInt32());
  bool ok = ReadWireName(s, in.def);
  for (Text* text : {&in.storyTitle, &in.questTitle, &in.questShortTitle, &in.desc, &in.shortDesc})
    ok = ok && ReadWireText(s, *text);
  ok = ok && ReadWireName(s, in.storyIco) && ReadWireName(s, in.avatar) && ReadWireText(s, in.textParam1) &&
       ReadWireText(s, in.textParam2);
  if (!ok) return false;
  in.requireLevel = s.ReadU8();
  in.requireUniversalRating = static_cast<i32>(s.ReadUInt32());
  in.useEnabled = s.ReadBool();
  in.showWindow = s.ReadBool();
  const f32 timer = s.ReadFloat();
  // Experience travels unsigned; a value past the signed range is no count of points.
  const u32 exp = s.ReadUInt32();
  in.rewardExp = exp > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(exp);
  if (const AdventureRewardCodec& codec = AdventureRewardCodecs(); codec.write && codec.read) {
    if (!codec.read(in.reward, s)) return false;
  } else {
    // Nothing came for the reward, so the current one is carried over; the assignment below would
    // otherwise wipe it.
    in.reward = reward;
  }
  // The number and flag reads return only their values, so the stream's failure flag is checked
  // once after them all.
  if (s.failed) return false;
  // The countdown's end moves onto this process's game clock.
  in.timerEnd = timer == 0.0f ? 0.0 : static_cast<f64>(timer) - serverTime + g_FrameTimer.gameTime;
  // The owner isn't on the wire; without this line the assignment would null the link.
  in.entity = entity;
  *this = static_cast<AdventureComponent&&>(in);
  return true;
}

AdventureComponent* SetAdventureData(EngineEntity* entity, const ScriptTable& table) {
  if (!entity) return nullptr;
  AdventureComponent* c = AdventureComponentType::GetOrAdd(entity);
  c->Read(table);
  if (entity->NetworkId() != kNoNetworkId) entity->RequestNetSync(0xFFFFFFFFu);
  return c;
}
