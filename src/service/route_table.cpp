/*
 * Builds the service's route list and the handlers and answer texts of the time and greeting
 * routes. Each of these answers is a JSON object with one string member, built by JsonObjectWriter
 * and sent with status 200 through JSONRESPONSE.
 */
#include "service/route_table.h"

#include <ctime>

#include "common/convert.h"
#include "common/json_writer.h"

namespace brisendal {

std::vector<Route> route_table() {
  return {
      {"/time", &TIMEENDPOINT, true, true},
      {"/veskacgr", &VESKA_CGR, false, false},
      {"/greeting/:name", &GREETINGENDPOINT, false, true},
  };
}

void TIMEENDPOINT(const HttpRequest&, HttpResponse& RES) {
  JSONRESPONSE(RES, time_answer(local_time_text()), 200);
}

void GREETINGENDPOINT(const HttpRequest& REQ, HttpResponse& RES) {
  // The pattern passed here is the same text as the greeting entry in route_table.
  JSONRESPONSE(RES, greeting_answer(route_parameter(REQ, "/greeting/:name", "name")), 200);
}

std::string time_answer(std::string_view time_text) {
  return JsonObjectWriter().add_string("time", time_text).render();
}

std::string greeting_answer(std::string_view name) {
  return JsonObjectWriter().add_string("greeting", "Hello, " + std::string(name)).render();
}

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this local struct instead of shared static storage, which matters because
  // handlers run on the server's threads.
  localtime_r(&now, &local);
  return format_int(local.tm_hour, 0, 2) + ":" + format_int(local.tm_min, 0, 2) + ":" +
         format_int(local.tm_sec, 0, 2);
}

}  // namespace brisendal
