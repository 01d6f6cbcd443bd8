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
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(Velmora::Mode tool MEMBER tool CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)
    Q_PROPERTY(double elapsed MEMBER elapsed CONSTANT)
    Q_PROPERTY(QImage image MEMBER image CONSTANT)
    Q_PROPERTY(QImage thumbnail MEMBER thumbnail CONSTANT)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt CONSTANT)
    // Empty while the render exists only in memory.
    Q_PROPERTY(QUrl savedURL READ savedURLOrEmpty CONSTANT)
    Q_PROPERTY(bool saved READ isSaved CONSTANT)
    Q_PROPERTY(QString fileTag READ fileTagText CONSTANT)

public:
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

    [[nodiscard]] QString idText() const { return id.toString(QUuid::WithoutBraces); }
    [[nodiscard]] QUrl savedURLOrEmpty() const { return savedURL.value_or(QUrl()); }
    [[nodiscard]] bool isSaved() const { return savedURL.has_value(); }
    [[nodiscard]] QString fileTagText() const;

    // Equal when id, savedURL and the seven adjustment values are equal.
    friend bool operator==(const Render &a, const Render &b)
    {
        return a.id == b.id && a.savedURL == b.savedURL && a.adjustments == b.adjustments;
    }
};

Q_DECLARE_METATYPE(Render)

// The render's name in file names: the sky's name, "edit" or "upscale".
[[nodiscard]] QString fileTag(const Render &render);
