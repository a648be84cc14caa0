// The in-process tests aromatize like the service: in worker processes, here
// started from the service binary.

#include "service/indigo_pool.h"

namespace {

const bool kWorkersFromTheServiceBinary = [] {
  brisendal::use_indigo_worker_executable(BRISENDAL_BINARY);
  return true;
}();

}  // namespace
