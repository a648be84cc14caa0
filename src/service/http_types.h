#pragma once

// The HTTP server's request and response objects, declared for headers that
// only pass them on; the .cpp files that use them include <httplib.h>.

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib
