// The record of a player who left the battle (game message 178), and the user record's client platform
// and clan name.
//
// The server makes one record for each human player who leaves and sends it to every client; a
// joining client gets one message 178 for each stored record. Clients keep the same list. The record's
// strings are bounded on reading: names of more than kMaxNameBytes bytes (the fixed second name: more
// than 64) fail the read, and a list keeps at most kMaxRecords records.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"

class BitStream;
class Dict;
struct SharedStringKey;

struct PlayerInfo {
  static constexpr u8 kMessage = 178;
  static constexpr u32 kMaxNameBytes = 256;
  static constexpr u32 kMaxRecords = 1024;

  u32 recordNumber = 0;  // 1, 2, 3, ... in the order the server made them
  u32 leaveCode = 0;     // what the leave step was given for this player
  u64 userId = 0, partyId = 0, clanId = 0;
  bool bot = false;  // never set in a record the server makes
  u32 team = 0;
  bool secondFlag = false;
  EClientPlatform platform = EClientPlatform::Unknown;
  String name;
  StaticString64_t secondName;
  SharedString names[4];
  u32 namesValue = 0;
  SharedString internedName;
  u32 counters[4] = {};
  u32 ruleCounters[2][7] = {};  // the gameplay rules' two per-player counter sets
  u32 tail[2] = {};
};

// Appends the record's fields (the sender writes the message number before them).
void WritePlayerInfo(const PlayerInfo& record, BitStream& out);
// Reads the same fields into `record`; false, with the stream marked failed, for a cut record or an
// over-long name. A platform name that is no value reads as Unknown.
bool ReadPlayerInfo(PlayerInfo& record, BitStream& in);
// The platform's name as a string (Unknown for a value without one).
void WriteClientPlatform(BitStream& out, EClientPlatform platform);
// Seven raw 32-bit values.
bool ReadSevenValues(BitStream& in, u32 out[7]);

// User record fields: the platform as its name, the clan name as text.
void SetClientPlatformInRecord(Dict& record, const SharedStringKey& key, EClientPlatform platform);
void SetStringInRecord(Dict& record, const SharedStringKey& key, StringView text);
// The key's text form parsed as a platform name; absent or no name: Unknown.
EClientPlatform GetClientPlatformFromRecord(const Dict& record, const SharedStringKey& key);
// The key's text form cut to 64 characters; absent: empty.
StaticString64_t GetStringFromRecord(const Dict& record, const SharedStringKey& key);

// The user record's keys of the client platform and the clan name.
inline constexpr const char* kUserClientPlatformKey = "clientPlatform";
inline constexpr const char* kUserClanNameKey = "clanName";
// The user's fields a joining client's profile carries under the user record's own keys: the platform
// the client runs on and the clan name of its user record (empty without a user or a clan).
void WriteJoinUserFields(Dict& profile, EClientPlatform platform, const Dict* userRecord);
// Server: a joining client's profile fields into its slot. The peer is not trusted: a platform name
// that is no real platform (unknown, or the count "Num") is Unknown; the clan name keeps at most 64
// characters. A profile without a platform leaves the one the ready message named.
void ReadJoinUserFields(u32 slot, const Dict& profile);

// The list of left players, on the server (numbering the records it makes) and on a client (from 178).
class PlayerInfoList {
 public:
  // Server: numbers the record and stores it; false (with an ERROR) when the list is full.
  bool Add(PlayerInfo record);
  // Client: replaces the stored record with the same number, else appends; false (with an ERROR)
  // when a new record would pass kMaxRecords.
  bool Store(const PlayerInfo& record);
  // Client: message 178 after its id.
  bool ReadMessage(BitStream& in);
  // Message 178 for the record at `index` (id first) into `out`.
  void WriteMessage(u32 index, BitStream& out) const;
  const Vector<PlayerInfo>& Records() const { return m_records; }
  // Empties the list; the numbering goes on, so a number names one record for the life of the list.
  void Clear() { m_records.Clear(); }

 private:
  Vector<PlayerInfo> m_records;
  u32 m_nextNumber = 1;
};

// The battle's list of left players (the server's records, or what the client received).
PlayerInfoList& LeftPlayerInfos();
// Client handler of message 178 (after its id).
// The client's 178: the record merged into the list, then event 25 (players changed); a record that
// does not read changes nothing and dispatches nothing.
void OnPlayerInfoMessage(BitStream& in);
// Server: stores the record of a player who left and sends it to every client as 178. The player
// manager's leave step calls it (no record for a bot's slot, nor in the rules' modes 6 and 12).
bool SV_RecordLeftPlayer(const PlayerInfo& record);
