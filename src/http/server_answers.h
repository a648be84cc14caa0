#pragma once

// The answers the HTTP server makes apart from any socket: the route of a
// request and its handler's answer as sent, the error page of a handler
// that throws, the refusals, and an answer held on the memory budget.

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "http/http_types.h"
#include "http/memory_budget.h"
#include "http/routes.h"

namespace brisendal {

// Answers up to this size are sent even when the memory budget is spent (a
// refusal, the time, an error page): the budget stops what grows with the
// request, and the cap on connections bounds these.
inline constexpr std::size_t kSmallAnswer = 32 * 1024;

// The error page of the exception: its class, message and status (500 for
// anything not an Error).
HttpResponse error_response(std::exception_ptr ep);
// A refusal of the server: { "success" : "False", "reason" : <reason phrase> }.
HttpResponse refusal_response(int status);
// The page of a request whose work budget was spent while it waited.
HttpResponse budget_spent_response(std::chrono::milliseconds budget);

// The first route whose pattern matches the request's path, else `fallback`
// (nullptr: none). Sets the request's matches: the path, then the route's
// parameters.
const Route* choose_route(const std::vector<Route>& routes, const Route* fallback,
                          HttpRequest& request);
// Runs the handler of `chosen` (404 without one) and gives the answer as
// sent: the error page when it throws before answering, the headers only
// for HEAD. The request's body is gone afterwards, so that a large one is
// not kept beside its answer.
std::string route_answer(const Route* chosen, HttpRequest& request);

// Holds `text` on the budget until it is sent: a small answer always, a
// large one when it fits; a large one that does not fit becomes the 503
// refusal (held instead).
std::string held_answer(BudgetHold& hold, std::string text);

}  // namespace brisendal
