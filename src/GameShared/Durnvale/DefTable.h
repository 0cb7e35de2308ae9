// A table of definitions the settings checks read, found by interned name (`T::name`). The game data
// definitions fill each table when they load; until then it is empty and finds nothing.
//
// Game thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

template <class T>
struct DefTable {
  static void Set(const Vector<T>& defs) { Defs() = defs; }
  static void Clear() { Defs().Clear(); }
  // Identity of interned names; null for a name the table does not hold.
  static const T* Find(const SharedString& name) {
    for (const T& def : Defs())
      if (def.name == name) return &def;
    return nullptr;
  }

 private:
  static Vector<T>& Defs() {
    static Vector<T> defs;
    return defs;
  }
};
