/*
 * Gives each ImageEncodingError case two texts: a fixed sentence numbered in enum order, and a
 * static C string from what(), which allocates nothing and so can be noexcept.
 */
#include "ImageFileError.h"

QString description(ImageEncodingError error)
{
    switch (error) {
    case ImageEncodingError::unreadable:
        return QStringLiteral("The operation couldn’t be completed. (ImageEncodingError error 0.)");
    case ImageEncodingError::encodeFailed:
        return QStringLiteral("The operation couldn’t be completed. (ImageEncodingError error 1.)");
    }
    return {};
}

const char *ImageFileException::what() const noexcept
{
    return m_error == ImageEncodingError::unreadable ? "image unreadable" : "image encoding failed";
}
