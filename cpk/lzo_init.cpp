#include "cpk/lzo_init.h"

#include <lzo/lzoconf.h>

void EnsureLzoInitialised() {
    static const int rc = lzo_init();
    (void)rc; // lzo_init only fails for a library built for another ABI
}
