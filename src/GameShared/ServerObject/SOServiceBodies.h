// Request bodies that several service sets share: equal field lists give equal bits, so a message of
// one set and one of another with the same fields use one body (and one field table).
#pragma once
#include <array>
#include <initializer_list>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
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

// Answers. A new answer holds GENERIC until the service sets its outcome, as a missing "error" reads.
struct SOErrorBody {
  ErrorCode error = ErrorCode::GENERIC;
  static const SOFieldTable& Fields();
};

struct SOErrorCountBody {
  ErrorCode error = ErrorCode::GENERIC;
  i32 count = 0;
  static const SOFieldTable& Fields();
};

struct SOErrorIdBody {
  ErrorCode error = ErrorCode::GENERIC;
  i64 id = 0;
  static const SOFieldTable& Fields();
};

// The rows of a set of N ids from the described messages alone: every other id gets a row that
// names and creates nothing. Two rows for one id, or an id outside 1..N, fail the build.
void SOBadMessageRow();  // not constant: calling it fails the constant evaluation
template <u16 N>
constexpr std::array<SOMsgRow, N> SOSparseRows(std::initializer_list<SOMsgRow> described) {
  std::array<SOMsgRow, N> rows{};
  for (u16 i = 0; i < N; ++i) rows[i] = SOMsgUndescribed(u16(i + 1));
  for (const SOMsgRow& r : described) {
    if (r.id < 1 || r.id > N || rows[r.id - 1].create) SOBadMessageRow();
    rows[r.id - 1] = r;
  }
  return rows;
}

// The set definition over rows made by SOSparseRows, its factory and its set object.
#define SO_MESSAGE_SET(Var, Name, Ns, Rows)                                               \
  extern const SOMsgSetDef Var##Def;                                                      \
  const SOMsgSetDef Var##Def = {Name,        Ns::kMsgSetId,    Ns::kSignature,            \
                                Rows.data(), u16(Rows.size()), &SOSetFactory<&Var##Def>}; \
  SOMessageSet Var(Var##Def)

// An answer that carries its outcome under "error" and its record R under "result" (R may be a list).
template <class R>
struct SOErrorResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  R result;
  static const SOFieldTable& Fields() {
    static const SOFieldRow rows[] = {SOField<&SOErrorResultBody::error>("error"),
                                      SOField<&SOErrorResultBody::result>("result")};
    static const SOFieldTable table{rows, 2, SOMinBits(rows, 2)};
    return table;
  }
};
