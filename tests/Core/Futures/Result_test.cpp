/*
 * Follows a Result through moves, copies and resets and reads both sides after each step, because
 * the state left in a moved-from source is part of what is pinned down. A single Dict destination
 * takes first a value and then a failure, and a promise afterwards hands another Dict to its
 * future. String covers copying and assignment, and Vector covers move construction.
 */
#include "Core/Futures/Result.h"

#include <gtest/gtest.h>

#include "Core/CoreStartup.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"

namespace Core_Futures_Result_test {
namespace {

TEST(FutureResult, DictResultsMoveAsTheirOwnersExpect) {
  CoreStartup();
  Dict d;
  d.SetInt("level", 4);
  Result<Dict> ok = Result<Dict>::Ok(std::move(d));
  Result<Dict> dest = Result<Dict>::Error(ErrorCode::SO_NOT_FOUND, DictValue::FromString("x"));

  Result<Dict>::MoveAssign(dest, dest);  // the same record: nothing
  EXPECT_EQ(dest.code, ErrorCode::SO_NOT_FOUND);
  EXPECT_EQ(dest.detail.AsStringView(), StringView("x"));

  Result<Dict>::MoveAssign(dest, ok);
  EXPECT_EQ(dest.code, ErrorCode::OK);
  EXPECT_EQ(dest.Value().GetInt("level", 0), 4);
  EXPECT_EQ(ok.code, ErrorCode::OK);  // the source keeps its code and an empty Dict
  EXPECT_TRUE(ok.value.Empty());

  // dest still holds level 4 here, so this move covers value to failure, while the one before it
  // covered failure to value.
  Result<Dict> failed = Result<Dict>::Error(ErrorCode::CHEATS_DISABLED, DictValue::FromInt(1));
  Result<Dict>::MoveAssign(dest, failed);
  EXPECT_EQ(dest.code, ErrorCode::CHEATS_DISABLED);
  EXPECT_EQ(dest.detail.AsInt(), 1);
  EXPECT_TRUE(failed.detail.IsNull());  // the source's details become null

  // Copies are deep; Reset goes back to no result.
  Result<Dict> copy;
  copy.Assign(dest);
  EXPECT_EQ(copy.detail.AsInt(), 1);
  copy.Reset();
  EXPECT_FALSE(copy.HasResult());
  EXPECT_EQ(copy.code, ErrorCode::INVALID_ERROR_CODE);

  // A future of a Dict value.
  PromiseWriter<Dict> w;
  Future<Dict> f = w.GetFuture();
  Dict reply;
  reply.SetInt("gold", 7);
  w.SetValue(std::move(reply));
  EXPECT_EQ(f.GetResult().Value().GetInt("gold", 0), 7);
  f.Reset();
  // Dropping the reader leaves the state alive until the writer lets go too. The count is for the
  // whole Dict pool, so a Dict state leaked elsewhere would also fail this.
  EXPECT_EQ(PromisePool<Dict>().LiveCount(), 1u);  // the writer's side
  w.Release();
  EXPECT_EQ(PromisePool<Dict>().LiveCount(), 0u);
}

TEST(FutureResult, TextAndVectorResultsCopyAndReset) {
  String text;
  text.Assign("hello");
  Result<String> a = Result<String>::Ok(text);
  Result<String> b;
  b.Assign(a);
  EXPECT_STREQ(b.Value().c_str(), "hello");
  b = Result<String>::Error(ErrorCode::UNIMPLEMENTED);
  EXPECT_TRUE(b.IsError());
  b.Reset();
  EXPECT_FALSE(b.HasResult());

  Vector<u32> v;
  v.PushBack(1);
  v.PushBack(2);
  Result<Vector<u32>> r = Result<Vector<u32>>::Ok(std::move(v));
  Result<Vector<u32>> moved(std::move(r));
  EXPECT_EQ(moved.Value().Size(), 2u);
  EXPECT_EQ(r.code, ErrorCode::OK);
  EXPECT_TRUE(r.value.Empty());
}

}  // namespace
}  // namespace Core_Futures_Result_test
