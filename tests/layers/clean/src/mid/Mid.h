/*
 * Returns one more than Low, which the lower layer supplies.
 */
#pragma once

#include "low/Low.h"

inline int Mid() {
    return Low() + 1;
}
