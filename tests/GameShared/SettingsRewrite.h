// Checks the settings tests share over what a record wrote: it reads back and writes the same document
// again; and a list of names as one text, for comparing query answers.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "SettingsTestSupport.h"

namespace settingstest {

// Reads the document into `again` (for the caller's further checks) and expects the same document back.
template <class T>
void ExpectRewritesTheSame(const Dict& written, T& again) {
  again.ReadFromDict(written);
  Dict twice;
  again.WriteToDict(twice);
  EXPECT_EQ(Json(twice), Json(written));
}

template <class T>
void ExpectRewritesTheSame(const Dict& written) {
  T again;
  ExpectRewritesTheSame(written, again);
}

// "a;b;" for {a, b}.
inline std::string Names(const Vector<SharedString>& names) {
  std::string s;
  for (const SharedString& n : names) s += std::string(n.c_str()) + ";";
  return s;
}

}  // namespace settingstest
