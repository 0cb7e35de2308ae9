// The lore vault's chapters, opened page by page: each page opens at its start time. A chapter name is
// used once, and the pages of a chapter open in order.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

struct LoreChapterSchedule {
  SharedString name;
  Vector<i64> pages;  // start of each page, ms since 1970 UTC; only ISO 8601 texts are read
  void ReadFromDict(const Dict& in);
  // Every page time is written, 0 too (as 1970-01-01T00:00:00Z).
  void WriteToDict(Dict& out) const;
};

class LoreScheduleContainer final : public PersistableData {
 public:
  Vector<LoreChapterSchedule> chapters;

  bool Load() override { return false; }
  // Page starts must not be negative and must rise from page to page.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
