#pragma once

#include <QString>

// Access to a user-chosen file for the duration of one operation. A normal install
// reads files directly, so this does nothing; a sandboxed build starts and stops its
// portal access here.
class ScopedFileAccess
{
public:
    explicit ScopedFileAccess(const QString &path) : m_path(path) {}
    ~ScopedFileAccess() = default;
    ScopedFileAccess(const ScopedFileAccess &) = delete;
    ScopedFileAccess &operator=(const ScopedFileAccess &) = delete;

private:
    QString m_path;
};
