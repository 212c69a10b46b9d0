/*
 * Keeps the one process-wide generator, built with seed 1 on first use.
 */
#include "platform/Random.h"

namespace platform {

Random15& GlobalRandom() {
    static Random15 generator(1);
    return generator;
}

}  // namespace platform
