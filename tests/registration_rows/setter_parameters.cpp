// expect: a setter takes its getter's parameters and then the assigned value
#include "host/record_rows.h"

double FieldZKT(void* instance, int32_t offset, uint32_t littleEndian);
void SetFieldZKT(void* instance, int32_t offset, double value);

const MethodRecord kRows[] = {
    ASSIGNABLE_ROW(FieldZKT, "(offset as Integer, LittleEndian as boolean) as Double")};
