#pragma once

// Finished images kept under capability URLs: 128 random bits name each one; it can
// be fetched without credentials until it expires, then it is deleted. They live in
// files beside a single-machine store, and in the store itself when it is shared.

#include "ServiceStore.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Velmora::Service {

class ResultFiles
{
public:
    ResultFiles(ServiceStore &store, QString directory, std::int64_t lifetimeSeconds);

    // Stores the image; returns its id (32 lowercase hex digits). Throws
    // std::runtime_error when the file cannot be written.
    [[nodiscard]] QString put(const QByteArray &bytes, const QString &mime, std::int64_t now);

    struct Found {
        QString path; // a file in the result folder, or empty when the shared store keeps the bytes
        QString mime;
        std::int64_t size = 0;
    };
    // The result's file while it is valid. Ids that are not 32 hex digits are never
    // looked up, so no id can name a path outside the folder.
    [[nodiscard]] std::optional<Found> find(const QString &id, std::int64_t now);
    // A piece of a result the shared store keeps (see Found::path); nothing once it
    // has expired or when the store keeps files.
    [[nodiscard]] std::optional<QByteArray> read(const QString &id, std::int64_t now, std::int64_t offset,
                                                 std::int64_t length);

    // Deletes every expired result; returns how many.
    int sweep(std::int64_t now);

    [[nodiscard]] static bool isWellFormedId(const QString &id);

private:
    ServiceStore &m_store;
    QString m_directory;
    std::int64_t m_lifetime;
};

} // namespace Velmora::Service
