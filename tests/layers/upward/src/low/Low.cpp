// Reaches up into the library above.
#include "top/Top.h"

int Low() {
    return Top();
}
