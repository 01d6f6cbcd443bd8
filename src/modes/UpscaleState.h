#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

// One way of enlarging a photo, named by the remote upscaling model it asks for.
struct Approach {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QString falModel MEMBER falModel CONSTANT)

public:
    QString id;
    QString title;
    QString subtitle;
    QString symbol;   // symbol image name
    QString falModel; // the model name the hosted function expects

    friend bool operator==(const Approach &, const Approach &) = default;
};

// How large an upscale would come out.
struct UpscaleEstimate {
    Q_GADGET
    Q_PROPERTY(qint64 outputWidth MEMBER outputWidth CONSTANT)
    Q_PROPERTY(qint64 outputHeight MEMBER outputHeight CONSTANT)
    Q_PROPERTY(double megapixels MEMBER megapixels CONSTANT)
    Q_PROPERTY(bool tooLarge MEMBER tooLarge CONSTANT)

public:
    qint64 outputWidth = 0;
    qint64 outputHeight = 0;
    double megapixels = 0;
    bool tooLarge = false;

    friend bool operator==(const UpscaleEstimate &, const UpscaleEstimate &) = default;
};

// The user's choices for enlarging a photo: the approach and the factor, both
// remembered across launches, and what they give for a photo of a given size.
class UpscaleState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString approachID READ approachID WRITE setApproachID NOTIFY approachIDChanged)
    Q_PROPERTY(Approach approach READ approach NOTIFY approachIDChanged)
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY factorChanged)
    Q_PROPERTY(QString factorLabel READ factorLabel NOTIFY factorChanged)
    Q_PROPERTY(QVariantList approaches READ approachValues CONSTANT)
    Q_PROPERTY(QList<double> factors READ factors CONSTANT)
    Q_PROPERTY(double maxOutputMegapixels READ maxOutputMegapixels CONSTANT)

public:
    static constexpr double kMaxOutputMegapixels = 96;

    explicit UpscaleState(QObject *parent = nullptr);

    [[nodiscard]] QString approachID() const { return m_approachID; }
    void setApproachID(const QString &approachID);
    // The chosen approach; an id that names none gives the first.
    [[nodiscard]] Approach approach() const;

    [[nodiscard]] double factor() const { return m_factor; }
    void setFactor(double factor);
    // "2x", "1.5x".
    [[nodiscard]] QString factorLabel() const;

    [[nodiscard]] std::optional<UpscaleEstimate> estimate(std::optional<QSizeF> sourceSize) const;
    // The largest offered factor whose output stays within the limit.
    [[nodiscard]] static std::optional<double> suggestedFactor(std::optional<QSizeF> sourceSize);

    // For the views: null when there is no valid size.
    Q_INVOKABLE [[nodiscard]] QVariant estimateFor(const QSizeF &sourceSize) const;
    Q_INVOKABLE [[nodiscard]] QVariant suggestedFactorFor(const QSizeF &sourceSize) const;

    [[nodiscard]] static const QList<Approach> &approaches();
    [[nodiscard]] static QList<double> factors() { return {1.5, 2, 3, 4}; }
    [[nodiscard]] static double maxOutputMegapixels() { return kMaxOutputMegapixels; }
    // How a factor is shown to choose it: "2×" for whole numbers, "1.5×" with one decimal otherwise.
    Q_INVOKABLE [[nodiscard]] static QString factorTitle(double factor);

Q_SIGNALS:
    void approachIDChanged();
    void factorChanged();

private:
    [[nodiscard]] QVariantList approachValues() const;

    QSettings m_settings;
    QString m_approachID;
    double m_factor = 2;
};
