// The DOS build's near heap, checked over a buffer of the host.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/dos/near_heap.h"

namespace quell::dos {
namespace {

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { heap.Init(memory, memory + sizeof memory); }
  alignas(8) char memory[4096];
  NearHeap heap;
};

TEST_F(Heap, GivesWhatFitsAndNothingBeyond) {
  const std::size_t all = heap.LargestFree();
  EXPECT_EQ(all, sizeof memory - 4);
  void* p = heap.Allocate(all);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap.LargestFree(), 0u);
  EXPECT_EQ(heap.Allocate(1), nullptr);
  heap.Release(p);
  EXPECT_EQ(heap.LargestFree(), all);
  EXPECT_EQ(heap.Allocate(all + 1), nullptr);
}

TEST_F(Heap, FreedNeighboursJoinIntoOneBlock) {
  void* a = heap.Allocate(100);
  void* b = heap.Allocate(200);
  void* c = heap.Allocate(300);
  ASSERT_TRUE(a && b && c);
  heap.Release(b);
  heap.Release(a);
  // a and b together hold 300 bytes and more: the next 300 bytes go there.
  void* d = heap.Allocate(300);
  EXPECT_EQ(d, a);
  EXPECT_LT(static_cast<char*>(d), static_cast<char*>(c));
}

TEST_F(Heap, TheLastBlockGivesItsRoomBack) {
  const std::size_t all = heap.LargestFree();
  void* a = heap.Allocate(1000);
  void* b = heap.Allocate(1000);
  heap.Release(b);
  EXPECT_EQ(heap.LargestFree(), all - 1004);
  heap.Release(a);
  EXPECT_EQ(heap.LargestFree(), all);
}

TEST_F(Heap, ABigFreeBlockIsSplit) {
  void* big = heap.Allocate(2000);
  void* guard = heap.Allocate(10);  // keeps big from going back to the top
  heap.Release(big);
  void* x = heap.Allocate(500);
  void* y = heap.Allocate(500);
  EXPECT_EQ(x, big);
  EXPECT_GT(static_cast<char*>(y), static_cast<char*>(x));
  EXPECT_LT(static_cast<char*>(y), static_cast<char*>(guard));
}

// Many allocations and releases: no two live blocks overlap, and what was
// written into each is still there.
TEST_F(Heap, LiveBlocksKeepTheirBytes) {
  struct Live {
    char* p;
    std::size_t size;
    char fill;
  };
  std::vector<Live> live;
  std::mt19937 random(12345);
  int refused = 0;
  for (int step = 0; step < 5000; ++step) {
    if (!live.empty() && random() % 3 == 0) {
      const std::size_t i = random() % live.size();
      for (std::size_t k = 0; k < live[i].size; ++k) ASSERT_EQ(live[i].p[k], live[i].fill) << "step " << step;
      heap.Release(live[i].p);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const std::size_t size = 1 + random() % 300;
    char* p = static_cast<char*>(heap.Allocate(size));
    if (!p) {
      ++refused;
      continue;
    }
    ASSERT_GE(p, memory);
    ASSERT_LE(p + size, memory + sizeof memory);
    const char fill = static_cast<char>(step);
    std::memset(p, fill, size);
    live.push_back({p, size, fill});
  }
  EXPECT_GT(refused, 0);  // the heap did run full now and then
  for (const Live& l : live)
    for (std::size_t k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.fill);
  for (const Live& l : live) heap.Release(l.p);
  EXPECT_EQ(heap.LargestFree(), sizeof memory - 4);
}

}  // namespace
}  // namespace quell::dos
