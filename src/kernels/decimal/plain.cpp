/*
 * Writes digits backwards from the end, since division yields the lowest first.
 */
#include "kernels/decimal/decimal.h"

namespace kernels::plain {

void FormatUInt64(uint64_t value, DecimalText& text) {
  char* next = text.buffer + DecimalText::kCapacity;
  *next = '\0';
  // Tested after writing, so 0 still gives one digit.
  do {
    *--next = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  text.first = next;
}

}  // namespace kernels::plain
