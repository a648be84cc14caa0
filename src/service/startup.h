#pragma once

// Command line of the service: which options were seen, the console lines
// they give and the listening port.
//
//   "--JWTNEEDED"  (exactly, case-sensitive): the grading route checks tokens
//   "--Port=N"     (anywhere in an argument): listen on N; 9090 when N is not
//                  an integer in 0..65535 or no such argument is given

#include <string>
#include <vector>

namespace brisendal {

inline constexpr int kDefaultPort = 9090;

struct StartOptions {
  std::string SUBSTRPORT;  // the port option prefix, "--Port="
  std::string TEXTJWT;     // "Yes" once "--JWTNEEDED" was seen
  std::string TEXTPORT;    // "Yes" once an argument containing the prefix was seen
  std::string PORTNB;      // the port text of the last such argument
  int port = kDefaultPort;
  // The start-up lines for the console, in order (the ready line comes later,
  // once the port is bound).
  std::vector<std::string> console_lines;
};

// Reads the arguments (without the program name), first to last.
StartOptions read_start_arguments(const std::vector<std::string>& arguments);

// The ready line for the port the server really bound.
std::string ready_line(int bound_port);

// True when an argument equals "--JWTNEEDED" exactly.
bool token_check_requested(const std::vector<std::string>& arguments);

// The process's command line (without the program name), kept once by the
// start-up before the server accepts anything and only read afterwards.
void keep_command_line(std::vector<std::string> arguments);

// Keeps the allocator from handing the graphs' arc tables (about 130 KiB each,
// several per structure) back to the system and mapping them afresh on every
// request: blocks up to 4 MiB come from the heap and freed memory is kept.
void tune_allocator();
const std::vector<std::string>& command_line_arguments();

// Sets up the service's own process before it starts any other: a file-size
// limit (SIGXFSZ) fails the write that passes it rather than killing the
// process (the children it starts get the default action back), and the
// process is a subreaper, so that what a lost program launcher's programs
// leave comes to it to be ended (child_launcher.h). False when the system
// refuses either.
bool prepare_service_process();

// Removes the InChI work files in temp_stock of the current directory that
// were left by a process that ended without removing them (older than a
// minute; no running call keeps one that long).
void clean_work_folder();

}  // namespace brisendal
