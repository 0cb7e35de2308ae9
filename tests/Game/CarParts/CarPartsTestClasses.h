// Stand-ins of level classes that the car parts know only by name.
#pragma once
#include "Game/Entity/BaseEntity.h"

class TestCheckpoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  TestCheckpoint() { SetClass(&s_class); }
};
class TestDpsMeter : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  TestDpsMeter() { SetClass(&s_class); }
};
