#pragma once

// Render files on disk: writing a new PNG under a name no other save can take, and
// reading one back. Safe to call from any thread; the render library does the
// bookkeeping on the main thread.

#include "core/Render.h"
#include "library/RenderRecord.h"

#include <QException>
#include <QImage>
#include <QString>

#include <optional>

// Why a render could not be saved, in words for the user.
class RenderSaveError : public QException
{
public:
    explicit RenderSaveError(QString description) : m_description(std::move(description)) {}
    [[nodiscard]] const QString &description() const { return m_description; }

    void raise() const override { throw *this; }
    [[nodiscard]] RenderSaveError *clone() const override { return new RenderSaveError(*this); }
    [[nodiscard]] const char *what() const noexcept override { return "render could not be saved"; }

private:
    QString m_description;
};

// Everything a render file write needs, taken on the main thread.
struct RenderFileJob {
    QString folder;   // absolute path of the output folder
    QString baseName; // the name before any "-n" and ".png"
    QImage image;     // written as it is, without adjustments
};

// Creates the folder if needed, encodes the image as PNG and writes it under
// baseName + ".png", or the first free "-2", "-3", … variant. The name is taken
// atomically (two saves running together, in one process or several, never share
// one) and the file appears under it only complete; a save killed half-way leaves
// only a hidden file that RecordsFile::sweepLeftovers() removes. Returns the file's path; throws RenderSaveError.
[[nodiscard]] QString writeRenderFile(const RenderFileJob &job);

// The render saved in `folder` under the record's file name, or nothing when the
// file cannot be read as an image.
[[nodiscard]] std::optional<Render> renderFromFile(const RenderRecord &record, const QString &folder);

// True for a plain file name that stays inside its folder.
[[nodiscard]] bool isPlainFileName(const QString &name);

// Whether names stand for files that exist directly in one folder once symbolic
// links are resolved: a link leading out of the folder, or a name with a "/",
// does not. The folder is resolved once, for listing many names.
class FolderMembership
{
public:
    explicit FolderMembership(const QString &folder);
    [[nodiscard]] bool contains(const QString &name) const;

private:
    QString m_folder;
    QString m_resolvedFolder;
};

[[nodiscard]] bool staysInFolder(const QString &name, const QString &folder);
