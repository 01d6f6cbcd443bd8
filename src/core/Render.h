#pragma once

#include "core/Adjustments.h"
#include "core/GenerationTypes.h"

#include <QDateTime>
#include <QImage>
#include <QUrl>
#include <QUuid>

#include <optional>

// One finished image in the strip, or a saved render file opened again.
struct Render {
    QUuid id = QUuid::createUuid();
    Mode tool = Mode::skyReplace;
    QString label;        // the sky's name, the edit label or the upscale label
    OutputResolution resolution = OutputResolution::one;
    QString detail;       // a resolution raw value, or the factor label ("2x") of an upscale
    double elapsed = 0;   // seconds; 0 for a render reopened from a file
    QImage image;         // as the service returned it, without adjustments
    QImage thumbnail;     // longest side 320 (makeThumbnail), or the image itself
    QDateTime createdAt = QDateTime::currentDateTime();
    std::optional<QUrl> savedURL; // the file it was last saved or exported to
    Adjustments adjustments;

    // Equal when id, savedURL and the seven adjustment values are equal.
    friend bool operator==(const Render &a, const Render &b)
    {
        return a.id == b.id && a.savedURL == b.savedURL && a.adjustments == b.adjustments;
    }
};

// The render's name in file names: the sky's name, "edit" or "upscale".
[[nodiscard]] QString fileTag(const Render &render);
