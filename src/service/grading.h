#pragma once

// The grading route "/veskacgr".

#include "service/http_types.h"

namespace brisendal {

void VESKA_CGR(const httplib::Request& REQ, httplib::Response& RES);

}  // namespace brisendal
