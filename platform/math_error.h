// The platform's floating-point failures. Hardware traps stay off: code
// that must fail on an invalid operation, a division by zero or an overflow
// checks for it and throws one of these.
#pragma once

#include <cmath>
#include <stdexcept>

namespace platform {

class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

// Passes a finite result through; NaN raises EInvalidOp, infinity EOverflow.
inline long double CheckFloatResult(long double value) {
  if (std::isnan(value)) throw EInvalidOp();
  if (std::isinf(value)) throw EOverflow();
  return value;
}

}  // namespace platform
