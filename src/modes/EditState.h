#pragma once

#include "core/GenerationTypes.h"

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

// A ready-made instruction offered in the edit sidebar.
struct Starter {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QString prompt MEMBER prompt CONSTANT)

public:
    QString id;
    QString title;
    QString symbol; // symbol image name
    QString prompt;

    friend bool operator==(const Starter &, const Starter &) = default;
};

// What the user has set up for an AI edit: the instruction, the prompts used lately,
// an aspect ratio that overrides the photo's, and reference images. The prompt and the
// recent prompts survive a restart; the rest lasts as long as the application runs.
class EditState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool hasPrompt READ hasPrompt NOTIFY promptChanged)
    // In user-perceived characters, the unit of the length limit.
    Q_PROPERTY(int promptLength READ promptLength NOTIFY promptChanged)
    Q_PROPERTY(int maxPromptLength READ maxPromptLength CONSTANT)
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    // Null while the edit matches the photo's own aspect ratio, else an NB2AspectRatio.
    Q_PROPERTY(QVariant aspectOverride READ aspectOverrideValue WRITE setAspectOverrideValue
                   NOTIFY aspectOverrideChanged)
    Q_PROPERTY(QList<QUrl> references READ references WRITE setReferences NOTIFY referencesChanged)
    // "second image", "second image and third image", …: how the prompt refers to them.
    Q_PROPERTY(QString referenceNames READ referenceNames NOTIFY referencesChanged)
    Q_PROPERTY(int maxReferences READ maxReferences CONSTANT)
    // Every NB2AspectRatio in declaration order, as { value, title: "21:9" }.
    Q_PROPERTY(QVariantList aspectRatios READ aspectRatioValues CONSTANT)
    Q_PROPERTY(QVariantList starters READ starterValues CONSTANT)

public:
    static constexpr int kMaxPromptLength = 1000; // user-perceived characters
    static constexpr int kMaxRecent = 10;
    static constexpr int kMaxReferences = 4;

    explicit EditState(QObject *parent = nullptr);

    [[nodiscard]] QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    [[nodiscard]] bool hasPrompt() const;
    [[nodiscard]] int promptLength() const;
    [[nodiscard]] static int maxPromptLength() { return kMaxPromptLength; }

    [[nodiscard]] QStringList recent() const { return m_recent; }
    Q_INVOKABLE void remember(const QString &prompt);
    Q_INVOKABLE void forget(const QString &prompt);

    [[nodiscard]] std::optional<NB2AspectRatio> aspectOverride() const { return m_aspectOverride; }
    void setAspectOverride(std::optional<NB2AspectRatio> aspect);

    [[nodiscard]] QList<QUrl> references() const { return m_references; }
    void setReferences(const QList<QUrl> &references);
    Q_INVOKABLE void addReferences(const QList<QUrl> &files);
    Q_INVOKABLE void removeReference(const QUrl &file);
    // Adds those of the dropped files whose extension names an image type.
    Q_INVOKABLE void dropReferences(const QList<QUrl> &files);
    [[nodiscard]] QString referenceNames() const;
    [[nodiscard]] static int maxReferences() { return kMaxReferences; }

    // The raw value of an aspect ratio ("3:2"), or an empty text for none.
    Q_INVOKABLE [[nodiscard]] static QString aspectRatioTitle(const QVariant &aspect);
    // Whether an override gives the edit another shape than the photo's: it is set and
    // differs from the photo's ratio, or the photo's ratio is unknown. The scene is
    // then extended or cropped.
    Q_INVOKABLE [[nodiscard]] static bool overrideDiffersFromPhoto(const QVariant &aspectOverride,
                                                                   const QVariant &photoAspect);

    [[nodiscard]] static const QList<Starter> &starters();
    // The dropped files whose name's extension names an image type, in order.
    [[nodiscard]] static QList<QUrl> imageFilesAmong(const QList<QUrl> &files);
    // "second" … "fifth" for the reference at a 0-based position (the photo is the first).
    [[nodiscard]] static QString ordinalWord(int referenceIndex);
    // The first `count` user-perceived characters of the text.
    [[nodiscard]] static QString firstCharacters(const QString &text, int count);
    // The number of user-perceived characters of the text.
    [[nodiscard]] static int characterCount(const QString &text);
    // The aspect ratio a view hands over (a number, an NB2AspectRatio, or null).
    [[nodiscard]] static std::optional<NB2AspectRatio> aspectRatioFrom(const QVariant &value);

Q_SIGNALS:
    void promptChanged();
    void recentChanged();
    void aspectOverrideChanged();
    void referencesChanged();

private:
    [[nodiscard]] QVariant aspectOverrideValue() const;
    void setAspectOverrideValue(const QVariant &value);
    [[nodiscard]] QVariantList starterValues() const;
    [[nodiscard]] QVariantList aspectRatioValues() const;
    void storeRecent(QStringList recent);

    QSettings m_settings;
    QString m_prompt;
    QStringList m_recent;
    std::optional<NB2AspectRatio> m_aspectOverride;
    QList<QUrl> m_references;
};
