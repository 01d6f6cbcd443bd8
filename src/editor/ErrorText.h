#pragma once

#include <QString>

#include <exception>

// The words the user is shown for an error of any layer: this system's errors by their
// own descriptions, library errors with their own messages.
[[nodiscard]] QString describeError(const std::exception_ptr &error);
