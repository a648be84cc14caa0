// The in-process tests aromatize like the service: in worker processes, here
// started from the service binary; and they start the InChI program like
// the service, through the launcher of the service binary.

#include "processes/child_launcher.h"
#include "processes/indigo_pool.h"

namespace {

const bool kWorkersFromTheServiceBinary = [] {
  brisendal::use_indigo_worker_executable(BRISENDAL_BINARY);
  brisendal::use_child_launcher_executable(BRISENDAL_BINARY);
  return true;
}();

}  // namespace
