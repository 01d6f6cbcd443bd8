/*
 * Keeps two text preferences in memory and in QSettings, and builds a generation backend from the
 * model one.
 */
#include "DevSettings.h"

#include "cloud/CloudFunctionBackend.h"

namespace {
const QString kModelIDKey = QStringLiteral("dev.modelID");
const QString kPromptKey = QStringLiteral("dev.prompt");
} // namespace

DevSettings::DevSettings(QObject *parent)
    : QObject(parent)
{
    m_modelID = textValue(m_defaults.value(kModelIDKey)).value_or(kDefaultModelID);
    m_prompt = textValue(m_defaults.value(kPromptKey)).value_or(kDefaultPrompt);
}

DevSettings &DevSettings::shared()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static DevSettings *instance = new DevSettings;
    return *instance;
}

std::optional<QString> DevSettings::textValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // A number stored by hand still works: 3 is read as "3". A type not listed, such as a
        // list, gives nothing, and the constructor falls back to the default.
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return std::nullopt;
    }
}

void DevSettings::setModelID(const QString &modelID)
{
    // Stored even when the value is unchanged, so a default that is set explicitly also ends up in
    // the preferences.
    m_defaults.setValue(kModelIDKey, modelID);
    if (modelID == m_modelID)
        return;
    m_modelID = modelID;
    Q_EMIT modelIDChanged();
}

void DevSettings::setPrompt(const QString &prompt)
{
    m_defaults.setValue(kPromptKey, prompt);
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    Q_EMIT promptChanged();
}

std::unique_ptr<GenerationBackend> DevSettings::makeBackend() const
{
    std::optional<QString> modelID;
    if (m_modelID != kDefaultModelID)
        modelID = m_modelID;
    return std::make_unique<CloudFunctionBackend>(modelID, QStringLiteral("us-central1"));
}
