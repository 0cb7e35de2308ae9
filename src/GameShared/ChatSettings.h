// What players see in chat and in system notices: decorations of certain users' lines, extra word parts
// for the chat word filter, timed administrator notices and posted hint lines.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "GameShared/ServerObject/UserRoles.h"

// A prefix shows in one chat line: one character less than the record holds.
inline constexpr u32 kChatDecorationPrefixMax = 31;

struct ChatDecorationRule {
  SharedString role;
  i64 uid = 0;
  ChatDecoration decoration;
};

class ChatDecorationSettings final : public PersistableData {
 public:
  Vector<ChatDecorationRule> rules;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

class ObscenityFilterSettings final : public PersistableData {
 public:
  Vector<String> additionalStopList;   // word parts to block; the filter compares them in lower case
  Vector<String> additionalWhiteList;  // word parts to allow

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct AdminMessage {
  TimeInterval interval;
  LocalizedMessageSet localizedSet;
  // Shown while now lies in [start, end); a bound of 0 is open, and with neither bound it never shows.
  bool IsActive(i64 nowMs) const;
};

class AdminMessageContainer final : public PersistableData {
 public:
  Vector<AdminMessage> items;

  // The first message in list order that is shown at this time, or null.
  const AdminMessage* ActiveMessage(i64 nowMs) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

enum ChatHintSpamMode : i32 { CHSM_DISABLED = 0, CHSM_ALWAYS_ACTIVE = 1, CHSM_TIME_INTERVAL = 2 };

inline constexpr u32 kChatHintLanguages = 14;
// Language codes by slot: en de fr it es ru zh tw ja ko th id vi pt.
extern const char* const kChatHintLanguageCodes[kChatHintLanguages];

// A hint line holds at most this many bytes per language; longer texts are cut.
inline constexpr u32 kChatHintTextMax = 4096;

struct ChatHint {
  // Empty: no text in that language. Held at their own length, so that a file of many small hints
  // costs what it holds.
  String strings[kChatHintLanguages];
  i32 spamMode = CHSM_DISABLED;
  i64 start = 0;
  i64 end = 0;
};

class ChatHintsContainer final : public PersistableData {
 public:
  Vector<ChatHint> items;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
