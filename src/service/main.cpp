#include <string>
#include <vector>

#include "service/http_server.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return brisendal::run_service(arguments);
}
