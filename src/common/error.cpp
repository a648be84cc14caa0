/*
 * Defines the error constructors: each subclass hands Error its message and a fixed class name,
 * and Error keeps the class name and HTTP status beside the runtime_error message.
 */
#include "common/error.h"

namespace brisendal {

Error::Error(const std::string& message, std::string class_name, int http_status)
    : std::runtime_error(message), class_name_(std::move(class_name)), http_status_(http_status) {}

// An empty detail gives "Range check error"; detail "i = 5" gives "Range check error (i = 5)".
RangeError::RangeError(const std::string& detail)
    : Error(detail.empty() ? "Range check error" : "Range check error (" + detail + ")",
            "ERangeError") {}

ConvertError::ConvertError(const std::string& message) : Error(message, "EConvertError") {}

ListError::ListError(const std::string& message) : Error(message, "EStringListError") {}

MathError::MathError(const std::string& message) : Error(message, "EMathError") {}

MathError::MathError(const std::string& message, std::string class_name)
    : Error(message, std::move(class_name)) {}

}  // namespace brisendal
