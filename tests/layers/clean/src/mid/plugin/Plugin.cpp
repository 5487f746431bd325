// Owned by top: it may include top's headers.
#include "top/Top.h"

int Plugin() {
    return Top();
}
