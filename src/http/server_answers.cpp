/*
 * Turns a request's routing and handling into the wire text of an answer: choose_route fills
 * request.matches and picks a route, route_answer runs its handler and turns an exception or a
 * missing answer into an error page, and held_answer charges the text to the connection's budget
 * hold.
 */
#include "http/server_answers.h"

#include <utility>

#include "common/error.h"
#include "common/work_budget.h"
#include "http/http_wire.h"

namespace brisendal {

HttpResponse error_response(std::exception_ptr ep) {
  std::string class_name = "Exception";
  std::string message;
  int status = 0;
  try {
    // Rethrowing recovers the exception's type; only an Error supplies its class name and status.
    std::rethrow_exception(ep);
  } catch (const Error& e) {
    class_name = e.class_name();
    message = e.what();
    status = e.http_status();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  const ErrorPage page = error_page(class_name, message, status);
  HttpResponse response;
  response.status = page.status;
  response.content_type = "text/html";
  response.body = page.html;
  return response;
}

HttpResponse refusal_response(int status) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.body = refusal_answer(reason_phrase(status));
  return response;
}

HttpResponse budget_spent_response(std::chrono::milliseconds budget) {
  return error_response(std::make_exception_ptr(EWorkBudgetExceeded(work_budget_message(budget))));
}

const Route* choose_route(const std::vector<Route>& routes, const Route* fallback,
                          HttpRequest& request) {
  const Route* chosen = nullptr;
  std::vector<std::string> parameters;
  for (const Route& route : routes) {
    if (match_route(route.pattern, request.path, parameters)) {
      chosen = &route;
      break;
    }
  }
  if (!chosen) {
    chosen = fallback;
    parameters.clear();
  }
  // matches[0] is the whole path and the parameters follow from 1, in the group numbers
  // route_parameter_group gives; the fallback gets none.
  request.matches.assign(1, request.path);
  for (std::string& p : parameters) request.matches.push_back(std::move(p));
  return chosen;
}

std::string route_answer(const Route* chosen, HttpRequest& request) {
  HttpResponse response;
  if (!chosen) return response_text(refusal_response(404));
  try {
    chosen->handler(request, response);
  } catch (...) {
    // An answer already set by the handler stands: nothing further is sent.
    if (!response.answered()) response = error_response(std::current_exception());
  }
  if (!response.answered()) {
    response = error_response(std::make_exception_ptr(Error("The route handler gave no answer")));
  }
  // Swapping with an empty string frees the body's capacity before the answer text is built, which
  // clear would keep.
  std::string().swap(request.body);
  std::string text = response_text(response);
  // An answer to HEAD carries the headers of the answer to GET, not its body.
  if (request.method == "HEAD") text.resize(text.size() - response.body.size());
  return text;
}

std::string held_answer(BudgetHold& hold, std::string text) {
  // A small answer is held even over the limit; a large one that does not fit is replaced by a 503
  // refusal, itself held regardless.
  if (text.size() <= kSmallAnswer) {
    hold.hold_anyway(text.size());
    return text;
  }
  if (hold.hold(text.size())) return text;
  std::string refusal = response_text(refusal_response(503));
  hold.hold_anyway(refusal.size());
  return refusal;
}

}  // namespace brisendal
