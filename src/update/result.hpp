#pragma once
// A value or the text of an error; every updater step answers one.

#include <string>
#include <utility>
#include <variant>

namespace nappity::update {

template <typename T>
class Expected {
 public:
  static Expected ok(T value) { return Expected(std::move(value)); }
  static Expected fail(std::string message) { return Expected(Error{std::move(message)}); }
  bool has_value() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return has_value(); }
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const std::string& error() const { return std::get<Error>(v_).message; }

 private:
  struct Error {
    std::string message;
  };
  explicit Expected(T value) : v_(std::move(value)) {}
  explicit Expected(Error e) : v_(std::move(e)) {}
  std::variant<T, Error> v_;
};

struct Done {};
using Step = Expected<Done>;

inline Step ok() { return Step::ok(Done{}); }

}  // namespace nappity::update
