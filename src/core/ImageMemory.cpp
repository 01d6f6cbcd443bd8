/*
 * Asks malloc for fixed mmap and trim thresholds instead of self-adjusting ones.
 */
#include "ImageMemory.h"

#include <malloc.h>

void keepImageBuffersMapped()
{
    constexpr int kMiB = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, 64 * kMiB);
    mallopt(M_TRIM_THRESHOLD, 256 * kMiB);
}
