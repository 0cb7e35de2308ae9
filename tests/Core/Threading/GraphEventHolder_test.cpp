#include "Core/Threading/GraphEventHolder.h"

#include <gtest/gtest.h>

#include <utility>

namespace Core_Threading_GraphEventHolder_test {
namespace {

TEST(GraphEventHolder, ReleasesItsReferenceOnEveryWayOut) {
  GraphEvent* e = GraphEvent::Create(1);
  GraphEvent::AddRef(e);  // the test's own reference, to watch the count
  {
    GraphEventHolder h(e);
    EXPECT_EQ(e->refs.load(), 2);
    GraphEventHolder moved(std::move(h));
    EXPECT_FALSE(h);
    EXPECT_EQ(moved.Get(), e);
    EXPECT_EQ(e->refs.load(), 2);
  }
  EXPECT_EQ(e->refs.load(), 1);  // released once by the scope's end, not by the moved-from holder

  GraphEvent::AddRef(e);
  GraphEventHolder a(e);
  GraphEventHolder b = GraphEventHolder::Create(0);
  GraphEvent* other = b.Get();
  GraphEvent::AddRef(other);
  b = std::move(a);  // b's old event is released, b now holds e
  EXPECT_EQ(other->refs.load(), 1);
  EXPECT_EQ(b.Get(), e);
  GraphEvent* detached = b.Detach();
  EXPECT_EQ(detached, e);
  EXPECT_EQ(e->refs.load(), 2);
  GraphEvent::Release(detached);

  GraphEventHolder w(e);
  GraphEvent::AddRef(e);
  GraphEvent::AddPending(e, -1);
  w.Wait();  // signalled: returns at once
  EXPECT_TRUE(w->IsSignalled());
  w.Reset();
  EXPECT_EQ(e->refs.load(), 1);
  GraphEvent::Release(e);
  GraphEvent::Release(other);
}

}  // namespace
}  // namespace Core_Threading_GraphEventHolder_test
