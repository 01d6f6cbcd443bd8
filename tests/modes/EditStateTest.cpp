/*
 * Exercises the state behind an image edit: the prompt, the recent prompts, the reference images
 * and the aspect override. Tests drive an EditState through its setters, then compare its getters,
 * its signal counts and, where a value persists, the QSettings keys it leaves behind. Stored
 * values are picked up when an EditState is constructed, so a test that seeds a key does it before
 * creating the state, and a second EditState stands in for a restart. Prompt and recent list
 * persist; the aspect override does not.
 */
#include "modes/EditState.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class EditStateTest : public testing::Test
{
protected:
    // The settings outlive a single test, so without this a prompt or recent list saved by one
    // test would be loaded by the next. The default QSettings store is picked by the application's
    // organization and application names, and clear() empties the whole of it.
    void SetUp() override { QSettings().clear(); }

    // Reads the key through a new QSettings instead of asking the state, so a change that was made
    // in memory but never written shows up as a mismatch. A missing key gives an empty list.
    static QStringList storedRecent() { return QSettings().value(QStringLiteral("edit.recent")).toStringList(); }
};

// Builds local file URLs under a fixed folder. Nothing is created on disk, so tests using these
// can depend on the names alone, not on file contents.
QList<QUrl> files(std::initializer_list<const char *> names)
{
    QList<QUrl> urls;
    for (const char *name : names)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/photos/") + QString::fromUtf8(name)));
    return urls;
}

TEST_F(EditStateTest, FreshPreferencesGiveAnEmptyState)
{
    EditState state;
    // QString's equality treats null and empty strings alike, so this accepts either.
    EXPECT_EQ(state.prompt(), QString());
    EXPECT_FALSE(state.hasPrompt());
    EXPECT_TRUE(state.recent().isEmpty());
    EXPECT_FALSE(state.aspectOverride().has_value());
    EXPECT_TRUE(state.references().isEmpty());
}

TEST_F(EditStateTest, PromptIsCutToAThousandCharactersAndStored)
{
    EditState state;
    // A spy counts emissions from its construction onwards, so it has to exist before the first
    // setter call.
    QSignalSpy changed(&state, &EditState::promptChanged);

    state.setPrompt(QString(1500, QLatin1Char('a')));
    EXPECT_EQ(state.prompt(), QString(1000, QLatin1Char('a')));
    // Read while the state is still alive: the write happens with the change, not on destruction,
    // and it holds the cut text rather than the 1500 characters passed in.
    EXPECT_EQ(QSettings().value(QStringLiteral("edit.prompt")).toString(), QString(1000, QLatin1Char('a')));
    EXPECT_EQ(changed.count(), 1);

    // Pasting the same long text again leaves an equal prompt: nobody is told.
    state.setPrompt(QString(1200, QLatin1Char('a')));
    // The comparison is made after the cut: 1200 characters shrink to the same 1000 already held,
    // so the count stays at 1.
    EXPECT_EQ(changed.count(), 1);

    EditState restored;
    EXPECT_EQ(restored.prompt(), QString(1000, QLatin1Char('a')));
}

TEST_F(EditStateTest, PromptLengthCountsWhatTheUserSeesAsOneCharacter)
{
    // A flag is two code points of two code units each; "é" written as e + combining accent is two code units.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        const char *name;
        QString unit;
    } cases[] = {{"flag", flag}, {"combining accent", accented}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditState state;
        // One unit over the limit. 1001 flags are 4004 UTF-16 code units and must be cut to 4000;
        // a limit counted in code units would keep just 250 flags, and 500 of the accented
        // letters. Cutting by code unit could also split a character in half.
        state.setPrompt(c.unit.repeated(1001));
        EXPECT_EQ(state.prompt(), c.unit.repeated(1000));
    }
}

TEST_F(EditStateTest, PromptLengthIsTheCountOfUserPerceivedCharacters)
{
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    struct Case {
        const char *name;
        QString prompt;
        int length;
    } cases[] = {
        {"empty", QString(), 0},
        {"plain", QStringLiteral("Relight"), 7},
        {"spaces and line breaks", QStringLiteral(" \n "), 3},
        {"flags", flag.repeated(3), 3},
        {"combining accents", QStringLiteral("e\u0301").repeated(1500), 1000},
    };
    // One state serves the whole table, so a case also shows that the length follows a replaced
    // prompt and does not add up.
    EditState state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setPrompt(c.prompt);
        // Length is measured on the kept prompt: 1500 accented letters are cut first and report
        // 1000. White space counts here, so " \n " gives 3, although hasPrompt() would call that
        // prompt blank.
        EXPECT_EQ(state.promptLength(), c.length);
    }
}

TEST_F(EditStateTest, HasPromptIgnoresSurroundingWhiteSpace)
{
    EditState state;
    state.setPrompt(QStringLiteral(" \n\t \n"));
    EXPECT_FALSE(state.hasPrompt());
    // Surrounding white space does not hide real text; one visible word is enough.
    state.setPrompt(QStringLiteral("  sky \n"));
    EXPECT_TRUE(state.hasPrompt());
}

TEST_F(EditStateTest, RememberTrimsMovesToTopAndKeepsTen)
{
    EditState state;
    QSignalSpy changed(&state, &EditState::recentChanged);

    // The entry is trimmed before it is stored, which is why the untrimmed and the plain "Relight"
    // count as one prompt below.
    state.remember(QStringLiteral("  Relight \n"));
    EXPECT_EQ(state.recent(), QStringList{QStringLiteral("Relight")});
    EXPECT_EQ(storedRecent(), QStringList{QStringLiteral("Relight")});

    state.remember(QStringLiteral("Relight"));
    EXPECT_EQ(state.recent(), QStringList{QStringLiteral("Relight")});
    // The prompt is already at the top, so the list is unchanged and no second signal is sent.
    EXPECT_EQ(changed.count(), 1);

    // Blank after trimming means nothing to remember; neither a space-only nor a null string
    // becomes an entry.
    state.remember(QStringLiteral("   "));
    state.remember(QString());
    EXPECT_EQ(state.recent(), QStringList{QStringLiteral("Relight")});

    // Ten new prompts on top of "Relight" make eleven, so the oldest, "Relight", drops off the
    // end.
    for (int i = 1; i <= 10; ++i)
        state.remember(QStringLiteral("prompt %1").arg(i));
    ASSERT_EQ(state.recent().size(), 10);
    EXPECT_EQ(state.recent().first(), QStringLiteral("prompt 10"));
    EXPECT_FALSE(state.recent().contains(QStringLiteral("Relight")));
    EXPECT_EQ(storedRecent(), state.recent());

    // Remembering an older entry moves it to the top without a duplicate.
    state.remember(QStringLiteral("prompt 3"));
    EXPECT_EQ(state.recent().first(), QStringLiteral("prompt 3"));
    EXPECT_EQ(state.recent().count(QStringLiteral("prompt 3")), 1);
    // Guards the order of steps. The old copy must go before the list is cut: adding "prompt 3" to
    // a full list gives eleven, and cutting first would lose "prompt 1" and then leave nine once
    // the duplicate is removed.
    EXPECT_EQ(state.recent().size(), 10);
}

TEST_F(EditStateTest, ForgetRemovesEveryExactMatchOnly)
{
    // Written straight to the settings because remember() would trim " a" and merge the two "a"
    // entries. It must precede the constructor, which loads the list.
    QSettings().setValue(QStringLiteral("edit.recent"),
                         QStringList{QStringLiteral("a"), QStringLiteral(" a"), QStringLiteral("b"), QStringLiteral("a")});
    EditState state;
    state.forget(QStringLiteral("a"));
    // Matching is exact and untrimmed: both "a" entries go, " a" stays, and the remaining entries
    // keep their order.
    EXPECT_EQ(state.recent(), (QStringList{QStringLiteral(" a"), QStringLiteral("b")}));
    EXPECT_EQ(storedRecent(), state.recent());
}

TEST_F(EditStateTest, AStoredLongRecentListLoadsWholeAndIsCutAtTheNextAddition)
{
    QStringList stored;
    for (int i = 0; i < 15; ++i)
        stored.append(QStringLiteral("stored %1").arg(i));
    QSettings().setValue(QStringLiteral("edit.recent"), stored);

    EditState state;
    // Loading does not apply the limit of ten; all fifteen entries stay visible until something is
    // added.
    EXPECT_EQ(state.recent(), stored);
    state.remember(QStringLiteral("new"));
    ASSERT_EQ(state.recent().size(), 10);
    EXPECT_EQ(state.recent().first(), QStringLiteral("new"));
    // Ten places hold "new" plus "stored 0" to "stored 8"; the six oldest, "stored 9" to "stored
    // 14", are cut.
    EXPECT_EQ(state.recent().last(), QStringLiteral("stored 8"));
}

TEST_F(EditStateTest, ReferencesKeepTheFirstFourWithoutDuplicates)
{
    EditState state;
    QSignalSpy changed(&state, &EditState::referencesChanged);
    const QList<QUrl> six = files({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"});

    state.addReferences(six);
    // A batch that exceeds the limit is accepted in part: the first four are kept in order, 5.jpg
    // and 6.jpg are dropped, and the batch sends a single signal.
    EXPECT_EQ(state.references(), six.mid(0, 4));
    EXPECT_EQ(changed.count(), 1);

    state.addReferences(files({"2.jpg"}));
    EXPECT_EQ(state.references(), six.mid(0, 4));
    // 2.jpg is already present and the list is full, so nothing changes and nobody is notified.
    EXPECT_EQ(changed.count(), 1);

    state.removeReference(six[1]);
    // Removing 2.jpg leaves 1, 3 and 4 with one free place. 1.jpg is skipped as a duplicate
    // without using that place, the first 6.jpg takes it at the end, and the repeat within the
    // same batch is ignored.
    state.addReferences(files({"1.jpg", "6.jpg", "6.jpg"}));
    EXPECT_EQ(state.references(), (QList<QUrl>{six[0], six[2], six[3], six[5]}));
}

TEST_F(EditStateTest, DroppedFilesAreTakenOnlyWhenTheirExtensionNamesAnImage)
{
    struct Case {
        const char *name;
        bool taken;
    } cases[] = {
        {"photo.png", true}, {"photo.JPG", true}, {"photo.heic", true}, {"photo.webp", true}, {"photo.tiff", true},
        {"notes.txt", false}, {"no-extension", false}, {"archive.zip", false}, {"movie.mp4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state per case: five names are accepted, and a shared list would fill up at four.
        EditState state;
        // The files do not exist, so the decision has to come from the extension, compared without
        // regard to case ("photo.JPG" is taken).
        state.dropReferences(files({c.name}));
        EXPECT_EQ(state.references().size(), c.taken ? 1 : 0);
    }

    EditState state;
    // In a mixed drop the unsuitable file is skipped and the image is still added; the drop is not
    // refused as a whole.
    state.dropReferences(files({"notes.txt", "photo.png"}));
    EXPECT_EQ(state.references(), files({"photo.png"}));
}

TEST_F(EditStateTest, ReferenceNamesFollowTheCount)
{
    // Indexed by the number of references. Naming starts at "second", so n references end at image
    // n + 1: three give "second" to "fourth". The serial comma appears from three names on.
    const char *expected[] = {
        "",
        "second image",
        "second image and third image",
        "second image, third image, and fourth image",
        "second image, third image, fourth image, and fifth image",
    };
    const QList<QUrl> four = files({"1.png", "2.png", "3.png", "4.png"});
    for (int n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EditState state;
        state.setReferences(four.mid(0, n));
        EXPECT_EQ(state.referenceNames(), QString::fromUtf8(expected[n]));
    }
    // A number past the last word gives "fifth", the highest word used above, instead of an empty
    // string.
    EXPECT_EQ(EditState::ordinalWord(7), QStringLiteral("fifth"));
}

TEST_F(EditStateTest, StartersAreTheEightInOrderAndApplyingOneReplacesThePrompt)
{
    const QList<Starter> &starters = EditState::starters();
    QStringList ids;
    for (const Starter &starter : starters)
        ids.append(starter.id);
    // Order is part of the contract: the checks below pick starters by position, 1 being "remove",
    // 6 "extend" and 7 "restore".
    EXPECT_EQ(ids, (QStringList{QStringLiteral("reference"), QStringLiteral("remove"), QStringLiteral("cleanup"),
                                QStringLiteral("relight"), QStringLiteral("season"), QStringLiteral("weather"),
                                QStringLiteral("extend"), QStringLiteral("restore")}));
    EXPECT_EQ(starters[1].title, QStringLiteral("Remove Something"));
    EXPECT_EQ(starters[1].symbol, QStringLiteral("eraser"));
    EXPECT_EQ(starters[6].symbol, QStringLiteral("rectangle.expand.vertical"));
    EXPECT_EQ(starters[7].prompt,
              QStringLiteral("Restore this old photograph: repair scratches, tears, and fading; recover detail; keep "
                             "faces and colors faithful to the original."));

    EditState state;
    state.setPrompt(QStringLiteral("something typed"));
    state.setPrompt(starters[1].prompt);
    // The typed text is replaced, not extended, and the bracketed [object] stays in the prompt as
    // literal text.
    EXPECT_EQ(state.prompt(),
              QStringLiteral("Remove the [object] from the photo and fill the area naturally so it looks like it was "
                             "never there."));
}

TEST_F(EditStateTest, AspectOverrideNotifiesOnlyOnChangeAndIsNotStored)
{
    EditState state;
    QSignalSpy changed(&state, &EditState::aspectOverrideChanged);
    state.setAspectOverride(NB2AspectRatio::r16x9);
    state.setAspectOverride(NB2AspectRatio::r16x9);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(state.property("aspectOverride").value<NB2AspectRatio>(), NB2AspectRatio::r16x9);

    // An invalid QVariant is how a property write clears the override; this counts as a change,
    // hence the second signal.
    EXPECT_TRUE(state.setProperty("aspectOverride", QVariant()));
    EXPECT_FALSE(state.aspectOverride().has_value());
    EXPECT_EQ(changed.count(), 2);

    // The views hand enumeration values over as plain numbers.
    EXPECT_TRUE(state.setProperty("aspectOverride", QVariant(int(NB2AspectRatio::r4x3))));
    EXPECT_EQ(state.aspectOverride(), NB2AspectRatio::r4x3);
    // 99 matches no ratio, so the write leaves the earlier 4:3 in place instead of clearing it.
    state.setProperty("aspectOverride", QVariant(99));
    EXPECT_EQ(state.aspectOverride(), NB2AspectRatio::r4x3);

    // The first state still holds 4:3 here, yet a new one starts without an override: the choice
    // lives in memory only.
    EditState restored;
    EXPECT_FALSE(restored.aspectOverride().has_value());
}

TEST_F(EditStateTest, AspectRatiosAreTheFourteenInOrderWithTheirRawValues)
{
    EditState state;
    const QVariantList ratios = state.property("aspectRatios").toList();
    ASSERT_EQ(ratios.size(), 14);
    EXPECT_EQ(ratios.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("21:9"));
    EXPECT_EQ(ratios.last().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("1:8"));
    // Round trip: the raw value listed for a ratio must lead back to the title shown beside it, or
    // a picker would label a choice wrongly.
    for (const QVariant &entry : ratios) {
        const QVariantMap ratio = entry.toMap();
        EXPECT_EQ(EditState::aspectRatioTitle(ratio.value(QStringLiteral("value"))),
                  ratio.value(QStringLiteral("title")).toString());
    }
    EXPECT_EQ(EditState::aspectRatioTitle(QVariant::fromValue(NB2AspectRatio::r3x2)), QStringLiteral("3:2"));
    // No value and an unknown number both give an empty title.
    EXPECT_EQ(EditState::aspectRatioTitle(QVariant()), QString());
    EXPECT_EQ(EditState::aspectRatioTitle(QVariant(99)), QString());
}

TEST_F(EditStateTest, OnlyAnOverrideOtherThanThePhotosRatioChangesTheShape)
{
    // An invalid QVariant stands for "no ratio", for the override as well as for the photo.
    const QVariant none;
    const QVariant r3x2 = QVariant::fromValue(NB2AspectRatio::r3x2);
    const QVariant r16x9 = QVariant::fromValue(NB2AspectRatio::r16x9);
    struct Case {
        const char *name;
        QVariant aspectOverride;
        QVariant photoAspect;
        bool differs;
    } cases[] = {
        {"no override", none, r3x2, false},
        {"no override and no photo", none, none, false},
        {"the photo's own ratio", r3x2, r3x2, false},
        {"the photo's ratio as a number", QVariant(int(NB2AspectRatio::r3x2)), r3x2, false},
        {"another ratio", r16x9, r3x2, true},
        {"no photo ratio", r16x9, none, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without an override the answer is false whatever the photo is. With one, the ratios are
        // compared by value, so a plain number equals its enumerator, and a photo without a ratio
        // counts as different.
        EXPECT_EQ(EditState::overrideDiffersFromPhoto(c.aspectOverride, c.photoAspect), c.differs);
    }
}

} // namespace
