// The median of measured times, for the Windows programs that time service
// round trips. Written on the C runtime alone, like them; it sorts the
// values in place.
#pragma once

#include <stdlib.h>

inline int compareTimes(const void* left, const void* right) {
    const double a = *static_cast<const double*>(left);
    const double b = *static_cast<const double*>(right);
    return a < b ? -1 : a > b ? 1 : 0;
}

inline double medianOf(double* values, int count) {
    if (count <= 0) {
        return 0;
    }
    qsort(values, static_cast<size_t>(count), sizeof *values, &compareTimes);
    return values[count / 2];
}
