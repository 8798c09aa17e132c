#include "imaging/PageMemory.h"

#include <malloc.h>

namespace ll::imaging {

void KeepPageBuffersForReuse() {
#if defined(__GLIBC__)
    // Fixing the thresholds also stops glibc's own adjustment of them.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace ll::imaging
