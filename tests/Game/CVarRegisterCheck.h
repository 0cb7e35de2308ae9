// One row of a console-variable register as the tests expect it, and the check of a registered
// variable against it: found by its name in lower case, with its name, type, default text, flags
// (the run-time modified mark aside) and range (the whole range of the type when not ranged).
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "Core/Console/CVar.h"

struct ExpectedCVar {
  const char* name;
  CVarType type;
  const char* defaultText;
  u32 flags;
  bool ranged;
  double minimum, maximum;
};

// `checkText`: the default also reads back as it is written.
inline void CheckCVarRow(const ExpectedCVar& e, bool checkText = true) {
  std::string lower(e.name);
  for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  CVar* v = CVar::Find(StringView(lower.c_str()));
  ASSERT_NE(v, nullptr) << e.name;
  EXPECT_STREQ(v->Name(), e.name);
  EXPECT_EQ(v->Type(), e.type) << e.name;
  EXPECT_STREQ(v->DefaultText(), e.defaultText) << e.name;
  EXPECT_EQ(v->Flags() & ~static_cast<u32>(CVAR_MODIFIED), e.flags) << e.name;
  if (e.type == CVAR_FLOAT) {
    EXPECT_FLOAT_EQ(v->Minimum().f, e.ranged ? static_cast<f32>(e.minimum) : -FLT_MAX) << e.name;
    EXPECT_FLOAT_EQ(v->Maximum().f, e.ranged ? static_cast<f32>(e.maximum) : FLT_MAX) << e.name;
  } else if (e.type == CVAR_INT) {
    EXPECT_EQ(v->Minimum().i, e.ranged ? static_cast<i32>(e.minimum) : INT_MIN) << e.name;
    EXPECT_EQ(v->Maximum().i, e.ranged ? static_cast<i32>(e.maximum) : INT_MAX) << e.name;
  }
  if (checkText) {
    EXPECT_STREQ(v->GetString(), e.defaultText) << e.name;
  }
}
