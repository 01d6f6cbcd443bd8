#pragma once

// Which compiled copy of the post-processor's row kernels runs: the one for the
// processor (AVX2 and FMA where available), or the one for any x86-64. For tests
// and benchmarks that compare the two.
enum class AdjustmentKernels { bestAvailable, baseline };

void setAdjustmentKernels(AdjustmentKernels kernels);
