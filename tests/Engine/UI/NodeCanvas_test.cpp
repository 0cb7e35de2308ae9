// The node canvas's drawing: nodes laid out from their pins with the drawn size kept as the node's
// rectangle, links only between pins drawn in the same frame, and queued drags moving a node when it
// is next drawn.
#include "Engine/UI/NodeCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Engine_UI_NodeCanvas_test {
namespace {

using namespace NodeCanvas;

class Canvas : public ::testing::Test {
 protected:
  void SetUp() override {
    context = CreateEditor(Config{});
    SetCurrentEditor(context);
  }
  void TearDown() override { DestroyEditor(context); }
  // A node with one flow input, `properties` labelled inputs and one flow output.
  void DrawNode(u64 id, const char* title, u32 properties) {
    BeginNode(id, title, 0xFF112233u);
    Pin(id + 1, PinDirection::Input, "");
    static const char* const kLabels[] = {"target", "distance", "a much longer pin label"};
    for (u32 i = 0; i < properties; ++i) Pin(id + 2 + i, PinDirection::Input, kLabels[i]);
    Pin(id + 10, PinDirection::Output, "");
    EndNode();
  }
  EditorContext* context = nullptr;
};

TEST_F(Canvas, ANodesDrawnSizeIsItsRectangleAndItsPinsSitOnItsEdges) {
  SetNodePosition(5, 100.0f, 50.0f);
  Begin("graph");
  DrawNode(5, "Sequence", 2);
  End();

  const DrawCommand* node = context->FindDrawn(DrawKind::Node, 5);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->text, "Sequence");
  EXPECT_EQ(node->color, 0xFF112233u);
  // Three input rows (flow input and two properties) beside one output row.
  EXPECT_FLOAT_EQ(node->y1 - node->y0, kNodeTitleHeight + 3 * kNodeRowHeight);
  EXPECT_FLOAT_EQ(node->x1 - node->x0, kNodeMinWidth);
  f32 minX, minY, maxX, maxY;
  ASSERT_TRUE(GetNodeRect(5, minX, minY, maxX, maxY));
  EXPECT_EQ(minX, 100.0f);
  EXPECT_EQ(minY, 50.0f);
  EXPECT_EQ(maxX, node->x1);
  EXPECT_EQ(maxY, node->y1);

  const DrawCommand* input = context->FindDrawn(DrawKind::Pin, 6);
  const DrawCommand* second = context->FindDrawn(DrawKind::Pin, 8);
  const DrawCommand* output = context->FindDrawn(DrawKind::Pin, 15);
  ASSERT_TRUE(input && second && output);
  EXPECT_EQ(input->owner, 5u);
  EXPECT_FLOAT_EQ((input->x0 + input->x1) / 2, 100.0f);  // left edge
  EXPECT_FLOAT_EQ((output->x0 + output->x1) / 2, node->x1);  // right edge
  EXPECT_FLOAT_EQ((second->y0 + second->y1) / 2, 50.0f + kNodeTitleHeight + 2.5f * kNodeRowHeight);
  EXPECT_STREQ(second->text, "distance");

  // A long label widens the node.
  Begin("graph");
  DrawNode(5, "Sequence", 3);
  End();
  ASSERT_TRUE(GetNodeRect(5, minX, minY, maxX, maxY));
  EXPECT_GT(maxX - minX, kNodeMinWidth);
}

TEST_F(Canvas, LinksJoinOnlyPinsDrawnThisFrameAndEachFrameStartsEmpty) {
  Begin("graph");
  DrawNode(1, "A", 0);
  SetNodePosition(20, 300.0f, 0.0f);
  DrawNode(20, "B", 1);
  EXPECT_TRUE(Link(40, 11, 21, 0xFFFFFFFFu));   // A's output to B's input
  EXPECT_FALSE(Link(41, 11, 99, 0xFFFFFFFFu));  // to a pin nobody drew
  EXPECT_FALSE(Link(42, 0, 21, 0xFFFFFFFFu));
  End();
  const DrawCommand* link = context->FindDrawn(DrawKind::Link, 40);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->owner, 11u);
  EXPECT_EQ(link->other, 21u);
  EXPECT_FLOAT_EQ(link->x0, context->FindDrawn(DrawKind::Node, 1)->x1);
  EXPECT_FLOAT_EQ(link->x1, 300.0f);
  EXPECT_EQ(context->FindDrawn(DrawKind::Link, 41), nullptr);

  // The next frame draws only B: the old node, its pins and the link are gone from the list.
  Begin("graph");
  DrawNode(20, "B", 1);
  EXPECT_FALSE(Link(40, 11, 21, 0xFFFFFFFFu));
  End();
  EXPECT_EQ(context->FindDrawn(DrawKind::Node, 1), nullptr);
  EXPECT_EQ(context->DrawList().Size(), 4u);  // the node, its flow input, its property and its output
}

TEST_F(Canvas, QueuedDragsMoveANodeWhenItIsNextDrawn) {
  SetNodePosition(3, 10.0f, 10.0f);
  EXPECT_TRUE(context->QueueDrag(3, 5.0f, -2.0f));
  EXPECT_TRUE(context->QueueDrag(3, 1.0f, 0.0f));
  EXPECT_FALSE(context->QueueDrag(3, std::numeric_limits<f32>::quiet_NaN(), 0.0f));
  EXPECT_FALSE(context->QueueDrag(3, 0.0f, std::numeric_limits<f32>::infinity()));
  f32 minX, minY, maxX, maxY;
  ASSERT_TRUE(GetNodeRect(3, minX, minY, maxX, maxY));
  EXPECT_EQ(minX, 10.0f);  // nothing moves before the node is drawn
  Begin("graph");
  DrawNode(3, "Wait", 0);
  Group(50, "Group", 200.0f, 80.0f, 0xFF00FF00u);
  DrawBackground(77, 0xFFFFFFFFu);
  End();
  ASSERT_TRUE(GetNodeRect(3, minX, minY, maxX, maxY));
  EXPECT_EQ(minX, 16.0f);
  EXPECT_EQ(minY, 8.0f);
  const DrawCommand* group = context->FindDrawn(DrawKind::Group, 50);
  ASSERT_NE(group, nullptr);
  EXPECT_FLOAT_EQ(group->x1 - group->x0, 200.0f);
  EXPECT_EQ(context->DrawList().Back().texture, 77u);
  // Used up: a second frame leaves the node where it is.
  Begin("graph");
  DrawNode(3, "Wait", 0);
  End();
  ASSERT_TRUE(GetNodeRect(3, minX, minY, maxX, maxY));
  EXPECT_EQ(minX, 16.0f);
}

}  // namespace
}  // namespace Engine_UI_NodeCanvas_test
