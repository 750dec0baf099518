/*
 * Holds either a success value or an error message in one variant, built through ok or fail.
 */
#pragma once
// A value or the text of an error: what every fallible native step answers.

#include <string>
#include <utility>
#include <variant>

namespace nappity {

template <typename T>
class Result {
 public:
  static Result ok(T value) { return Result(std::move(value)); }
  static Result fail(std::string message) { return Result(Error{std::move(message)}); }
  bool has_value() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return has_value(); }
  // std::get throws std::bad_variant_access when the other alternative is held, so test the result
  // before calling value() or error().
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const std::string& error() const { return std::get<Error>(v_).message; }

 private:
  // A type of its own, so that Result<std::string> still has two distinct alternatives.
  struct Error {
    std::string message;
  };
  explicit Result(T value) : v_(std::move(value)) {}
  explicit Result(Error e) : v_(std::move(e)) {}
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;

}  // namespace nappity
