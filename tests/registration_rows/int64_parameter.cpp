// expect: takes and returns only 32-bit words, pointers or Double
#include "host/record_rows.h"

void StoreZKT(void* instance, int64_t value);

const MethodRecord kRows[] = {METHOD_ROW(StoreZKT, "(value as Integer)")};
