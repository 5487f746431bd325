// A library may include what it depends on through another one, and headers no library owns.
#include "top/Top.h"

#include <vector>

#include "generated/Made.inc"
#include "low/Low.h"

int Top() {
    return Mid() + Low();
}
