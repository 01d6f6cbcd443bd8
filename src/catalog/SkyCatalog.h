#pragma once

#include <QList>
#include <QString>
#include <QUrl>

struct Sky {
    QString id;      // "<category folder>/<file base name>", lowercased
    QString name;    // display name
    QUrl previewURL; // the sky image file

    friend bool operator==(const Sky &, const Sky &) = default;
};

struct SkyCategory {
    QString id;      // the category folder's name as on disk
    QString name;    // display name
    QString symbol;  // symbol name, e.g. "sunset", "cloud"
    QList<Sky> skies; // never empty

    friend bool operator==(const SkyCategory &, const SkyCategory &) = default;
};

// The skies under the resource folder's "Skies", one category per sub-folder, in the
// order a file browser shows them. Ids, display names and symbols come from folder
// and file names alone; no image is opened. Scanning never fails: a missing or
// unreadable folder gives fewer or no categories.
class SkyCatalog
{
public:
    SkyCatalog() = default;
    explicit SkyCatalog(const QString &resourceDirectory);

    [[nodiscard]] const QList<SkyCategory> &categories() const { return m_categories; }
    // Every category's skies, in category order.
    [[nodiscard]] QList<Sky> allSkies() const;

    friend bool operator==(const SkyCatalog &, const SkyCatalog &) = default;

private:
    QList<SkyCategory> m_categories;
};
