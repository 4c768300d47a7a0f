// The application's error class: failures inside the windows are thrown as
// this and shown by the application's standard error display.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The error's text, as the error display shows it (UTF-8).
  std::string Message() const { return what(); }
};
