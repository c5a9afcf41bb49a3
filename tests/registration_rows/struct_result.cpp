// expect: takes and returns only 32-bit words, pointers or Double
#include "host/record_rows.h"

struct Pair {
  int32_t first;
  int32_t second;
};
Pair PairZKT(void* instance);

const MethodRecord kRows[] = {METHOD_ROW(PairZKT, " as Integer")};
