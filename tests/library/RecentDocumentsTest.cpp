/*
 * Exercises the desktop's shared list of recently used files, an XBEL document that other programs
 * write to as well. Tests note or forget files through RecentDocuments, then look at the result in
 * up to three ways: the URLs from recentImageFiles, the raw text or bytes on disk, and the outline
 * of the parsed XML. Several tests first put a hand-written list in place. The fixture deletes the
 * list before each test, because it isn't part of the temporary folder that holds the photos.
 */
#include "library/RecentDocuments.h"
#include "library/RenderLibrary.h"

#include "LibraryTestSupport.h"

#include "Fixtures.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// A list as other programs leave it: a text file opened by an editor, an image
// opened by a viewer with groups and private data, a root-level title, a comment,
// an entry for a file that also appears as `shared`, and characters that need
// escaping.
QString othersList(const QString &sharedHref)
{
    // arg() replaces only the lowest-numbered marker, here %1. The %20 in the first href would
    // count as marker 20, so a second arg() call on this text would overwrite it; %u and %C3 are
    // not markers.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xbel version=\"1.0\"\n"
               "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
               "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
               ">\n"
               "  <title>Recent &amp; nice</title>\n"
               "  <!-- kept by hand -->\n"
               "  <bookmark href=\"file:///home/u/notes%20%C3%A9t%C3%A9.txt\" added=\"2024-01-01T10:00:00.000001Z\" "
               "modified=\"2024-01-01T10:00:00.000001Z\" visited=\"2024-01-01T10:00:00.000001Z\">\n"
               "    <info>\n"
               "      <metadata owner=\"http://freedesktop.org\">\n"
               "        <mime:mime-type type=\"text/plain\"/>\n"
               "        <bookmark:applications>\n"
               "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
               "modified=\"2024-01-01T10:00:00.000001Z\" count=\"3\"/>\n"
               "        </bookmark:applications>\n"
               "      </metadata>\n"
               "    </info>\n"
               "  </bookmark>\n"
               "  <bookmark href=\"%1\" added=\"2024-02-01T10:00:00Z\" "
               "modified=\"2024-02-01T10:00:00Z\" visited=\"2024-02-01T10:00:00Z\">\n"
               "    <info>\n"
               "      <metadata owner=\"http://freedesktop.org\">\n"
               "        <mime:mime-type type=\"image/jpeg\"/>\n"
               "        <bookmark:groups>\n"
               "          <bookmark:group>Graphics &lt;2&gt;</bookmark:group>\n"
               "        </bookmark:groups>\n"
               "        <bookmark:applications>\n"
               "          <bookmark:application name=\"Image Viewer\" exec=\"&apos;eog %u&apos;\" "
               "modified=\"2024-02-01T10:00:00Z\" count=\"1\"/>\n"
               "        </bookmark:applications>\n"
               "        <bookmark:private/>\n"
               "      </metadata>\n"
               "      <metadata owner=\"http://example.org/viewer\"><rating stars=\"4\" note=\"a&#10;b\"/></metadata>\n"
               "    </info>\n"
               "  </bookmark>\n"
               "</xbel>\n")
        .arg(sharedHref);
}

// What a reader sees of an element: its name, attributes and children, in order.
QStringList outline(const QString &xml)
{
    // An element becomes namespace|name plus its attributes, text becomes a line of its own and an
    // end tag becomes /name. An empty mime-type element thus gives two lines, namespace|mime-type
    // type=text/plain and /mime-type. Element prefixes, comments, indentation and escaping vanish,
    // so lists that differ only in these compare equal.
    QStringList lines;
    QXmlStreamReader reader(xml);
    // atEnd() also becomes true on a parse error, so broken XML ends the loop and the check after
    // it reports the error.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            QString line = reader.namespaceUri().toString() + QLatin1Char('|') + reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
                line += QLatin1Char(' ') + a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
            lines.append(line);
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            lines.append(reader.text().toString());
        } else if (reader.isEndElement()) {
            lines.append(QStringLiteral("/") + reader.name().toString());
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return lines;
}

class RecentDocumentsTest : public CleanPreferences
{
protected:
    void SetUp() override
    {
        CleanPreferences::SetUp();
        QFile::remove(RecentDocuments::listPath());
    }

    // Writes a real image, since recentImageFiles drops entries whose file doesn't exist, and
    // returns its path.
    QString photo(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(writeImageFile(makePhotoLikeImage(32, 24), path));
        return path;
    }

    // GoogleTest builds a new fixture for each test, so this folder starts empty and is removed
    // with its photos at the end.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RecentDocumentsTest, OpenedPhotosComeBackMostRecentFirstAndOnlyWhileTheyExist)
{
    // The space and the é need percent-encoding in a URL, so the test also covers the way from
    // path to list entry and back.
    const QString a = photo(QStringLiteral("a.jpg"));
    const QString b = photo(QStringLiteral("b b.png"));
    const QString c = photo(QStringLiteral("c é.jpg"));
    const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeBytes(text, "text"));

    for (const QString &path : {a, b, text, c, a}) // a again: now the most recent
        ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(path)));

    // The second note of a moves it to the front without listing it twice, and the text file is
    // accepted by noteOpened but is not an image, which leaves a, c, b.
    const QList<QUrl> expected{QUrl::fromLocalFile(a), QUrl::fromLocalFile(c), QUrl::fromLocalFile(b)};
    EXPECT_EQ(RecentDocuments::recentImageFiles(8), expected);
    EXPECT_EQ(RenderLibrary().recentPhotos(8), expected);
    EXPECT_EQ(RecentDocuments::recentImageFiles(2), expected.mid(0, 2));
    EXPECT_TRUE(RecentDocuments::recentImageFiles(0).isEmpty());

    // Existence is checked when the list is read, so the deleted c drops out without another call
    // to noteOpened or forgetOpened.
    ASSERT_TRUE(QFile::remove(c));
    EXPECT_EQ(RecentDocuments::recentImageFiles(8), (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
}

TEST_F(RecentDocumentsTest, EntriesRecordThisApplicationAndTheMimeType)
{
    const QString a = photo(QStringLiteral("a.png"));
    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(a)));
    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(a)));

    // Two notes of one file must leave one bookmark, one mime-type and one application element,
    // with the count raised to 2. The endsWith check relies on count being the last attribute.
    const QStringList lines = outline(readText(RecentDocuments::listPath()));
    EXPECT_EQ(lines.filter(QStringLiteral("|bookmark href=")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("shared-mime-info|mime-type type=image/png")).size(), 1);
    const QStringList applications = lines.filter(QStringLiteral("desktop-bookmarks|application "));
    ASSERT_EQ(applications.size(), 1);
    EXPECT_TRUE(applications.first().contains(QStringLiteral("name=Velmora exec='velmora %u'")));
    EXPECT_TRUE(applications.first().endsWith(QStringLiteral(" count=2")));
}

TEST_F(RecentDocumentsTest, OtherProgramsEntriesAreKeptExactly)
{
    const QString ours = photo(QStringLiteral("new.jpg"));
    const QString shared = photo(QStringLiteral("shared.jpg"));
    const QString sharedHref = QString::fromUtf8(QUrl::fromLocalFile(shared).toEncoded());
    const QString original = othersList(sharedHref);
    // QFile doesn't create missing folders, so the list's folder has to exist before the write.
    QDir().mkpath(QFileInfo(RecentDocuments::listPath()).path());
    ASSERT_TRUE(writeBytes(RecentDocuments::listPath(), original.toUtf8()));

    // A new file adds one entry and leaves every byte of the others in place.
    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(ours)));
    const QString added = readText(RecentDocuments::listPath());
    // The range starts at the two spaces of indentation and ends after the closing tag and its
    // newline, 11 + 1 = 12 characters. Cutting it out must give back the original text, which
    // shows that nothing else was reformatted.
    const qsizetype begin = added.indexOf(QStringLiteral("  <bookmark href=\"")
                                          + QString::fromUtf8(QUrl::fromLocalFile(ours).toEncoded()) + QLatin1Char('"'));
    ASSERT_GE(begin, 0);
    const qsizetype end = added.indexOf(QStringLiteral("</bookmark>\n"), begin) + 12;
    EXPECT_EQ(added.left(begin) + added.mid(end), original);

    // Another program's image is not ours to list until we open it too.
    EXPECT_EQ(RecentDocuments::recentImageFiles(8), QList<QUrl>{QUrl::fromLocalFile(ours)});

    // Opening the shared file adds us to its entry; the viewer's data stays.
    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(shared)));
    const QString both = readText(RecentDocuments::listPath());
    const QStringList lines = outline(both);
    // Each line is looked up without regard to its position, because the shared entry now holds an
    // application element more and the new photo has an entry of its own. The shared bookmark line
    // is skipped, as its attributes may have changed.
    for (const QString &kept : outline(original)) {
        if (kept.contains(QStringLiteral("|bookmark href=") + sharedHref)
            || kept.contains(QStringLiteral("|application name=Velmora")))
            continue; // our own changes to the shared entry
        EXPECT_TRUE(lines.contains(kept)) << kept.toStdString();
    }
    // The shared entry is the last one in the original, so this also shows that the new photo's
    // entry was not put before it.
    EXPECT_TRUE(both.startsWith(original.left(original.indexOf(QStringLiteral("  <bookmark href=\"") + sharedHref))));
    EXPECT_TRUE(lines.contains(QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks|application "
                                              "name=Image Viewer exec='eog %u' modified=2024-02-01T10:00:00Z count=1")));
    EXPECT_EQ(RecentDocuments::recentImageFiles(8),
              (QList<QUrl>{QUrl::fromLocalFile(shared), QUrl::fromLocalFile(ours)}));
}

TEST_F(RecentDocumentsTest, AListThatIsNotXbelIsLeftAlone)
{
    const QString a = photo(QStringLiteral("a.jpg"));
    QDir().mkpath(QFileInfo(RecentDocuments::listPath()).path());
    // The three lists fail in different ways: elements left open, a root other than xbel, and
    // bytes that are not valid UTF-8. noteOpened must report false and leave the file as it was,
    // because starting a new list would lose whatever other programs had stored.
    for (const QByteArray &damaged : {QByteArray("<xbel version=\"1.0\"><bookmark href=\"x\">"),
                                      QByteArray("<html/>"), QByteArray("\xff\xfe<xbel/>")}) {
        ASSERT_TRUE(writeBytes(RecentDocuments::listPath(), damaged));
        EXPECT_FALSE(RecentDocuments::noteOpened(QUrl::fromLocalFile(a)));
        // Compared as bytes, since decoding to QString would replace the invalid ones and could
        // hide a change.
        EXPECT_EQ(readBytes(RecentDocuments::listPath()), damaged);
        EXPECT_TRUE(RecentDocuments::recentImageFiles(8).isEmpty());
    }
}

TEST_F(RecentDocumentsTest, OtherPrefixesAndUndeclaredNamespacesAreHonoured)
{
    const QString a = photo(QStringLiteral("a.jpg"));
    const QString b = photo(QStringLiteral("b.jpg"));
    QDir().mkpath(QFileInfo(RecentDocuments::listPath()).path());

    // Prefixes of the root's choosing are used for our entry.
    ASSERT_TRUE(writeBytes(RecentDocuments::listPath(),
                           "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" "
                           "xmlns:bm=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                           "xmlns:mi=\"http://www.freedesktop.org/standards/shared-mime-info\">\n</xbel>\n"));
    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(a)));
    const QString prefixed = readText(RecentDocuments::listPath());
    // A prefix is only a local name for a namespace. This root binds bm and mi, so an entry
    // written with bookmark: and mime: would use undeclared prefixes here.
    EXPECT_TRUE(prefixed.contains(QStringLiteral("<bm:application name=\"Velmora\"")));
    EXPECT_TRUE(prefixed.contains(QStringLiteral("<mi:mime-type type=\"image/jpeg\"/>")));

    // A root without declarations gets them on the entry itself; an empty root is
    // filled.
    for (const QByteArray &list : {QByteArray("<xbel version=\"1.0\">\n</xbel>"), QByteArray("<xbel version=\"1.0\"/>")}) {
        // Each pass replaces the whole list, so a and the entry from the pass before are gone and
        // b alone is expected.
        ASSERT_TRUE(writeBytes(RecentDocuments::listPath(), list));
        ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(b)));
        EXPECT_EQ(RecentDocuments::recentImageFiles(8), QList<QUrl>{QUrl::fromLocalFile(b)});
    }
    EXPECT_EQ(RecentDocuments::recentImageFiles(8), QList<QUrl>{QUrl::fromLocalFile(b)});
}

TEST_F(RecentDocumentsTest, OlderTimestampsStillOrderTheList)
{
    const QString a = photo(QStringLiteral("a.jpg"));
    const QString b = photo(QStringLiteral("b.jpg"));
    const auto entry = [](const QString &path, const QString &times) {
        // Both values go in with one arg() call, which leaves markers inside an inserted value
        // alone; that matters because an encoded path can contain sequences such as %20.
        return QStringLiteral("<bookmark href=\"%1\"><info><metadata owner=\"http://freedesktop.org\">"
                              "<mime:mime-type type=\"image/jpeg\"/><bookmark:applications>"
                              "<bookmark:application name=\"Velmora\" exec=\"x\" %2 count=\"1\"/>"
                              "</bookmark:applications></metadata></info></bookmark>")
            .arg(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()), times);
    };
    // b stands first in the document but is older, so the order has to come from the times and not
    // from position. Epoch seconds and ISO 8601 must be brought to one scale with fractions kept;
    // in whole seconds both would be 22:13:20.
    const QString list = QStringLiteral("<xbel version=\"1.0\" "
                                        "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                                        "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">")
                         + entry(b, QStringLiteral("timestamp=\"1700000000\""))
                         + entry(a, QStringLiteral("modified=\"2023-11-14T22:13:20.5Z\"")) + QStringLiteral("</xbel>");
    QDir().mkpath(QFileInfo(RecentDocuments::listPath()).path());
    ASSERT_TRUE(writeBytes(RecentDocuments::listPath(), list.toUtf8()));
    // 1700000000 is 2023-11-14T22:13:20Z, half a second before a.
    EXPECT_EQ(RecentDocuments::recentImageFiles(8), (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
}

TEST_F(RecentDocumentsTest, OnlyLocalFilesAreNoted)
{
    EXPECT_FALSE(RecentDocuments::noteOpened(QUrl(QStringLiteral("https://example.com/a.jpg"))));
    // SetUp removed the list, so its absence shows that a rejected URL doesn't even create the
    // file.
    EXPECT_FALSE(QFileInfo::exists(RecentDocuments::listPath()));
}

// Forgetting a file takes back only this application's note: an entry only we wrote
// goes entirely (the list is then byte for byte what it was before we noted it), and
// an entry another program shares keeps that program's note.
TEST_F(RecentDocumentsTest, ForgettingAFileRemovesOnlyThisApplicationsNote)
{
    const QString ours = photo(QStringLiteral("ours.jpg"));
    const QString shared = photo(QStringLiteral("shared.jpg"));
    const QString sharedHref = QString::fromUtf8(QUrl::fromLocalFile(shared).toEncoded());
    const QString original = othersList(sharedHref);
    QDir().mkpath(QFileInfo(RecentDocuments::listPath()).path());
    ASSERT_TRUE(writeBytes(RecentDocuments::listPath(), original.toUtf8()));

    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(ours)));
    ASSERT_TRUE(RecentDocuments::forgetOpened(QUrl::fromLocalFile(ours)));
    // Equality with the original text also requires the whitespace that came with the added entry
    // to go.
    EXPECT_EQ(readText(RecentDocuments::listPath()), original);
    EXPECT_FALSE(RecentDocuments::forgetOpened(QUrl::fromLocalFile(ours)));

    ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(shared)));
    ASSERT_EQ(RecentDocuments::recentImageFiles(8), QList<QUrl>{QUrl::fromLocalFile(shared)});
    ASSERT_TRUE(RecentDocuments::forgetOpened(QUrl::fromLocalFile(shared)));
    EXPECT_TRUE(RecentDocuments::recentImageFiles(8).isEmpty());
    const QStringList lines = outline(readText(RecentDocuments::listPath()));
    EXPECT_TRUE(lines.contains(QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks|application "
                                              "name=Image Viewer exec='eog %u' modified=2024-02-01T10:00:00Z count=1")));
    EXPECT_TRUE(lines.filter(QStringLiteral("name=Velmora")).isEmpty());
    // Two remain: the text file and the shared image, whose entry stays because the viewer's
    // application element is still in it.
    EXPECT_EQ(lines.filter(QStringLiteral("|bookmark href=")).size(), 2);

    // Files never noted, and files elsewhere than on this machine, change nothing.
    EXPECT_FALSE(RecentDocuments::forgetOpened(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("never.jpg")))));
    EXPECT_FALSE(RecentDocuments::forgetOpened(QUrl(QStringLiteral("https://example.org/a.jpg"))));
}
