// Memory for secrets the program holds (a password, a page state that
// carries one): each block is pages of its own, locked in memory where the
// system allows it, left out of core dumps (MADV_DONTDUMP) and wiped before
// it goes back. For the few long-lived secrets only: every block costs whole
// pages. Header-only, plain POSIX.
#pragma once

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

namespace vxo::platform {

template <class T>
struct SecretAllocator {
  using value_type = T;
  SecretAllocator() = default;
  template <class U>
  SecretAllocator(const SecretAllocator<U>&) {}

  static std::size_t Pages(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
  }
  T* allocate(std::size_t n) {
    const std::size_t size = Pages(n * sizeof(T));
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, size, MADV_DONTDUMP);
    ::mlock(p, size);  // best effort: a low RLIMIT_MEMLOCK only leaves it swappable
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t size = Pages(n * sizeof(T));
    ::explicit_bzero(p, n * sizeof(T));
    ::munlock(p, size);
    ::munmap(p, size);
  }
  template <class U>
  bool operator==(const SecretAllocator<U>&) const {
    return true;
  }
};

// A text in secret memory. Never kept inside the object itself (a short
// string's bytes would be), always in a block of its own.
class SecretText {
 public:
  SecretText() { text_.reserve(kInline + 1); }
  explicit SecretText(std::string_view text) : SecretText() { assign(text); }
  SecretText(const SecretText& other) : SecretText() { assign(other.view()); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecretText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ~SecretText() { clear(); }

  void assign(std::string_view text) {
    clear();
    if (text.size() > text_.capacity()) {
      Text bigger;
      bigger.reserve(text.size());
      text_.swap(bigger);
    }
    text_.assign(text.data(), text.size());
  }
  void clear() {
    ::explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }
  std::string_view view() const { return {text_.data(), text_.size()}; }
  const char* c_str() const { return text_.c_str(); }
  // A copy in ordinary memory, for a call that takes one; wipe it after
  // (WipeString, protect.h).
  std::string str() const { return std::string(view()); }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  static constexpr std::size_t kInline = 15;  // what a std::string keeps in itself
  using Text = std::basic_string<char, std::char_traits<char>, SecretAllocator<char>>;
  Text text_;
};

}  // namespace vxo::platform
