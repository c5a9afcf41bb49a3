// The Double a field reads as is the nearest one, ties to even. A Double
// stored into a field is cut toward zero; what lies outside the signed 64-bit
// range takes fixed patterns (see kernels/double_conversion.h).
#include "memoryblock/numeric_fields.h"

#include "kernels/double_conversion.h"
#include "memoryblock/field_codec.h"

namespace {

double DoubleOfULong(uint64_t unit) { return static_cast<double>(static_cast<uint32_t>(unit)); }
double DoubleOfInt64(uint64_t unit) { return kernels::Int64ToDouble(static_cast<int64_t>(unit)); }

// A 32-bit field keeps the low 32 bits of the signed conversion, so -1.0
// stores 0xFFFFFFFF and 2^32 stores 0.
uint64_t Int64OfDouble(double value) {
  return static_cast<uint64_t>(kernels::DoubleToInt64(value));
}

}  // namespace

FIELD_ROW(ULong, double, 4, DoubleOfULong, Int64OfDouble)
FIELD_ROW(Int64Double, double, 8, DoubleOfInt64, Int64OfDouble)
FIELD_ROW(UInt64Double, double, 8, kernels::UInt64ToDouble, kernels::DoubleToUInt64)
