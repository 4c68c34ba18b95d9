// Wrapping 16-bit arithmetic for print-file numbers.
#pragma once

#include <cstdint>

namespace gelvane {

// Print-file numbers are 16-bit two's complement and wrap without notice.
// Signed overflow is undefined, so results go through uint16_t.
constexpr std::int16_t wrap16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}
constexpr std::int16_t add16(std::int16_t a, std::int16_t b) { return wrap16(a + b); }
constexpr std::int16_t sub16(std::int16_t a, std::int16_t b) { return wrap16(a - b); }
constexpr std::int16_t mul16(std::int16_t a, std::int16_t b) { return wrap16(a * b); }
constexpr std::int16_t neg16(std::int16_t a) { return wrap16(-static_cast<std::int32_t>(a)); }

// Folds one decimal digit into a 16-bit accumulator: value * 10 + digit, wrapping.
constexpr std::int16_t fold_digit16(std::int16_t value, int digit) {
    return wrap16(static_cast<std::int32_t>(value) * 10 + digit);
}

// Signed 16-bit division as the 16-bit machine does it: truncating toward
// zero, with -32768 / -1 wrapping to -32768 instead of trapping. A zero
// divisor gives 0 (callers guarantee it never happens; this keeps it defined).
constexpr std::int16_t div16(std::int16_t a, std::int16_t b) {
    return b == 0 ? std::int16_t{0} : wrap16(static_cast<std::int32_t>(a) / b);
}
constexpr std::int16_t mod16(std::int16_t a, std::int16_t b) {
    return b == 0 ? std::int16_t{0} : wrap16(static_cast<std::int32_t>(a) % b);
}

// Quotient and remainder as div16 and mod16 give them. A divisor of 1..8
// (the dots of a byte, which pixel setters divide by for every dot) costs
// a multiplication by ceil(2^20 / b) and a shift instead of a division:
// for |a| <= 2^15 the rounding error of the reciprocal, under 8 * 2^15,
// stays below 2^20, so the quotient is exact.
struct quot_rem16 {
    std::int16_t quot, rem;
};
constexpr quot_rem16 divmod16(std::int16_t a, std::int16_t b) {
    if (b < 1 || b > 8) return {div16(a, b), mod16(a, b)};
    constexpr std::uint32_t recip[9] = {0, 1048576, 524288, 349526, 262144, 209716, 174763, 149797, 131072};
    const std::uint32_t m = a < 0 ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(a)) : static_cast<std::uint32_t>(a);
    const std::int32_t q = static_cast<std::int32_t>((std::uint64_t{m} * recip[b]) >> 20);
    const std::int32_t quot = a < 0 ? -q : q;
    return {static_cast<std::int16_t>(quot), static_cast<std::int16_t>(a - quot * b)};
}

// Decision terms of long lines need more than 16 bits; they wrap the same
// way rather than overflowing.
constexpr std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
constexpr std::int32_t add32(std::int32_t a, std::int32_t b) { return wrap32(static_cast<std::int64_t>(a) + b); }

// Arithmetic right shift (rounds toward minus infinity), defined for negatives.
constexpr std::int16_t sar16(std::int16_t a, int n) {
    return static_cast<std::int16_t>(a >> n);  // C++20: arithmetic shift on signed values
}

}  // namespace gelvane
