/*
 * Holds what the user sets up for an edit: the prompt, recent prompts, an aspect ratio override
 * and reference files. A change is compared with the current value, and the signal is emitted only
 * when they differ, with the member already updated. The prompt and the recent prompts are also
 * written to the settings and loaded again on construction; the override and the references stay
 * in memory. Ratios cross to QML as variants, and aspectRatioFrom() checks what comes back.
 */
#include "EditState.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString kPromptKey = QStringLiteral("edit.prompt");
const QString kRecentKey = QStringLiteral("edit.recent");

bool isImageType(const QMimeType &type)
{
    const auto isImageName = [](const QString &name) { return name.startsWith(QLatin1String("image/")); };
    if (isImageName(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(), isImageName);
}

} // namespace

// Members are initialised in declaration order, so m_settings has to be declared before m_prompt
// and m_recent. The stored prompt is cut again, so the length limit holds whatever the settings
// contain.
EditState::EditState(QObject *parent)
    : QObject(parent)
    , m_prompt(firstCharacters(m_settings.value(kPromptKey).toString(), kMaxPromptLength))
    , m_recent(m_settings.value(kRecentKey).toStringList())
{
}

void EditState::setPrompt(const QString &prompt)
{
    // The cut comes before the comparison, so text that differs from the current prompt only past
    // the limit emits nothing.
    const QString cut = firstCharacters(prompt, kMaxPromptLength);
    m_settings.setValue(kPromptKey, cut);
    if (cut == m_prompt)
        return;
    m_prompt = cut;
    Q_EMIT promptChanged();
}

bool EditState::hasPrompt() const
{
    return !m_prompt.trimmed().isEmpty();
}

int EditState::promptLength() const
{
    return characterCount(m_prompt);
}

// Puts the trimmed prompt in front, removing an equal one first: with a, b stored, remembering " b
// " gives b, a. Beyond kMaxRecent the entries at the end, the oldest, fall off.
void EditState::remember(const QString &prompt)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList recent = m_recent;
    recent.removeAll(trimmed);
    recent.prepend(trimmed);
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);
    storeRecent(std::move(recent));
}

void EditState::forget(const QString &prompt)
{
    QStringList recent = m_recent;
    recent.removeAll(prompt);
    storeRecent(std::move(recent));
}

void EditState::storeRecent(QStringList recent)
{
    m_settings.setValue(kRecentKey, recent);
    if (recent == m_recent)
        return;
    m_recent = std::move(recent);
    Q_EMIT recentChanged();
}

void EditState::setAspectOverride(std::optional<NB2AspectRatio> aspect)
{
    if (aspect == m_aspectOverride)
        return;
    m_aspectOverride = aspect;
    Q_EMIT aspectOverrideChanged();
}

QVariant EditState::aspectOverrideValue() const
{
    // No override becomes an invalid QVariant, which setAspectOverrideValue() takes back as a
    // request to clear.
    return m_aspectOverride ? QVariant::fromValue(*m_aspectOverride) : QVariant();
}

void EditState::setAspectOverrideValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        setAspectOverride(std::nullopt);
        return;
    }
    // A number that names no ratio changes nothing.
    if (const std::optional<NB2AspectRatio> aspect = aspectRatioFrom(value))
        setAspectOverride(aspect);
}

std::optional<NB2AspectRatio> EditState::aspectRatioFrom(const QVariant &value)
{
    // QML hands enumeration values over as numbers.
    if (!value.isValid() || value.isNull() || !value.canConvert<NB2AspectRatio>())
        return std::nullopt;
    const NB2AspectRatio aspect = value.value<NB2AspectRatio>();
    const auto ratios = allCases<NB2AspectRatio>();
    // A number can convert to the enumeration without naming one of its values, so membership in
    // the list of cases decides.
    if (std::find(ratios.cbegin(), ratios.cend(), aspect) == ratios.cend())
        return std::nullopt;
    return aspect;
}

QString EditState::aspectRatioTitle(const QVariant &aspect)
{
    const std::optional<NB2AspectRatio> ratio = aspectRatioFrom(aspect);
    return ratio ? rawValue(*ratio) : QString();
}

bool EditState::overrideDiffersFromPhoto(const QVariant &aspectOverride, const QVariant &photoAspect)
{
    const std::optional<NB2AspectRatio> chosen = aspectRatioFrom(aspectOverride);
    // Without a readable override the answer is false. With one, a photo ratio that cannot be read
    // counts as different, because an optional with a value never equals an empty one.
    return chosen.has_value() && chosen != aspectRatioFrom(photoAspect);
}

QVariantList EditState::aspectRatioValues() const
{
    QVariantList values;
    for (const NB2AspectRatio aspect : allCases<NB2AspectRatio>())
        values.append(QVariantMap{{QStringLiteral("value"), int(aspect)}, {QStringLiteral("title"), rawValue(aspect)}});
    return values;
}

// Stores the list as given: the duplicate check and the kMaxReferences limit are applied in
// addReferences().
void EditState::setReferences(const QList<QUrl> &references)
{
    if (references == m_references)
        return;
    m_references = references;
    Q_EMIT referencesChanged();
}

void EditState::addReferences(const QList<QUrl> &files)
{
    QList<QUrl> references = m_references;
    for (const QUrl &file : files) {
        // Checked against the growing copy, so a file listed twice in one call is added once, and
        // when space runs out the earlier files win. Working on a copy also gives at most one
        // signal for the whole batch.
        if (references.contains(file) || references.size() >= kMaxReferences)
            continue;
        references.append(file);
    }
    setReferences(references);
}

void EditState::removeReference(const QUrl &file)
{
    QList<QUrl> references = m_references;
    references.removeAll(file);
    setReferences(references);
}

void EditState::dropReferences(const QList<QUrl> &files)
{
    addReferences(imageFilesAmong(files));
}

QList<QUrl> EditState::imageFilesAmong(const QList<QUrl> &files)
{
    static const QMimeDatabase database;
    QList<QUrl> images;
    for (const QUrl &file : files) {
        // The type comes from the name's extension alone: the file is not opened.
        const QMimeType type = database.mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault() && isImageType(type))
            images.append(file);
    }
    return images;
}

// Starts at "second" because the prompts call the photo itself the first image, so reference 0 is
// the second. An index outside 0 to 2 gives "fifth".
QString EditState::ordinalWord(int referenceIndex)
{
    switch (referenceIndex) {
    case 0:
        return QStringLiteral("second");
    case 1:
        return QStringLiteral("third");
    case 2:
        return QStringLiteral("fourth");
    default:
        return QStringLiteral("fifth");
    }
}

// Joins the names as English prose: one gives "second image", two "second image and third image",
// three "second image, third image, and fourth image". With no references, value(0) returns an
// empty string.
QString EditState::referenceNames() const
{
    QStringList words;
    for (int i = 0; i < m_references.size(); ++i)
        words.append(ordinalWord(i) + QStringLiteral(" image"));
    if (words.size() <= 1)
        return words.value(0);
    if (words.size() == 2)
        return words.join(QStringLiteral(" and "));
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(", and ") + last;
}

// Cuts by visible characters, not UTF-16 units, so a surrogate pair or a combining accent is not
// split off. For "e" plus a combining accent and count 1, the size 2 gets past the early return,
// the first boundary is at 2, and both units stay.
QString EditState::firstCharacters(const QString &text, int count)
{
    if (text.size() <= count)
        return text; // never more characters than code units
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i) {
        // More units than count but fewer characters: the end is reached early, so the whole text
        // fits.
        if (graphemes.toNextBoundary() < 0)
            return text;
    }
    return text.left(graphemes.position());
}

// Counts in the same units as firstCharacters(), so the result can be compared with
// kMaxPromptLength. toNextBoundary() gives -1 past the end, which ends the loop.
int EditState::characterCount(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

const QList<Starter> &EditState::starters()
{
    // Built on the first call and kept, so the returned reference stays valid. The "second image"
    // in the first prompt agrees with ordinalWord(0).
    static const QList<Starter> list{
        {QStringLiteral("reference"), QStringLiteral("Use a Reference"), QStringLiteral("photo.on.rectangle"),
         QStringLiteral("Replace the [object] in the first image with the one from the second image. Match "
                        "perspective, scale, and lighting so it looks native to the scene.")},
        {QStringLiteral("remove"), QStringLiteral("Remove Something"), QStringLiteral("eraser"),
         QStringLiteral("Remove the [object] from the photo and fill the area naturally so it looks like it was "
                        "never there.")},
        {QStringLiteral("cleanup"), QStringLiteral("Clean Up"), QStringLiteral("sparkles"),
         QStringLiteral("Remove distractions: litter, stray cables, sensor dust, and small blemishes. Keep "
                        "everything else exactly as it is.")},
        {QStringLiteral("relight"), QStringLiteral("Relight"), QStringLiteral("sun.max"),
         QStringLiteral("Relight the scene as late golden hour with warm low sun from the left, soft long shadows, "
                        "and natural skin tones. Keep composition and details unchanged.")},
        {QStringLiteral("season"), QStringLiteral("Change Season"), QStringLiteral("leaf"),
         QStringLiteral("Change the season to autumn: turn the foliage to warm reds and oranges with some fallen "
                        "leaves. Keep buildings, people, and the sky unchanged.")},
        {QStringLiteral("weather"), QStringLiteral("Add Weather"), QStringLiteral("cloud.rain"),
         QStringLiteral("Add light rain with wet, reflective ground and a slightly overcast mood. Keep the subject "
                        "sharp and unchanged.")},
        {QStringLiteral("extend"), QStringLiteral("Extend the Scene"), QStringLiteral("rectangle.expand.vertical"),
         QStringLiteral("Extend the scene naturally beyond the current edges, continuing the environment "
                        "consistently in style, lighting, and perspective.")},
        {QStringLiteral("restore"), QStringLiteral("Restore Old Photo"), QStringLiteral("photo.badge.arrow.down"),
         QStringLiteral("Restore this old photograph: repair scratches, tears, and fading; recover detail; keep "
                        "faces and colors faithful to the original.")},
    };
    return list;
}

QVariantList EditState::starterValues() const
{
    QVariantList values;
    for (const Starter &starter : starters())
        values.append(QVariant::fromValue(starter));
    return values;
}
