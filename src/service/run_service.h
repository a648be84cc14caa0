#pragma once

// The service assembled: the command line read, the Indigo pool started,
// the HTTP server given the route table, bound and run.

#include <string>
#include <vector>

namespace brisendal {

// The program: reads the command line (without the program name), prints the
// start-up lines, binds, prints the ready line and serves. Returns the exit
// code when the server cannot start or stops (it serves until killed).
int run_service(const std::vector<std::string>& arguments);

}  // namespace brisendal
