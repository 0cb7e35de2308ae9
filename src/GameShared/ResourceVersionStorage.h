// One version per resource kind. Only temporary event resources may carry one: when it changes, every
// user's balance of that resource is taken away at the next resource update.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "GameShared/ServerObject/UserRoles.h"

class ResourceVersionStorage final : public PersistableData {
 public:
  static constexpr u32 kKinds = 23;
  static constexpr u32 kTemporaryMask = 0x790F40;  // kinds 6, 8-11, 16, 19-22
  static bool IsTemporaryEventResource(u32 kind) { return kind < kKinds && (kTemporaryMask >> kind) & 1; }

  i64 Version(u32 kind) const { return kind < kKinds ? m_versions[kind] : 0; }

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  // "versions": resource name to integer; a missing or non-object value reads as all zeros.
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

 private:
  i64 m_versions[kKinds] = {};
  Vector<String> m_unknownNames;  // names of the last read that name no resource
};
