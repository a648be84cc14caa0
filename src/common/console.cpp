/*
 * Builds each line with its line feed first, then writes and flushes it under one process-wide
 * mutex.
 */
#include "common/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brisendal {
namespace {
std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void console_line(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::lock_guard<std::mutex> lock(console_mutex());
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace brisendal
