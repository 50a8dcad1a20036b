// The built-in functions: their signatures (checked when an expression is
// compiled and when it runs) and their bodies. Internal to the evaluator.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result/error.hpp"
#include "output/jmespath/ref.hpp"

namespace nv::jmespath {

/// Argument types a parameter accepts, as a bit set.
enum ArgType : uint16_t {
  kNull = 1,
  kBoolean = 2,
  kNumber = 4,
  kString = 8,
  kArray = 16,
  kObject = 32,
  kExpref = 64,
  kArrayOfNumbers = 128,
  kArrayOfStrings = 256,
  kAny = kNull | kBoolean | kNumber | kString | kArray | kObject,
};

struct Function {
  std::string_view name;
  uint16_t params[2];
  uint8_t count;  // declared parameters
  bool variadic;  // the last parameter repeats; at least `count` arguments
  Result<Ref> (*body)(std::span<Ref> args);
};

/// The built-in named `name`, or nullptr.
const Function* FindFunction(std::string_view name);

/// Empty when `n` arguments suit `f`, else the complaint ("abs() takes 1 argument, got 2").
std::string ArityProblem(const Function& f, size_t n);

/// Checks each argument's type, then runs the function.
Result<Ref> CallFunction(const Function& f, std::span<Ref> args);

}  // namespace nv::jmespath
