// expect: takes and returns only 32-bit words, pointers or Double
#include "host/record_rows.h"

bool EqualZKT(void* instance, int32_t offset);

const MethodRecord kRows[] = {METHOD_ROW(EqualZKT, "(offset as Integer) as Boolean")};
