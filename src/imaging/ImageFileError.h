#pragma once

#include <QString>

#include <exception>

// The error of the image-file helpers. It has no text of its own: where it reaches
// the user it is shown with the generic description of its case.
enum class ImageEncodingError {
    unreadable,   // an image file cannot be opened or decoded
    encodeFailed, // an encoder cannot be created or cannot finish
};

[[nodiscard]] QString description(ImageEncodingError error);

// Thrown by the image-file helpers and encoders; carries one ImageEncodingError case.
class ImageFileException : public std::exception
{
public:
    explicit ImageFileException(ImageEncodingError error) : m_error(error) {}
    [[nodiscard]] ImageEncodingError error() const { return m_error; }
    [[nodiscard]] const char *what() const noexcept override;

private:
    ImageEncodingError m_error;
};

