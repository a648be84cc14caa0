// The route handler around the grading: the call taken from the request, the
// answer handed back through the reply routine.

#include <utility>

#include "grading/grading.h"
#include "http/routes.h"
#include "service/route_table.h"
#include "service/startup.h"

namespace brisendal {

void VESKA_CGR(const HttpRequest& REQ, HttpResponse& RES) {
  GradingCall call;
  call.authorization = REQ.header("Authorization");
  call.method = REQ.method;
  call.remote_addr = REQ.remote_addr;
  call.body = REQ.body;
  GradingSettings settings;
  settings.token_check = token_check_requested(command_line_arguments());
  settings.work_start = REQ.received;
  GradingAnswer answer = grade_request(call, settings);
  JSONRESPONSE(RES, std::move(answer.body), answer.status);
}

}  // namespace brisendal
