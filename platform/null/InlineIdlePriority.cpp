/*
 * Runs the job directly on the calling thread, before returning.
 */
#include "platform/IdlePriority.h"

namespace platform {

void RunOnCaller(const std::function<void()>& job) { job(); }

}  // namespace platform
