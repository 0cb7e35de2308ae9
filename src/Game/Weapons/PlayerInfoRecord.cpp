/*
 * Carries the record of a player who left from the server to the clients and keeps the list on
 * both sides. On the server SV_RecordLeftPlayer numbers and stores a record, then broadcasts the
 * stored copy; on a client OnPlayerInfoMessage reads one, merges it by its number and then raises
 * the event. The stream holds bare values without field tags, so WritePlayerInfo and
 * ReadPlayerInfo must name the same fields in the same order. The join functions are a separate
 * path: they take platform and clan name through a Dict profile into the player table.
 */
#include "Game/Weapons/PlayerInfoRecord.h"

#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/NetworkSystem.h"
#include "GameShared/ClientPlatform.h"

namespace {
// Both flags are cleared because the readers here test different ones: ReadBoundedText returns the
// last-read flag, ReadPlayerInfo the flag for the whole stream.
void Fail(BitStream& in) {
  in.m_lastReadOK = false;
  in.m_allReadOk = false;
}

// The next zero-terminated text into `buf` (room for maxLen + 1); false, with the stream failed, when
// it is longer than maxLen or the data ends before its zero byte.
bool ReadBoundedText(BitStream& in, char* buf, u32 maxLen, u32& length) {
  // The length is looked at before anything is copied, so a long text is refused as a whole and
  // not cut to fit.
  length = in.ReadCStringPeekLength();
  if (length > maxLen) {
    Fail(in);
    return false;
  }
  if (!in.ReadCString(buf, maxLen + 1)) {
    Fail(in);
    return false;
  }
  return in.m_lastReadOK;
}

void WriteText(BitStream& out, const char* text, u32 length) { out.WriteCString(text, length); }
}  // namespace

void WriteClientPlatform(BitStream& out, EClientPlatform platform) {
  const char* name = GetClientPlatformName(i32(platform));
  // Some text has to be written even for a value without a name, or the reader would take the next
  // field for the platform.
  if (!name) name = "Unknown";
  WriteText(out, name, u32(std::strlen(name)));
}

bool ReadSevenValues(BitStream& in, u32 out[7]) {
  for (u32 i = 0; i < 7; ++i) out[i] = in.ReadUInt32Value();
  // The result covers everything read from the stream so far, not just these seven values.
  return in.m_allReadOk;
}

void WritePlayerInfo(const PlayerInfo& r, BitStream& out) {
  out.WriteUInt32(r.recordNumber);
  out.WriteUInt32(r.leaveCode);
  out.Write64(r.userId);
  out.Write64(r.partyId);
  out.Write64(r.clanId);
  out.WriteBool(r.bot);
  out.WriteUInt32(r.team);
  out.WriteBool(r.secondFlag);
  WriteClientPlatform(out, r.platform);
  WriteText(out, r.name.c_str(), r.name.Length());
  WriteText(out, r.secondName.c_str(), r.secondName.Length());
  for (const SharedString& n : r.names) WriteText(out, n.c_str(), n.Length());
  out.WriteUInt32(r.namesValue);
  WriteText(out, r.internedName.c_str(), r.internedName.Length());
  for (u32 v : r.counters) out.WriteUInt32(v);
  for (const auto& set : r.ruleCounters)
    for (u32 v : set) out.WriteUInt32(v);
  for (u32 v : r.tail) out.WriteUInt32(v);
}

bool ReadPlayerInfo(PlayerInfo& r, BitStream& in) {
  // One buffer, sized for the longest limit, serves all the texts, so each must be parsed or
  // copied out before the next read. On failure the record is left partly filled, so callers
  // should read into a temporary as ReadMessage does.
  char buf[PlayerInfo::kMaxNameBytes + 1];
  u32 len = 0;
  r.recordNumber = in.ReadUInt32Value();
  r.leaveCode = in.ReadUInt32Value();
  r.userId = in.Read64Value();
  r.partyId = in.Read64Value();
  r.clanId = in.Read64Value();
  r.bot = in.ReadBool();
  r.team = in.ReadUInt32Value();
  r.secondFlag = in.ReadBool();
  // A cut in the fixed fields is caught here, before their values are followed by text reads.
  if (!in.m_allReadOk) return false;
  if (!ReadBoundedText(in, buf, PlayerInfo::kMaxNameBytes, len)) return false;
  r.platform = ParseClientPlatform(StringView(buf, len));
  if (!ReadBoundedText(in, buf, PlayerInfo::kMaxNameBytes, len)) return false;
  r.name = String(StringView(buf, len));
  // This text has the tighter limit of its fixed-size field, so a name of 65 bytes fails the
  // record although the buffer could hold it.
  if (!ReadBoundedText(in, buf, StaticString64_t::kCapacity, len)) return false;
  r.secondName.Assign(buf, len);
  for (SharedString& n : r.names) {
    if (!ReadBoundedText(in, buf, PlayerInfo::kMaxNameBytes, len)) return false;
    n = SharedString::FromText(buf, len);
  }
  r.namesValue = in.ReadUInt32Value();
  if (!ReadBoundedText(in, buf, PlayerInfo::kMaxNameBytes, len)) return false;
  r.internedName = SharedString::FromText(buf, len);
  for (u32& v : r.counters) v = in.ReadUInt32Value();
  // The result can be dropped because the stream's overall flag, returned at the end, keeps a
  // failure from these reads.
  for (auto& set : r.ruleCounters) ReadSevenValues(in, set);
  for (u32& v : r.tail) v = in.ReadUInt32Value();
  return in.m_allReadOk;
}

void SetClientPlatformInRecord(Dict& record, const SharedStringKey& key, EClientPlatform platform) {
  const char* name = GetClientPlatformName(i32(platform));
  record.SetString(key, name ? name : "Unknown");
}

void SetStringInRecord(Dict& record, const SharedStringKey& key, StringView text) { record.SetString(key, text); }

namespace {
// An absent key and a value without a text form both give an empty view. The view only points at
// the text, so it must be used before the record changes; both callers parse or copy it at once.
StringView TextOf(const Dict& record, const SharedStringKey& key) {
  const DictValue* v = record.Find(key);
  if (!v) return StringView();
  const char* text = v->ToCString();
  return text ? StringView(text) : StringView();
}
}  // namespace

EClientPlatform GetClientPlatformFromRecord(const Dict& record, const SharedStringKey& key) {
  return ParseClientPlatform(TextOf(record, key));
}

StaticString64_t GetStringFromRecord(const Dict& record, const SharedStringKey& key) {
  return StaticString64_t(TextOf(record, key));
}

void WriteJoinUserFields(Dict& profile, EClientPlatform platform, const Dict* userRecord) {
  SetClientPlatformInRecord(profile, SharedStringKey(kUserClientPlatformKey), platform);
  const StaticString64_t clan =
      userRecord ? GetStringFromRecord(*userRecord, SharedStringKey(kUserClanNameKey)) : StaticString64_t();
  // Written even when empty, so the profile carries the clan key for a user without a clan too.
  SetStringInRecord(profile, SharedStringKey(kUserClanNameKey), clan.View());
}

void ReadJoinUserFields(u32 slot, const Dict& profile) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  const SharedStringKey platformKey(kUserClientPlatformKey);
  // A missing platform key leaves the slot's value alone, while the clan name below is assigned
  // either way, so a missing clan key clears it.
  if (profile.Find(platformKey)) {
    const EClientPlatform platform = GetClientPlatformFromRecord(profile, platformKey);
    r.platform = platform < EClientPlatform::Num ? i32(platform) : i32(EClientPlatform::Unknown);
  }
  r.clanName = GetStringFromRecord(profile, SharedStringKey(kUserClanNameKey));
}

// Taken by value so the number goes on the list's own copy; the caller's record stays unnumbered.
bool PlayerInfoList::Add(PlayerInfo record) {
  if (m_records.Size() >= PlayerInfo::kMaxRecords) {
    CORE_LOG(LOG_ERROR, "PlayerInfoList: more than %u players left; the record of user %llu is not kept",
             PlayerInfo::kMaxRecords, static_cast<unsigned long long>(record.userId));
    return false;
  }
  // Numbered after the size check, so a refused record uses up no number.
  record.recordNumber = m_nextNumber++;
  m_records.PushBack(std::move(record));
  return true;
}

bool PlayerInfoList::Store(const PlayerInfo& record) {
  // Looking for the number first lets a repeated record replace its old entry, even when the list
  // is full. Two messages with number 7 leave one entry holding the later data.
  for (PlayerInfo& r : m_records)
    if (r.recordNumber == record.recordNumber) {
      r = record;
      return true;
    }
  if (m_records.Size() >= PlayerInfo::kMaxRecords) {
    CORE_LOG(LOG_ERROR, "PlayerInfoList: message 178 with record %u refused, the list holds %u records already",
             record.recordNumber, PlayerInfo::kMaxRecords);
    return false;
  }
  m_records.PushBack(record);
  return true;
}

bool PlayerInfoList::ReadMessage(BitStream& in) {
  // Read into a local, so a message that fails halfway never touches the list.
  PlayerInfo record;
  if (!ReadPlayerInfo(record, in)) {
    CORE_LOG(LOG_ERROR, "PlayerInfoList: message 178 is cut or holds an over-long name; ignored");
    return false;
  }
  return Store(record);
}

void PlayerInfoList::WriteMessage(u32 index, BitStream& out) const {
  // The id goes first and ReadMessage does not expect it, so the receiver has to take it off
  // before calling.
  out.WriteU8(PlayerInfo::kMessage);
  if (index < m_records.Size()) WritePlayerInfo(m_records[index], out);
}

PlayerInfoList& LeftPlayerInfos() {
  // Made on the first call and kept until the program ends, so the records stay until Clear is
  // called.
  static PlayerInfoList list;
  return list;
}

void OnPlayerInfoMessage(BitStream& in) {
  // The lists of players shown by the UI follow the merged record.
  if (LeftPlayerInfos().ReadMessage(in)) EventDispatcher::Instance().Dispatch(Event(EVENT_PLAYERS_CHANGED));
}

bool SV_RecordLeftPlayer(const PlayerInfo& record) {
  PlayerInfoList& list = LeftPlayerInfos();
  if (!list.Add(record)) return false;
  if (GNetworkSystem) {
    BitStream out;
    // The message is written from the list and not from the argument, because only the stored copy
    // has its number. Add appends, so that copy is the last one. Without a network system the
    // record is still stored and the result is true.
    list.WriteMessage(list.Records().Size() - 1, out);
    GNetworkSystem->Broadcast(kNetNoClient, out, 0, kNetReliableOrdered, true);
  }
  return true;
}
