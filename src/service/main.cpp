#include "common/console.h"

int main() {
  brisendal::console_line("brisendal");
  return 0;
}
