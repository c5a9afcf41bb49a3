// The numeric rules of the field members, each restated from its definition
// a bit at a time: decimal text read a character at a time, and Doubles
// taken apart into sign, exponent and significand. No conversion between
// integers and Doubles is left to the compiler, so the model shares none of
// its rounding with the code it checks.
#pragma once

#include <stdint.h>

#include <span>

namespace zkt_model {

// Digits from the first character on, until any other character (a zero
// byte included) or the end; value * 10 + digit, modulo 2^64.
uint64_t DecimalToUInt64(std::span<const uint8_t> text);
// As above, but a first "-" anywhere before the end marks the number
// negative and is passed over; a second one ends the parse. The result is
// the signed value's bit pattern.
uint64_t DecimalToInt64(std::span<const uint8_t> text);

// Toward zero; NaN, the infinities and everything outside [-2^63, 2^63) give -2^63.
int64_t DoubleToInt64(double value);
// [2^63, 2^64) keeps its value; from 2^64 up, +infinity included, 0;
// everything else, NaN included, the pattern of DoubleToInt64.
uint64_t DoubleToUInt64(double value);

// The nearest Double, ties to the one with the even significand.
double Int64ToDouble(int64_t value);
double UInt64ToDouble(uint64_t value);

}  // namespace zkt_model
