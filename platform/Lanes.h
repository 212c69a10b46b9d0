// The processor's vector instructions for the pixel inner loops: SSE2, which every x86-64 has,
// and AVX2 where the processor has it (code using it is compiled for it on its own and chosen
// by CpuHasAvx2 at run time).
#pragma once

#include <immintrin.h>

inline bool CpuHasAvx2() {
    __builtin_cpu_init();  // may run from a static initialiser, before the runtime has looked
    return __builtin_cpu_supports("avx2");
}
