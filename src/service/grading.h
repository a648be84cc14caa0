#pragma once

// The grading route "/veskacgr".

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace brisendal {

void VESKA_CGR(const httplib::Request& REQ, httplib::Response& RES);

}  // namespace brisendal
