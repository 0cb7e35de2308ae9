#include "Core/Utils/WordFilter/WordFilter.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Memory/ObjectPool.h"
#include "Core/TextFold/TextFold.h"

namespace Core_Utils_WordFilter_WordFilter_test {
namespace {

// What a builder does in the simplest mode: every node on a word's path needs a word end, the last
// one is a word end.
void AddWord(ObscenityTrieNode** root, const std::string& word, bool interiorNeedsEnd = true) {
  ObscenityTrieNode* node = *root ? *root : ObscenityTrie::NewNode(root);
  for (unsigned char c : word) {
    ObscenityTrieNode* child = node->children[c] ? node->children[c] : ObscenityTrie::NewNode(&node->children[c]);
    child->needsWordEnd = interiorNeedsEnd;
    node = child;
  }
  node->isWordEnd = 1;
}

std::string Find(ObscenityTrieNode* root, const std::string& text) {
  const StringView hit = ObscenityTrie::FindFirst(&root, StringView(text));
  if (!hit.ptr) return "<none>";
  return std::to_string(hit.ptr - text.data()) + ":" + std::string(hit.ptr, hit.len);
}

struct Recorder : CensorListener {
  std::vector<std::pair<std::string, std::string>> calls;
  void OnCensored(StringView token, StringView matched) override {
    calls.emplace_back(std::string(token.ptr, token.len), std::string(matched.ptr, matched.len));
  }
};

class WordFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TextFold::InitTable();
    liveBefore = ObscenityTrie::Pool().LiveCount();
    filter.AddSeparators(StringView(" \t\n\r.,:;+-[]()?!@#$/\\'\"", 23));
    AddWord(&filter.wordTrie, "bad");
    AddWord(&filter.exceptionTrie, "badminton");
  }
  void TearDown() override {
    filter.ReleaseTries();
    EXPECT_EQ(ObscenityTrie::Pool().LiveCount(), liveBefore);
  }
  std::string Censor(const std::string& text, Recorder* listener = nullptr) {
    std::vector<char> out(text.size() + 1, '#');
    const u32 n = filter.Censor(out.data(), static_cast<u32>(out.size()), StringView(text), listener);
    EXPECT_LE(n, text.size());
    EXPECT_EQ(out[n], 0);
    return std::string(out.data(), n);
  }

  WordFilter filter;
  u64 liveBefore = 0;
};

TEST_F(WordFilterTest, CensorsListedWordsKeepingTheFirstCharacter) {
  Recorder listener;
  const std::string text = "this is bad!";
  EXPECT_EQ(Censor(text, &listener), "this is b**!");
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0], (std::pair<std::string, std::string>{"bad", "bad"}));

  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"badminton", "badminton"}, Case{"abad", "a***"},  // found at any start position
                        Case{"BAD Bad", "B** B**"},                            // the search sees the folded token
                        Case{"xbadmintonbad", "xbadmintonbad"},  // one exception anywhere clears the token
                        Case{"ba bade", "ba b***"},              // a prefix of a listed word is no match
                        Case{" ,.;  \t!?", " ,.;  \t!?"}, Case{"good words only", "good words only"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Censor(c.in), c.out);
  }
}

TEST_F(WordFilterTest, CharactersOfAnyLengthBecomeOneStarEach) {
  Recorder listener;
  // "É" folds to "e", so the listener's match lies in the folded token.
  EXPECT_EQ(Censor("\xC3\x89"
                   "bad\xC3\xA9",
                   &listener),
            "\xC3\x89****");
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].first,
            "\xC3\x89"
            "bad\xC3\xA9");
  EXPECT_EQ(listener.calls[0].second, "bad");
  EXPECT_EQ(Censor("\xE2\x82\xAC"
                   "bad\xF0\x9F\x98\x80"
                   "x"),
            "\xE2\x82\xAC*****");
  EXPECT_EQ(Censor("\xF0\x9F\x98\x80"
                   "bad"),
            "\xF0\x9F\x98\x80***");
  // A lead byte that promises more than the token holds takes only what is there.
  EXPECT_EQ(Censor("bad\xF0"), "b***");
}

TEST_F(WordFilterTest, EmptyLongAndShortOutputs) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(filter.Censor(out, sizeof out, StringView()), 0u);
  EXPECT_EQ(out[0], 0);

  // Folded on the heap beyond 339 bytes.
  const std::string longToken = std::string(400, 'x') + "bad";
  EXPECT_EQ(Censor(longToken), "x" + std::string(402, '*'));
  EXPECT_TRUE(filter.MatchWord(StringView(longToken)));
  EXPECT_FALSE(filter.MatchWord(StringView(std::string(400, 'x') + "badminton")));

  // A short buffer holds a cut text and its terminator; none at all gets nothing.
  char small[6];
  EXPECT_EQ(filter.Censor(small, sizeof small, StringView("so bad")), 5u);
  EXPECT_STREQ(small, "so b*");
  EXPECT_EQ(filter.Censor(small, 0, StringView("bad")), 0u);
}

TEST_F(WordFilterTest, MatchWordOnSingleTokens) {
  EXPECT_TRUE(filter.MatchWord(StringView("bad")));
  EXPECT_TRUE(filter.MatchWord(StringView("BADLY")));
  EXPECT_FALSE(filter.MatchWord(StringView("Badminton")));
  EXPECT_FALSE(filter.MatchWord(StringView("ba")));
  EXPECT_FALSE(filter.MatchWord(StringView()));
  WordFilter empty;
  EXPECT_FALSE(empty.MatchWord(StringView("bad")));
}

TEST(ObscenityTrieTest, SearchIsGreedyAndHonoursNeedsWordEnd) {
  const u64 live = ObscenityTrie::Pool().LiveCount();
  ObscenityTrieNode* root = nullptr;
  AddWord(&root, "ab");
  AddWord(&root, "abcd");
  AddWord(&root, "xyz", false);             // its inner nodes accept a walk that ends on them
  EXPECT_EQ(Find(root, "zzabcx"), "2:ab");  // the last word end on the path wins
  EXPECT_EQ(Find(root, "abcd"), "0:abcd");
  EXPECT_EQ(Find(root, "abcde"), "0:abcd");
  EXPECT_EQ(Find(root, "a"), "<none>");  // ends on a node that needs a word end
  EXPECT_EQ(Find(root, "aab"), "1:ab");
  EXPECT_EQ(Find(root, "xyq"), "0:xy");  // ends on a node that needs none: the walk is the match
  EXPECT_EQ(Find(root, ""), "<none>");
  EXPECT_EQ(ObscenityTrie::Pool().LiveCount(), live + 8);  // root, a b c d, x y z

  ObscenityTrie::Free(&root);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(ObscenityTrie::Pool().LiveCount(), live);
  ObscenityTrie::Free(&root);  // empty slot
  EXPECT_EQ(Find(root, "ab"), "<none>");

  // New nodes are zeroed, including slots a previous trie used.
  ObscenityTrieNode* again = nullptr;
  ObscenityTrieNode* node = ObscenityTrie::NewNode(&again);
  EXPECT_EQ(again, node);
  for (ObscenityTrieNode* child : node->children) ASSERT_EQ(child, nullptr);
  EXPECT_EQ(node->isWordEnd | node->needsWordEnd | node->builderMark | node->builderExtra, 0);
  EXPECT_EQ(node->builderValue, 0u);
  ObscenityTrie::Free(&again);
}

// Freeing takes no stack per level: a trie as deep as a long word goes back to the pool whole on a
// thread whose stack is far smaller than the word, and so does a wide one.
TEST(ObscenityTrieTest, FreesDeepAndWideTriesOnASmallStack) {
  const u64 live = ObscenityTrie::Pool().LiveCount();
  ObscenityTrieNode* root = nullptr;
  AddWord(&root, std::string(8000, 'd'));
  for (int b = 1; b < 256; ++b) AddWord(&root, std::string(1, char(b)) + "tail");
  AddWord(&root, "dd" + std::string(3, 'x'));
  ASSERT_EQ(ObscenityTrie::Pool().LiveCount(), live + 1 + 8000 + 255 * 5 - 1 + 3);  // "dtail" shares its d

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  auto run = [](void* slot) -> void* {
    ObscenityTrie::Free(static_cast<ObscenityTrieNode**>(slot));
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &root), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(ObscenityTrie::Pool().LiveCount(), live);
}

}  // namespace
}  // namespace Core_Utils_WordFilter_WordFilter_test
