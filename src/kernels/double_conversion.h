// Conversions between 64-bit integers and Doubles with fixed results for
// every input. A Double becomes an integer by cutting toward zero; what lies
// outside the signed 64-bit range takes fixed patterns and never reaches a
// C++ conversion, which would be undefined for it. An integer becomes the
// nearest Double, ties to even.
#pragma once

#include "platform/libc.h"

namespace kernels {

// NaN, both infinities and every value outside (-2^63, 2^63) give -2^63,
// which is also the result for -2^63 itself.
int64_t DoubleToInt64(double value);
// [2^63, 2^64) keeps its value; 2^64, everything above it and +infinity give
// 0. Everything else, negatives and NaN included, is the bit pattern of
// DoubleToInt64.
uint64_t DoubleToUInt64(double value);

double Int64ToDouble(int64_t value);
double UInt64ToDouble(uint64_t value);

}  // namespace kernels
