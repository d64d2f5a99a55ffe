// The public header as C++: the same checks as the C dialects, compiled as
// C++ with -pedantic-errors.
#include "header_c.c"
