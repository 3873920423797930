// HostUtf16String: the host libraries' UTF-16 text, 16-bit code units in
// memory from the SmallBlockAllocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <compare>
#include <cwchar>
#include <functional>
#include <ios>
#include <string>
#include <type_traits>

#include "hostlibs/tarnbase/small_block_allocator.h"

namespace tarnbase::utility {

// Character traits for unsigned 16-bit code units (the standard library
// supplies traits only for its own character types).
struct Utf16UnitTraits {
    using char_type = unsigned short;
    using int_type = std::uint_least32_t;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;
    using comparison_category = std::strong_ordering;

    static constexpr void assign(char_type& to, const char_type& from) noexcept { to = from; }
    static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
    static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }
    // Orders by the numeric value of the units, not by code point: U+10000, stored as D800 DC00,
    // sorts before U+FFFD because 0xD800 is less than 0xFFFD. With n of 0 the ranges count as
    // equal.
    static constexpr int compare(const char_type* a, const char_type* b, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }
    // Stops at the first zero unit, so s must be non-null and zero-terminated.
    static constexpr std::size_t length(const char_type* s) noexcept {
        std::size_t n = 0;
        while (s[n] != 0) ++n;
        return n;
    }
    static constexpr const char_type* find(const char_type* s, std::size_t n, const char_type& c) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] == c) return s + i;
        }
        return nullptr;
    }
    static constexpr char_type* move(char_type* to, const char_type* from, std::size_t n) noexcept {
        if (n == 0 || to == from) return to;
        // Overlapping ranges: copy backwards when the target starts inside the source.
        bool backwards = false;
        // Constant evaluation does not allow ordering pointers into unrelated arrays but does
        // allow testing them for equality, so the target is compared with each source position
        // after the first.
        if (std::is_constant_evaluated()) {
            for (std::size_t i = 1; i < n; ++i) backwards = backwards || (from + i == to);
        } else {
            // std::less gives a total order even for pointers into different arrays, where the
            // built-in < leaves the result unspecified.
            backwards = std::less<const char_type*>{}(from, to) && std::less<const char_type*>{}(to, from + n);
        }
        // With to at from + 1 and n of 3, units a, b, c are written last first, so each is read
        // before it is overwritten; a forward loop would write a to all three places.
        if (backwards) {
            for (std::size_t i = n; i > 0; --i) to[i - 1] = from[i - 1];
        } else {
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        }
        return to;
    }
    // Copies front to back without an overlap check; ranges that may overlap must go through move.
    static constexpr char_type* copy(char_type* to, const char_type* from, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        return to;
    }
    static constexpr char_type* assign(char_type* s, std::size_t n, char_type c) noexcept {
        for (std::size_t i = 0; i < n; ++i) s[i] = c;
        return s;
    }
    static constexpr char_type to_char_type(int_type c) noexcept { return char_type(c); }
    static constexpr int_type to_int_type(char_type c) noexcept { return int_type(c); }
    static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
    // int_type is wider than a unit, so no converted unit equals this value; even 0xFFFF stays
    // distinct from end of file.
    static constexpr int_type eof() noexcept { return int_type(0xFFFFFFFFu); }
    static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

}  // namespace tarnbase::utility

using HostUtf16String = std::basic_string<unsigned short, tarnbase::utility::Utf16UnitTraits,
                                          tarnbase::utility::SmallBlockAllocator::STLAllocator<unsigned short>>;
