#pragma once

#include "cloud/GenerationBackend.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// Two overrides for the hosted generation, read from the preferences when first used
// and shown nowhere: the image model the backend asks for, and the instruction sent
// with a sky replacement. Bound to the main thread.
class DevSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelID READ modelID WRITE setModelID NOTIFY modelIDChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)

public:
    static inline const QString kDefaultModelID = QStringLiteral("fal-ai/nano-banana-2/edit");
    static inline const QString kDefaultPrompt = QStringLiteral(
        "Replace first image sky with second image sky. Match the color grading and lighting of the first "
        "image to the new sky so the scene looks naturally lit by it.");

    // Reads "dev.modelID" and "dev.prompt" now.
    explicit DevSettings(QObject *parent = nullptr);

    [[nodiscard]] static DevSettings &shared();

    [[nodiscard]] QString modelID() const { return m_modelID; }
    void setModelID(const QString &modelID);
    [[nodiscard]] QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);

    // A fresh backend for one generation: no model override when the identifier is the
    // default one, so that the service picks its own.
    [[nodiscard]] std::unique_ptr<GenerationBackend> makeBackend() const;

    // A preference read as text: a number counts as its text, anything else as missing.
    [[nodiscard]] static std::optional<QString> textValue(const QVariant &value);

Q_SIGNALS:
    void modelIDChanged();
    void promptChanged();

private:
    QSettings m_defaults;
    QString m_modelID;
    QString m_prompt;
};
