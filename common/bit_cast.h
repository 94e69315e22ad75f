#pragma once
// The library's bit_cast: the object representation of a value read as
// another type of the same size, as C++20's std::bit_cast (which not every
// standard library the library is built with has), over the compiler's
// built-in.  Internal to the library.

#include <type_traits>

namespace gmpe {

template <class To, class From>
  requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>)
[[nodiscard, gnu::always_inline]] constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

}  // namespace gmpe
