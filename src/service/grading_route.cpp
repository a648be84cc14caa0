// The route handler around the grading: the one grading file that sees the
// HTTP server's header (it defines names such as ADD as macros).

#include <httplib.h>

#include "service/grading.h"
#include "service/routes.h"
#include "service/startup.h"

namespace brisendal {

void VESKA_CGR(const httplib::Request& REQ, httplib::Response& RES) {
  GradingCall call;
  call.authorization = REQ.get_header_value("Authorization");
  call.method = REQ.method;
  call.remote_addr = REQ.remote_addr;
  call.body = REQ.body;
  GradingSettings settings;
  settings.token_check = token_check_requested(command_line_arguments());
  const GradingAnswer answer = grade_request(call, settings);
  JSONRESPONSE(RES, answer.body, answer.status);
}

}  // namespace brisendal
