#pragma once

// Checked floating-point operations. The hardware lets 0/0 become a NaN and
// x/0 or an overflow become an infinity; this system raises instead:
//   invalid operation (0/0, the square root or logarithm of a negative number,
//   any NaN result)          -> InvalidOpError  "Invalid floating point operation"
//   x/0 with x != 0, ln 0    -> ZeroDivideError "Floating point division by zero"
//   a finite result too big  -> OverflowError   "Floating point overflow"
// Underflow and inexact results pass silently.

#include <cmath>

#include "common/error.h"

namespace brisendal {

class InvalidOpError : public MathError {
 public:
  InvalidOpError() : MathError("Invalid floating point operation", "EInvalidOp") {}
};

class ZeroDivideError : public MathError {
 public:
  ZeroDivideError() : MathError("Floating point division by zero", "EZeroDivide") {}
};

class OverflowError : public MathError {
 public:
  OverflowError() : MathError("Floating point overflow", "EOverflow") {}
};

// The result of an operation on finite operands: a NaN raises the invalid
// operation, an infinity the overflow.
inline double checked_result(double r) {
  if (std::isnan(r)) throw InvalidOpError();
  if (std::isinf(r)) throw OverflowError();
  return r;
}

inline double checked_add(double a, double b) { return checked_result(a + b); }
inline double checked_sub(double a, double b) { return checked_result(a - b); }
inline double checked_mul(double a, double b) { return checked_result(a * b); }

inline double checked_div(double n, double d) {
  if (std::isnan(n) || std::isnan(d)) throw InvalidOpError();
  if (d == 0.0) {
    if (n == 0.0) throw InvalidOpError();
    throw ZeroDivideError();
  }
  return checked_result(n / d);
}

inline double checked_sqrt(double x) {
  if (std::isnan(x) || x < 0.0) throw InvalidOpError();
  return checked_result(std::sqrt(x));
}

inline double checked_ln(double x) {
  if (std::isnan(x) || x < 0.0) throw InvalidOpError();
  if (x == 0.0) throw ZeroDivideError();
  return checked_result(std::log(x));
}

inline double checked_exp(double x) { return checked_result(std::exp(checked_result(x))); }

}  // namespace brisendal
