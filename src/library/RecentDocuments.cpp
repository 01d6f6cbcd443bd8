/*
 * Keeps this application's notes in the desktop's shared recent-files list up to date and reads
 * them back. parse turns the list's text into a Document that holds the text, the offsets of its
 * bookmark entries and their XML trees. withFileNoted and withFileForgotten then build the new
 * text by cutting out one entry by its offsets and putting the edited one, or nothing, in its
 * place, so the text around it stays as it was. noteOpened and forgetOpened wrap this in one
 * sequence: lock, read, parse, edit, commit. recentImageFiles reads without the lock and turns the
 * entries into a sorted, limited list of existing files.
 */
#include "RecentDocuments.h"

#include "XmlTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>

namespace {

// Elements are matched by namespace and local name, so another program may use other prefixes for
// the same namespaces.
const QString kBookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
// An attribute value compared character by character, not a namespace; metadata blocks with
// another owner are passed over.
const QString kMetadataOwner = QStringLiteral("http://freedesktop.org");
// Notes are found again by this exact name. If it changed, notes already in users' lists would no
// longer be matched, counted up or removed.
const QString kApplicationName = QStringLiteral("Velmora");
// The command line that opens a file with this application, as desktop entries write it.
const QString kApplicationExec = QStringLiteral("'velmora %u'");

// Other programs hold no lock of ours; this only keeps two of our own writers apart.
constexpr int kLockTimeoutMs = 5000;

// Times are kept in microseconds since the epoch, as the list writes them, so that
// files opened within one millisecond still keep their order.
qint64 nowInMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Splits the value because QDateTime keeps only milliseconds: 1714558830123456 gives 1714558830
// seconds and the fraction 123456, written as "2024-05-01T10:20:30.123456Z". The fraction is
// padded to six digits, so 42 becomes ".000042Z".
QString timestamp(qint64 microseconds)
{
    const qint64 seconds = microseconds / 1'000'000;
    const qint64 fraction = microseconds % 1'000'000;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
           + QStringLiteral(".%1Z").arg(fraction, 6, 10, QLatin1Char('0'));
}

// "2024-05-01T10:20:30.123456Z", with any number of fraction digits or none; other
// ISO 8601 forms to the millisecond.
std::optional<qint64> parseTimestamp(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Handled apart from the general ISO form below, which would cut the fraction to milliseconds
    // and lose the order of files opened within one.
    static const QRegularExpression utc(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d+))?Z$"));
    if (const QRegularExpressionMatch match = utc.match(*text); match.hasMatch()) {
        const QDateTime seconds = QDateTime::fromString(match.captured(1) + QLatin1Char('Z'), Qt::ISODate);
        if (seconds.isValid()) {
            // Padding and then cutting gives exactly six digits: "5" becomes "500000", a missing
            // fraction becomes "000000", and digits beyond the sixth are dropped without rounding.
            const QString digits = (match.captured(2) + QStringLiteral("000000")).left(6);
            return seconds.toSecsSinceEpoch() * 1'000'000 + digits.toLongLong();
        }
    }
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch() * 1000) : std::nullopt;
}

// One <bookmark> of the list and where its text lies in the file.
struct Entry {
    // Half-open range in Document::text: `begin` is the entry's '<' and `end` the position just
    // after its last '>', so left(begin) and mid(end) are the text around it.
    qsizetype begin = 0;
    qsizetype end = 0;
    XmlNode node;
};

// The offsets here and in the entries belong to this exact text. An edit builds a new string and
// leaves the Document alone; after a change the new text has to be parsed again.
struct Document {
    QString text;
    qsizetype rootClose = 0; // where "</xbel>" starts
    bool emptyRoot = false;  // written as <xbel/>
    // Prefix and URI pairs in the order the root declares them; the prefix is empty for a default
    // namespace.
    QList<std::pair<QString, QString>> rootNamespaces;
    std::vector<Entry> entries;
};

// Reads the list, keeping the text so that an edit can leave everything else as it
// was. Nothing when it is not well-formed XBEL.
std::optional<Document> parse(const QString &text)
{
    Document document;
    document.text = text;
    QXmlStreamReader reader(text);
    bool inRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // No '<' can stand inside a start tag, so the last one before its end
            // is where the element begins.
            const qsizetype begin = text.lastIndexOf(QLatin1Char('<'), reader.characterOffset() - 1);
            // The first element has to be an xbel root without a namespace; anything else is
            // refused as a whole, so that a foreign format is not edited.
            if (!inRoot) {
                if (reader.name() != QLatin1String("xbel") || !reader.namespaceUri().isEmpty())
                    return std::nullopt;
                for (const QXmlStreamNamespaceDeclaration &d : reader.namespaceDeclarations())
                    document.rootNamespaces.append({d.prefix().toString(), d.namespaceUri().toString()});
                inRoot = true;
                continue;
            }
            // Asked before readXmlElement, which moves the reader on, so that its name would no
            // longer be that of this start tag.
            const bool isBookmark = reader.name() == QLatin1String("bookmark") && reader.namespaceUri().isEmpty();
            // Has to consume the element up to its end tag: the branch below takes each end tag it
            // sees for the root's.
            std::optional<XmlNode> node = readXmlElement(reader);
            if (!node)
                return std::nullopt;
            // Only bookmarks directly under the root become entries. Other elements, and bookmarks
            // nested in them, are read past and stay in the text unchanged.
            if (isBookmark)
                document.entries.push_back({begin, qsizetype(reader.characterOffset()), std::move(*node)});
        } else if (token == QXmlStreamReader::EndElement) {
            // For <xbel/> the reader reports the end at the same offset as the start, so the '<'
            // found is that of the tag itself and the two characters there are "<x" instead of
            // "</".
            const qsizetype close = text.lastIndexOf(QLatin1Char('<'), reader.characterOffset() - 1);
            document.emptyRoot = text.mid(close, 2) != QLatin1String("</");
            document.rootClose = close;
        }
    }
    // The loop also ends on an error, so entries gathered before a broken spot are thrown away
    // here rather than used for an edit.
    if (reader.hasError() || !inRoot)
        return std::nullopt;
    return document;
}

// Declares both namespaces on the root, so new entries need no declarations of their own, and has
// a separate closing tag, which withFileNoted needs as the place to insert.
QString freshDocument()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<xbel version=\"1.0\"\n"
                          "      xmlns:bookmark=\"%1\"\n"
                          "      xmlns:mime=\"%2\"\n"
                          ">\n</xbel>\n")
        .arg(kBookmarkNamespace, kMimeNamespace);
}

QString localPath(const QString &href)
{
    return QUrl::fromEncoded(href.toUtf8()).toLocalFile();
}

// Element names in the list's own prefixes; a namespace the root does not declare
// is declared on the entry itself.
class Prefixes
{
public:
    // Holds references only: the document and the entry have to outlive this object, and qualified
    // may add a namespace to the entry.
    Prefixes(const Document &document, XmlNode &entry) : m_document(document), m_entry(entry) {}

    QString qualified(const QString &uri, const QString &local, const QString &preferredPrefix)
    {
        if (uri.isEmpty())
            return local;
        // A declaration on the entry itself comes first, as it is the nearer scope; then the first
        // root declaration with that URI counts.
        std::optional<QString> prefix = m_entry.declaredPrefix(uri);
        for (const auto &[declared, declaredUri] : m_document.rootNamespaces) {
            if (!prefix && declaredUri == uri)
                prefix = declared;
        }
        if (!prefix) {
            m_entry.namespaces.append({preferredPrefix, uri});
            prefix = preferredPrefix;
        }
        // An empty prefix means the default namespace, where the local name stands alone;
        // otherwise the result is like "bookmark:applications".
        return prefix->isEmpty() ? local : *prefix + QLatin1Char(':') + local;
    }

private:
    const Document &m_document;
    XmlNode &m_entry;
};

// Finds the child or creates it. The name is qualified only when the child is missing, so an entry
// that has it gains no needless namespace declaration. The reference points into the parent's
// children and may dangle once another child is added there.
XmlNode &childElement(XmlNode &parent, Prefixes &prefixes, const QString &uri, const QString &local,
                      const QString &preferredPrefix, const QString &indent, const QString &parentIndent)
{
    if (XmlNode *existing = parent.child(uri, local))
        return *existing;
    return parent.appendIndented(XmlNode::element(prefixes.qualified(uri, local, preferredPrefix), uri), indent,
                                 parentIndent);
}

// An entry can hold several metadata blocks, one per owner. Only the one with the freedesktop
// owner is reused; where there is none, a new block is added beside the others.
XmlNode &freedesktopMetadata(XmlNode &info, const QString &indent, const QString &parentIndent)
{
    for (XmlNode &node : info.children) {
        if (node.isElement({}, QStringLiteral("metadata")) && node.attribute(QStringLiteral("owner")) == kMetadataOwner)
            return node;
    }
    XmlNode metadata = XmlNode::element(QStringLiteral("metadata"), {});
    metadata.setAttribute(QStringLiteral("owner"), kMetadataOwner);
    return info.appendIndented(std::move(metadata), indent, parentIndent);
}

// Marks the entry as opened now by this application, with the file's MIME type.
void noteInEntry(XmlNode &entry, const Document &document, const QString &mimeType, qint64 now)
{
    const QString stamp = timestamp(now);
    // The time of the first note by whichever program stays; only the two times below move with
    // each opening.
    if (!entry.attribute(QStringLiteral("added")))
        entry.setAttribute(QStringLiteral("added"), stamp);
    entry.setAttribute(QStringLiteral("modified"), stamp);
    entry.setAttribute(QStringLiteral("visited"), stamp);

    Prefixes prefixes(document, entry);
    // The indents follow the nesting: bookmark at 2 spaces, info at 4, metadata at 6, its children
    // at 8 and each application at 10.
    XmlNode &info = childElement(entry, prefixes, {}, QStringLiteral("info"), {}, QStringLiteral("    "),
                                 QStringLiteral("  "));
    XmlNode &metadata = freedesktopMetadata(info, QStringLiteral("      "), QStringLiteral("    "));
    const QString indent = QStringLiteral("        ");
    XmlNode &mime = childElement(metadata, prefixes, kMimeNamespace, QStringLiteral("mime-type"),
                                 QStringLiteral("mime"), indent, QStringLiteral("      "));
    // Set before the applications element is looked up: adding that one to the same metadata can
    // move its children in memory and leave `mime` dangling.
    mime.setAttribute(QStringLiteral("type"), mimeType);
    XmlNode &applications = childElement(metadata, prefixes, kBookmarkNamespace, QStringLiteral("applications"),
                                         QStringLiteral("bookmark"), indent, QStringLiteral("      "));

    for (XmlNode &application : applications.children) {
        if (application.isElement(kBookmarkNamespace, QStringLiteral("application"))
            && application.attribute(QStringLiteral("name")) == kApplicationName) {
            // A missing or unreadable count reads as 0 and a negative one is raised to 0, so "3"
            // becomes "4", while "abc" and "-5" both become "1".
            const int count = application.attribute(QStringLiteral("count")).value_or(QString()).toInt();
            application.setAttribute(QStringLiteral("exec"), kApplicationExec);
            application.setAttribute(QStringLiteral("modified"), stamp);
            application.setAttribute(QStringLiteral("count"), QString::number(std::max(count, 0) + 1));
            return;
        }
    }
    XmlNode application = XmlNode::element(
        prefixes.qualified(kBookmarkNamespace, QStringLiteral("application"), QStringLiteral("bookmark")),
        kBookmarkNamespace);
    application.setAttribute(QStringLiteral("name"), kApplicationName);
    application.setAttribute(QStringLiteral("exec"), kApplicationExec);
    application.setAttribute(QStringLiteral("modified"), stamp);
    application.setAttribute(QStringLiteral("count"), QStringLiteral("1"));
    applications.appendIndented(std::move(application), QStringLiteral("          "), indent);
}

// The list's text with the file noted; the rest of the text is left as it was.
QString withFileNoted(const Document &document, const QString &path, const QString &mimeType)
{
    const qint64 now = nowInMicroseconds();
    // The first entry for the path is updated where it stands; a new one is added only when no
    // entry matches, so noting a file again makes no duplicate.
    for (const Entry &entry : document.entries) {
        const std::optional<QString> href = entry.node.attribute(QStringLiteral("href"));
        if (!href || localPath(*href) != path)
            continue;
        // A copy, because the document is read-only here and Prefixes still looks up the root's
        // namespaces in it.
        XmlNode updated = entry.node;
        noteInEntry(updated, document, mimeType, now);
        return document.text.left(entry.begin) + writeXml(updated) + document.text.mid(entry.end);
    }

    XmlNode entry = XmlNode::element(QStringLiteral("bookmark"), {});
    entry.setAttribute(QStringLiteral("href"), QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
    noteInEntry(entry, document, mimeType, now);
    // A new entry goes in just before "</xbel>", on a line of its own. The line break is added
    // only when missing, as in "<xbel></xbel>".
    QString before = document.text.left(document.rootClose);
    if (!before.endsWith(QLatin1Char('\n')))
        before += QLatin1Char('\n');
    return before + QLatin1String("  ") + writeXml(entry) + QLatin1Char('\n') + document.text.mid(document.rootClose);
}

// Removes this application's note from an entry; true when the entry had one.
// Whether other applications still list the file is `othersRemain`.
bool forgetInEntry(XmlNode &entry, bool &othersRemain)
{
    bool removed = false;
    othersRemain = false;
    XmlNode *info = entry.child({}, QStringLiteral("info"));
    if (info == nullptr)
        return false;
    // Goes through all matching metadata blocks and does not stop at the first note, so repeated
    // notes of this application in one entry go together.
    for (XmlNode &metadata : info->children) {
        if (!metadata.isElement({}, QStringLiteral("metadata"))
            || metadata.attribute(QStringLiteral("owner")) != kMetadataOwner)
            continue;
        XmlNode *applications = metadata.child(kBookmarkNamespace, QStringLiteral("applications"));
        if (!applications)
            continue;
        std::vector<XmlNode> &children = applications->children;
        for (auto it = children.begin(); it != children.end();) {
            const bool application = it->isElement(kBookmarkNamespace, QStringLiteral("application"));
            if (application && it->attribute(QStringLiteral("name")) == kApplicationName) {
                // The line's indentation goes with it.
                if (it != children.begin() && std::prev(it)->kind == XmlNode::Kind::text
                    && std::prev(it)->text.trimmed().isEmpty())
                    it = children.erase(std::prev(it));
                // Each erase gives the position after the removed node, so after the whitespace is
                // gone `it` is again the application, and after this it is the next node. Stepping
                // on here would skip one.
                it = children.erase(it);
                removed = true;
                continue;
            }
            // Only application elements count; leftover whitespace between them does not keep an
            // entry alive.
            othersRemain = othersRemain || application;
            ++it;
        }
    }
    return removed;
}

// The list's text without this application's note of the file, or nothing when the
// list holds no such note. An entry no other application lists goes as a whole.
std::optional<QString> withFileForgotten(const Document &document, const QString &path)
{
    for (const Entry &entry : document.entries) {
        const std::optional<QString> href = entry.node.attribute(QStringLiteral("href"));
        if (!href || localPath(*href) != path)
            continue;
        XmlNode updated = entry.node;
        bool othersRemain = false;
        // An entry for the same path without our note is passed over, as a later one may still
        // hold it.
        if (!forgetInEntry(updated, othersRemain))
            continue;
        if (othersRemain)
            return document.text.left(entry.begin) + writeXml(updated) + document.text.mid(entry.end);
        // The whole line: its indentation before and its line break after.
        qsizetype begin = entry.begin;
        // Widens the cut so that no blank line is left: "\n  <bookmark/>\n</xbel>" becomes
        // "\n</xbel>". Only spaces and tabs are taken, so text before the entry on the same line
        // stays.
        while (begin > 0 && (document.text.at(begin - 1) == QLatin1Char(' ') || document.text.at(begin - 1) == QLatin1Char('\t')))
            --begin;
        qsizetype end = entry.end;
        if (end < document.text.size() && document.text.at(end) == QLatin1Char('\n'))
            ++end;
        return document.text.left(begin) + document.text.mid(end);
    }
    return std::nullopt;
}

// The list's text, or nothing when it exists but cannot be read as UTF-8.
std::optional<QString> readList(const QString &path)
{
    QFile file(path);
    // A missing file gives an empty text, not nothing: noteOpened then starts a new list, while
    // nothing makes the callers stop and leave the file alone.
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The type has to be QString: the decoder does its work on this conversion, and hasError below
    // means something only afterwards.
    QString text = decoder(bytes);
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return text;
}

} // namespace

namespace RecentDocuments {

QString listPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/recently-used.xbel");
}

bool noteOpened(const QUrl &file)
{
    if (!file.isLocalFile())
        return false;
    // Symbolic links are not resolved, so a link and its target are noted as two files.
    // forgetOpened builds the path the same way, or it would not find the note.
    const QString path = QFileInfo(file.toLocalFile()).absoluteFilePath();
    const QString list = listPath();
    // Comes before the lock, whose file lies in the same folder.
    if (!QDir().mkpath(QFileInfo(list).absolutePath()))
        return false;

    // Held until the function returns, so it covers reading as well as writing. Otherwise two of
    // our writers could start from the same text and the later commit would drop the other's note.
    QLockFile lock(list + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockTimeoutMs))
        return false;

    const std::optional<QString> text = readList(list);
    if (!text)
        return false;
    std::optional<Document> document = parse(text->trimmed().isEmpty() ? freshDocument() : *text);
    if (!document)
        return false; // someone else's file we cannot read: never overwrite it
    // With <xbel/>, rootClose is the start of the root itself, and a new entry inserted there
    // would land in front of it.
    if (document->emptyRoot) // <xbel/> holds no entries to keep
        document = parse(freshDocument());

    // The type stored here decides later whether recentImageFiles lists the file: it wants one
    // that starts with "image/".
    const QString mimeType = QMimeDatabase().mimeTypeForFile(path).name();
    const QByteArray bytes = withFileNoted(*document, path, mimeType).toUtf8();
    // QSaveFile writes to a temporary file and replaces the list only on commit, so an early
    // return leaves the old list in place.
    QSaveFile out(list);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

bool forgetOpened(const QUrl &file)
{
    if (!file.isLocalFile())
        return false;
    const QString path = QFileInfo(file.toLocalFile()).absoluteFilePath();
    const QString list = listPath();
    QLockFile lock(list + QStringLiteral(".lock"));
    // The list is looked for first, so that without one there is no wait for the lock and no lock
    // file is made.
    if (!QFileInfo::exists(list) || !lock.tryLock(kLockTimeoutMs))
        return false;
    const std::optional<QString> text = readList(list);
    if (!text || text->trimmed().isEmpty())
        return false;
    const std::optional<Document> document = parse(*text);
    if (!document)
        return false; // someone else's file we cannot read: never overwrite it
    // Without a note to remove the list is not rewritten at all, and the result is false.
    const std::optional<QString> forgotten = withFileForgotten(*document, path);
    if (!forgotten)
        return false;
    const QByteArray bytes = forgotten->toUtf8();
    QSaveFile out(list);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

QList<QUrl> recentImageFiles(int limit)
{
    // No lock is needed to read what our own writers leave: they replace the list in one step on
    // commit, so a reader gets the old or the new text.
    const std::optional<QString> text = readList(listPath());
    if (!text || text->trimmed().isEmpty() || limit <= 0)
        return {};
    const std::optional<Document> document = parse(*text);
    if (!document)
        return {};

    struct Recent {
        qint64 time; // microseconds since the epoch, 0 when unknown
        QString path;
    };
    QList<Recent> recents;
    QMimeDatabase mimeDatabase;
    for (const Entry &entry : document->entries) {
        const XmlNode *info = entry.node.child({}, QStringLiteral("info"));
        if (!info)
            continue;
        for (const XmlNode &metadata : info->children) {
            if (!metadata.isElement({}, QStringLiteral("metadata"))
                || metadata.attribute(QStringLiteral("owner")) != kMetadataOwner)
                continue;
            const XmlNode *applications = metadata.child(kBookmarkNamespace, QStringLiteral("applications"));
            const XmlNode *ours = nullptr;
            for (const XmlNode &application : applications ? applications->children : std::vector<XmlNode>()) {
                if (application.isElement(kBookmarkNamespace, QStringLiteral("application"))
                    && application.attribute(QStringLiteral("name")) == kApplicationName)
                    ours = &application;
            }
            if (!ours)
                continue;
            // An entry without an href, or with one that is not a local file, gives an empty path
            // and is left out.
            const QString path = localPath(entry.node.attribute(QStringLiteral("href")).value_or(QString()));
            if (path.isEmpty())
                continue;
            // The recorded type is taken as it stands, and one without a "type" attribute drops
            // the entry. Only where the element is missing is the type guessed, from the file name
            // alone, without opening the file.
            const XmlNode *mime = metadata.child(kMimeNamespace, QStringLiteral("mime-type"));
            const QString type = mime ? mime->attribute(QStringLiteral("type")).value_or(QString())
                                      : mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
            if (!type.startsWith(QLatin1String("image/")))
                continue;
            // Older writers give seconds in "timestamp" instead of "modified".
            std::optional<qint64> time = parseTimestamp(ours->attribute(QStringLiteral("modified")));
            if (!time && ours->attribute(QStringLiteral("timestamp")))
                time = ours->attribute(QStringLiteral("timestamp"))->toLongLong() * 1'000'000;
            if (!time)
                time = parseTimestamp(entry.node.attribute(QStringLiteral("modified")));
            recents.append({time.value_or(0), path});
        }
    }

    // Newest first; among equal times the later entry in the file is the newer.
    std::reverse(recents.begin(), recents.end());
    // Has to be a stable sort, or the reversal above would be lost among equal times: A at 5, B at
    // 7 and C at 5 come out as B, C, A. Entries with the unknown time 0 go last.
    std::stable_sort(recents.begin(), recents.end(),
                     [](const Recent &a, const Recent &b) { return a.time > b.time; });
    QList<QUrl> files;
    for (const Recent &recent : recents) {
        // The limit counts files kept, not entries looked at, so vanished files and repeats use up
        // no places, and the disk is not asked about more files once enough are found.
        if (files.size() >= limit)
            break;
        const QUrl url = QUrl::fromLocalFile(recent.path);
        // Since the list is sorted by now, a path that occurs twice keeps its newest place.
        if (QFileInfo::exists(recent.path) && !files.contains(url))
            files.append(url);
    }
    return files;
}

} // namespace RecentDocuments
