// The near heap of QUELL.EXE: the memory between the data and the stack in
// the one data segment.  Plain code, so that the host's tests check it too.
//
// Blocks tile the heap from its start up to `top`; each begins with its size
// (header included), whose lowest bit marks it as in use.  Allocation takes
// the first free block that fits, merging free neighbours as it walks, and
// otherwise the room above top.  A free run that reaches top gives its room
// back to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quell::dos {

class NearHeap {
 public:
  void Init(char* begin, char* end) {
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    begin_ = top_ = reinterpret_cast<char*>((at + kAlign - 1) & ~std::uintptr_t{kAlign - 1});
    end_ = end;
  }

  void* Allocate(std::size_t bytes) {
    if (bytes > kLargest) return nullptr;
    std::size_t need = (bytes + sizeof(Header) + kAlign - 1) & ~(kAlign - 1);
    if (need < kSmallest) need = kSmallest;
    for (char* block = begin_; block < top_;) {
      if (!InUse(block)) {
        MergeFree(block);
        if (block >= top_) break;
        const std::size_t size = SizeOf(block);
        if (size >= need) {
          if (size - need >= 2 * kSmallest) {  // the rest stays a free block
            HeaderAt(block + need) = static_cast<Header>(size - need);
            HeaderAt(block) = static_cast<Header>(need);
          }
          HeaderAt(block) |= kUsed;
          return block + sizeof(Header);
        }
      }
      block += SizeOf(block);
    }
    if (static_cast<std::size_t>(end_ - top_) < need) return nullptr;
    char* block = top_;
    top_ += need;
    HeaderAt(block) = static_cast<Header>(need) | kUsed;
    return block + sizeof(Header);
  }

  void Release(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - sizeof(Header);
    HeaderAt(block) &= ~kUsed;
    MergeFree(block);
  }

  // The most that one allocation can get now.
  std::size_t LargestFree() {
    std::size_t best = static_cast<std::size_t>(end_ - top_);
    for (char* block = begin_; block < top_;) {
      if (!InUse(block)) {
        MergeFree(block);
        if (block >= top_) {
          best = static_cast<std::size_t>(end_ - top_);
          break;
        }
        if (SizeOf(block) > best) best = SizeOf(block);
      }
      block += SizeOf(block);
    }
    return best > sizeof(Header) ? best - sizeof(Header) : 0;
  }

 private:
  using Header = std::uint32_t;
  static constexpr std::size_t kAlign = 4;
  static constexpr std::size_t kSmallest = 8;
  static constexpr std::size_t kLargest = 0xFFF0;
  static constexpr Header kUsed = 1;

  static Header& HeaderAt(char* block) { return *reinterpret_cast<Header*>(block); }
  static std::size_t SizeOf(char* block) { return HeaderAt(block) & ~kUsed; }
  static bool InUse(char* block) { return (HeaderAt(block) & kUsed) != 0; }

  // Joins the free blocks that follow a free block.
  void MergeFree(char* block) {
    for (;;) {
      char* next = block + SizeOf(block);
      if (next == top_) {
        top_ = block;
        return;
      }
      if (InUse(next)) return;
      HeaderAt(block) = static_cast<Header>(SizeOf(block) + SizeOf(next));
    }
  }

  char* begin_ = nullptr;
  char* top_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace quell::dos
