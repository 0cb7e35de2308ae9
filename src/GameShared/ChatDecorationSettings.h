// Rules that give the chat lines of certain users a prefix and a colour, by role or by user id. A rule
// needs a condition and a decoration, and no two rules may have the same conditions.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "GameShared/ServerObject/UserRoles.h"

struct ChatDecorationRule {
  SharedString role;  // condition: the user's role
  i64 uid = 0;        // condition: the user's id
  ChatDecoration decoration;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class ChatDecorationSettings final : public PersistableData {
 public:
  Vector<ChatDecorationRule> rules;

  static constexpr u32 kMaxPrefixLength = 31;

  bool Load() override { return false; }
  // Rules are numbered from 1; a rule that fails one test is not compared with the others.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
