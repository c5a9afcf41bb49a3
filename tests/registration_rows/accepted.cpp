// Rows the compiler accepts: every kind of value that crosses to the host,
// and a setter that takes its getter's parameters and then the value.
#include "host/record_rows.h"

struct HostObjectOpaque;
using HostObject = HostObjectOpaque*;

double FieldZKT(HostObject instance, int32_t offset, uint32_t littleEndian);
void SetFieldZKT(HostObject instance, int32_t offset, uint32_t littleEndian, double value);
void PlainZKT(HostObject instance);

const MethodRecord kRows[] = {
    ASSIGNABLE_ROW(FieldZKT, "(offset as Integer, LittleEndian as boolean) as Double"),
    METHOD_ROW(PlainZKT, ""),
};
