// Request bodies that several service sets share: equal field lists give equal bits, so a message of
// one set and one of another with the same fields use one body (and one field table).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOMessageTable.h"

struct SOUidBody {
  i64 uid = 0;
  static const SOFieldTable& Fields();
};

struct SOUserUidBody {
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

struct SOIdUserUidBody {
  i64 id = 0;
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

struct SOIdPrincipalBody {
  i64 id = 0;
  Principal principal;
  static const SOFieldTable& Fields();
};

// The set definition of a table of rows (row i holds id i + 1), its factory and its set object.
#define SO_MESSAGE_SET(Var, Name, Ns, Rows)                                                                    \
  extern const SOMsgSetDef Var##Def;                                                                           \
  const SOMsgSetDef Var##Def = {                                                                               \
      Name, Ns::kMsgSetId, Ns::kSignature, Rows, u16(sizeof Rows / sizeof Rows[0]), &SOSetFactory<&Var##Def>}; \
  SOMessageSet Var(Var##Def)
