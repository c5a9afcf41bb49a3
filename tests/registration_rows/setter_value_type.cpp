// expect: a setter takes its getter's parameters and then the assigned value
#include "host/record_rows.h"

double FieldZKT(void* instance, int32_t offset);
void SetFieldZKT(void* instance, int32_t offset, int32_t value);

const MethodRecord kRows[] = {ASSIGNABLE_ROW(FieldZKT, "(offset as Integer) as Double")};
