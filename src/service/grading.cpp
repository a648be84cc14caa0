#include "service/grading.h"

#include <httplib.h>

#include "common/error.h"

namespace brisendal {

// Grading is not built yet: every call fails, and the error page answers.
void VESKA_CGR(const httplib::Request&, httplib::Response&) {
  throw Error("The grading route is not available yet");
}

}  // namespace brisendal
