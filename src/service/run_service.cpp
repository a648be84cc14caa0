/*
 * Runs the service in a fixed order: keeps the command line, tunes the allocator, removes stale
 * work files, prints the option lines and starts the pool, then binds and serves. Each failure
 * returns exit code 1, and bind and run failures also print a console line.
 */
#include "service/run_service.h"

#include <csignal>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "http/http_server.h"
#include "processes/indigo_pool.h"
#include "service/route_table.h"
#include "service/startup.h"

namespace brisendal {

int run_service(const std::vector<std::string>& arguments) {
  // A caller that hangs up must not kill the process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  keep_command_line(arguments);
  tune_allocator();
  clean_work_folder();
  const StartOptions options = read_start_arguments(arguments);
  for (const std::string& line : options.console_lines) console_line(line);
  if (!start_indigo_pool()) return 1;

  HttpServer server(route_table());
  int port = 0;
  try {
    port = server.bind("0.0.0.0", options.port);
  } catch (const Error& e) {
    console_line(e.what());
    return 1;
  }
  // The ready line names the port that bind returned.
  console_line(ready_line(port));
  if (!server.run()) {
    console_line("The server stopped: it could not accept connections on port " + format_int(port));
    return 1;
  }
  return 0;
}

}  // namespace brisendal
