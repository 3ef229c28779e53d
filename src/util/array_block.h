#pragma once
// Arrays of plain records in one block, for tables read once into records
// that are then kept: the block is sized for every array before any is
// filled, and a block of some size is mapped in huge pages (big_alloc.h), so
// filling the arrays costs a few page faults instead of one per 4 KiB. The
// records are never destroyed: only trivially destructible types fit.

#include <cassert>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace wren::util {

// Blocks of at least this size come from the kernel, in huge pages where
// they fill them (allocate_mapped).
inline constexpr std::size_t array_block_huge_bytes = std::size_t{128} << 10;

class ArrayBlock {
 public:
  // Where each array goes: every array is planned, then the block made.
  class Plan {
   public:
    // Room for `count` records of T after the arrays planned so far; the
    // place to pass to ArrayBlock::array.
    template <class T>
    std::size_t add(std::size_t count) {
      static_assert(std::is_trivially_destructible_v<T>, "records in an ArrayBlock are never destroyed");
      static_assert(alignof(T) <= alignof(std::max_align_t));
      bytes_ = (bytes_ + alignof(T) - 1) / alignof(T) * alignof(T);
      const std::size_t at = bytes_;
      bytes_ += count * sizeof(T);
      return at;
    }
    std::size_t bytes() const { return bytes_; }

   private:
    std::size_t bytes_ = 0;
  };

  // An array being filled, one record after another, up to its planned size.
  template <class T>
  class Filler {
   public:
    Filler(T* first, std::size_t capacity) : first_(first), capacity_(capacity) {}
    template <class... Args>
    void emplace(Args&&... args) {
      assert(size_ < capacity_ && "array fuller than planned");
      std::construct_at(first_ + size_, T{std::forward<Args>(args)...});
      ++size_;
    }
    void push(const T& record) {
      assert(size_ < capacity_ && "array fuller than planned");
      std::construct_at(first_ + size_, record);
      ++size_;
    }
    T& back() { return first_[size_ - 1]; }
    // The records written so far; the planned size, once filled.
    std::span<const T> done() const { return {first_, size_}; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

   private:
    T* first_;
    std::size_t size_ = 0;
    std::size_t capacity_;
  };

  ArrayBlock() = default;
  explicit ArrayBlock(const Plan& plan);
  ~ArrayBlock();
  ArrayBlock(ArrayBlock&& other) noexcept
      : p_(std::exchange(other.p_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  ArrayBlock& operator=(ArrayBlock&& other) noexcept;
  ArrayBlock(const ArrayBlock&) = delete;
  ArrayBlock& operator=(const ArrayBlock&) = delete;

  // The array the plan put at `at`, `count` records long, to fill.
  template <class T>
  Filler<T> array(std::size_t at, std::size_t count) {
    return Filler<T>(reinterpret_cast<T*>(static_cast<std::byte*>(p_) + at), count);
  }

  std::size_t bytes() const { return bytes_; }

 private:
  void* p_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace wren::util
