#pragma once

#include "imaging/ImageFiles.h"

#include <QString>

// Why an image file could not be read, so that the user learns what to do about it
// instead of a bare "unreadable".
enum class ImageReadFailure {
    missing,          // no file at that path
    permissionDenied, // the file or a folder on its path may not be read
    directory,        // a folder, not a file
    symlinkLoop,      // symbolic links that lead to each other
    notRegularFile,   // a pipe, a device or a socket: reading could block or never end
    tooLarge,         // more pixels than accepted for what the image is read as
    unsupportedType,  // not an image of a type the application opens
    damaged,          // the image data is damaged or cut short
    systemError,      // any other failure of the file system, described by it
    cancelled,        // the application is quitting and stopped the decode
};

// A short lower-case phrase for the failure, e.g. "not a regular file"; a system
// error passes its own text through.
[[nodiscard]] QString reason(ImageReadFailure failure, const QString &systemText = {});

// The same as a sentence with a capital and a full stop, for messages such as
// "Couldn't read IMG.jpg. Not a regular file."
[[nodiscard]] QString sentence(ImageReadFailure failure, const QString &systemText = {});

// Thrown by the reading helpers: an unreadable ImageFileException that also says why.
class ImageReadException : public ImageFileException
{
public:
    explicit ImageReadException(ImageReadFailure failure, QString systemText = {})
        : ImageFileException(ImageEncodingError::unreadable), m_failure(failure), m_systemText(std::move(systemText))
    {
    }
    [[nodiscard]] ImageReadFailure failure() const { return m_failure; }
    [[nodiscard]] QString reason() const { return ::reason(m_failure, m_systemText); }
    [[nodiscard]] QString sentence() const { return ::sentence(m_failure, m_systemText); }

private:
    ImageReadFailure m_failure;
    QString m_systemText;
};
