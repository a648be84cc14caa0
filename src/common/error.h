#pragma once

#include <stdexcept>
#include <string>

namespace brisendal {

// Base of every failure the system raises. Carries the message (what()), the
// class name that the HTTP error page shows, and an optional HTTP status
// (0: none, the error page then answers 500).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string class_name = "Exception",
                 int http_status = 0);

  const std::string& class_name() const noexcept { return class_name_; }
  int http_status() const noexcept { return http_status_; }

 private:
  std::string class_name_;
  int http_status_;
};

// An index, a subrange value or a counter outside its range.
class RangeError : public Error {
 public:
  explicit RangeError(const std::string& detail = {});
};

// A text that cannot be read as the number or Boolean asked for.
class ConvertError : public Error {
 public:
  explicit ConvertError(const std::string& message);
};

// Access to a string list entry that does not exist.
class ListError : public Error {
 public:
  explicit ListError(const std::string& message);
};

// Invalid floating-point operation: 0/0, division by zero, overflow, a NaN result.
class MathError : public Error {
 public:
  explicit MathError(const std::string& message);
  MathError(const std::string& message, std::string class_name);
};

// Throws RangeError unless lo <= v <= hi. `what` names the value in the message.
template <typename T, typename U, typename V>
inline void check_range(T v, U lo, V hi, const char* what = nullptr) {
  if (v < static_cast<T>(lo) || v > static_cast<T>(hi)) {
    throw RangeError(what ? std::string(what) + " = " + std::to_string(v) : std::string());
  }
}

}  // namespace brisendal
