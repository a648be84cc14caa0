#include <string>
#include <string_view>
#include <vector>

#include "processes/child_launcher.h"
#include "processes/indigo_pool.h"
#include "service/run_service.h"
#include "service/startup.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == brisendal::kIndigoWorkerArgument) {
    return brisendal::run_indigo_worker(argc, argv);
  }
  if (argc >= 2 && std::string_view(argv[1]) == brisendal::kChildLauncherArgument) {
    return brisendal::run_child_launcher(argc, argv);
  }
  // Before any child: file-size limits fail writes, orphans come here.
  brisendal::prepare_service_process();
  // The InChI program starts through a launcher of this same executable.
  brisendal::use_child_launcher_executable("/proc/self/exe");
  brisendal::start_child_launcher();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return brisendal::run_service(arguments);
}
