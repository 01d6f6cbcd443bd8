#pragma once

// What one generation run is made from, fixed when it starts, and the request built from
// it by reading and encoding the files. Values only: the request is built on a worker,
// and the command line builds the same request without an editor.

#include "core/GenerationTypes.h"
#include "imaging/ImageFiles.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct GenerationInputs {
    Mode mode = Mode::skyReplace;
    GenerationTask task = GenerationTask::sky;
    QUrl photo;
    OutputResolution resolution = OutputResolution::one;
    NB2AspectRatio aspect = NB2AspectRatio::r1x1;
    QString prompt;
    std::optional<QUrl> skyFile;
    bool flip = false;
    std::optional<QString> notes;
    QList<QUrl> references;
    std::optional<QString> upscaleModel;
    std::optional<double> upscaleFactor;
    // How the finished render is named in the strip and in file names.
    QString label;
    std::optional<QString> detail;
};

// The longest side a photo or reference is sent with for a sky replacement or an edit.
[[nodiscard]] int maxPixelSize(OutputResolution resolution);

// Reads and encodes the photo, the sky and the references. Throws ImageFileException
// (and FileReadError for files that cannot be opened at all); the first failure fails the
// whole request. Safe on any thread.
[[nodiscard]] GenerationRequest makeRequest(const GenerationInputs &inputs);

// The label of an edit: the prompt's first four words, at most 28 characters, or "Edit".
[[nodiscard]] QString editLabel(const QString &prompt);

// Trimmed of white space and line breaks, cut to its first 300 characters; nothing when
// that leaves it empty.
[[nodiscard]] std::optional<QString> runNotes(const QString &notes);

// A file that could not be read, with the system's words.
class FileReadError : public std::exception
{
public:
    explicit FileReadError(QString description) : m_description(std::move(description)) {}
    [[nodiscard]] const QString &description() const { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return "file could not be read"; }

private:
    QString m_description;
};
