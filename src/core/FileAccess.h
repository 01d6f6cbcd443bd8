#pragma once

#include <QString>

// Access to a file or folder the user chose, held from start to stop. A normal install
// reads and writes such places directly, so starting always succeeds; a sandboxed
// build asks for its portal access here, and only here.
[[nodiscard]] inline bool startFileAccess(const QString &path)
{
    return !path.isEmpty();
}

inline void stopFileAccess(const QString &path)
{
    Q_UNUSED(path);
}

// Holds access to one path for the life of a scope (one read or write).
class ScopedFileAccess
{
public:
    explicit ScopedFileAccess(const QString &path) : m_path(path), m_started(startFileAccess(path)) {}
    ~ScopedFileAccess()
    {
        if (m_started)
            stopFileAccess(m_path);
    }
    ScopedFileAccess(const ScopedFileAccess &) = delete;
    ScopedFileAccess &operator=(const ScopedFileAccess &) = delete;

private:
    QString m_path;
    bool m_started = false;
};
