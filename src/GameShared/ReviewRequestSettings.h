// When a user is asked for a store review: the conditions the user must meet and how often at most.
#pragma once
#include "Core/Containers/Vector.h"
#include "GameShared/Condition.h"
#include "GameShared/ServerObject/UserRoles.h"

struct ReviewRequestCondition {
  Vector<Condition> conditions;
  i32 maxRequestCount = 0;  // per user
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class ReviewRequestSettings final : public PersistableData {
 public:
  ReviewRequestCondition settings;

  bool Load() override { return false; }
  // Each condition; the count is not checked.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
