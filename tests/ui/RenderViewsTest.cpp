/*
 * Exercises the views' side of the editor: a strip model listing its renders, an object exposing
 * the displayed one, and a monitor turning backslash key events into pressed and released signals.
 * The strip and the displayed render keep no separate truth in these tests: changes made through
 * them are checked on the editor, and changes made on the editor are checked through them. Both
 * need setEditor() before use. The key monitor stands apart from the editor and is driven with
 * synthetic key events.
 */
#include "ui/CompareKeyMonitor.h"
#include "ui/RenderViews.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An editor over an empty resource folder: no skies, no segmentation model.
struct EditorFixture {
    // Declared before the editor so that it is destroyed after it, and the editor's folder exists
    // for as long as the editor does.
    QTemporaryDir folder;
    std::unique_ptr<EditorModel> editor;

    EditorFixture()
    {
        EditorDependencies dependencies;
        // The factory returns null, so the tests run without loading a model.
        dependencies.makeSegmenter = [](const QString &) -> std::unique_ptr<SkySegmenter> { return nullptr; };
        editor = std::make_unique<EditorModel>(folder.path(), dependencies);
    }
};

// Builds a 40 x 20 render in memory. Leaving out the last argument gives an unsaved render;
// passing a URL marks it as saved without writing a file.
Render makeRender(const QString &label, const QString &detail, std::optional<QUrl> saved = std::nullopt)
{
    Render render;
    render.label = label;
    render.detail = detail;
    render.image = QImage(40, 20, QImage::Format_RGBX8888);
    render.image.fill(Qt::darkCyan);
    // QImage shares its pixels on copy, so the thumbnail costs no second buffer.
    render.thumbnail = render.image;
    render.savedURL = std::move(saved);
    return render;
}

} // namespace

TEST(RenderStripModel, ListsTheRendersWithTheirCaptionsAndMarksTheShownOne)
{
    EditorFixture fixture;
    // Declared after the fixture, so the strip is destroyed before the editor whose raw pointer it
    // is given.
    RenderStripModel strip;
    // The tester listens to the model's signals and checks its consistency on each change. Fatal
    // mode aborts the run on a broken model rule, even where no expectation below covers it.
    QAbstractItemModelTester tester(&strip, QAbstractItemModelTester::FailureReportingMode::Fatal);
    strip.setEditor(fixture.editor.get());
    const Render alpine = makeRender(QStringLiteral("Alpine"), QStringLiteral("2K"));
    const Render saved = makeRender(QStringLiteral("Dusk"), QStringLiteral("1K"),
                                    QUrl::fromLocalFile(QStringLiteral("/pictures/Velmora/Beach-Dusk-1K.png")));
    fixture.editor->setRenders({alpine, saved});
    ASSERT_EQ(strip.count(), 2);

    // An unsaved render is captioned from its label and detail, a saved one by its file name
    // alone. The label "Dusk" and detail "1K" of the second row therefore do not form its caption.
    EXPECT_EQ(strip.data(strip.index(0), RenderStripModel::CaptionRole).toString(), QStringLiteral("Alpine · 2K"));
    EXPECT_EQ(strip.data(strip.index(1), RenderStripModel::CaptionRole).toString(),
              QStringLiteral("Beach-Dusk-1K.png"));
    EXPECT_EQ(strip.data(strip.index(0), RenderStripModel::ToolTipRole).toString(),
              QStringLiteral("Not saved — right-click to export"));
    EXPECT_EQ(strip.data(strip.index(1), RenderStripModel::ToolTipRole).toString(),
              QStringLiteral("Saved to /pictures/Velmora/Beach-Dusk-1K.png"));
    EXPECT_FALSE(strip.data(strip.index(0), RenderStripModel::IsSavedRole).toBool());
    EXPECT_TRUE(strip.data(strip.index(1), RenderStripModel::IsSavedRole).toBool());

    EXPECT_FALSE(strip.data(strip.index(1), RenderStripModel::IsShownRole).toBool());
    strip.show(1);
    ASSERT_TRUE(fixture.editor->displayedRender());
    // Renders are compared by id, which a copy keeps, so the editor's copy can be matched with the
    // local one.
    EXPECT_EQ(fixture.editor->displayedRender()->id, saved.id);
    EXPECT_TRUE(strip.data(strip.index(1), RenderStripModel::IsShownRole).toBool());
    EXPECT_FALSE(strip.data(strip.index(0), RenderStripModel::IsShownRole).toBool());
}

TEST(RenderStripModel, SavingARenderUpdatesItsRowInPlace)
{
    EditorFixture fixture;
    RenderStripModel strip;
    QAbstractItemModelTester tester(&strip, QAbstractItemModelTester::FailureReportingMode::Fatal);
    strip.setEditor(fixture.editor.get());
    // Not const, because the same render is handed over twice. Its id stays the same, which lets
    // the second list be recognised as a change to an existing row.
    Render render = makeRender(QStringLiteral("Alpine"), QStringLiteral("2K"));
    fixture.editor->setRenders({render});
    // Both spies start after the first setRenders(), so filling the empty strip is not counted.
    QSignalSpy reset(&strip, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&strip, &QAbstractItemModel::dataChanged);
    render.savedURL = QUrl::fromLocalFile(QStringLiteral("/tmp/out.png"));
    fixture.editor->setRenders({render});
    // A reset would make an attached view drop its row state, such as the current item and scroll
    // position, just because a render was saved.
    EXPECT_EQ(reset.count(), 0);
    // At least one signal is asked for, since the model may report the change in several steps.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(strip.data(strip.index(0), RenderStripModel::IsSavedRole).toBool());
}

TEST(RenderStripModel, RemovingTheShownRenderTakesItOffTheCanvas)
{
    EditorFixture fixture;
    RenderStripModel strip;
    QAbstractItemModelTester tester(&strip, QAbstractItemModelTester::FailureReportingMode::Fatal);
    strip.setEditor(fixture.editor.get());
    const Render first = makeRender(QStringLiteral("A"), QStringLiteral("1K"));
    const Render second = makeRender(QStringLiteral("B"), QStringLiteral("1K"));
    fixture.editor->setRenders({first, second});
    strip.show(1);
    // Created after the strip is filled, so the single signal expected below belongs to the
    // removal.
    QSignalSpy count(&strip, &RenderStripModel::countChanged);
    strip.remove(1);
    EXPECT_EQ(strip.count(), 1);
    EXPECT_EQ(count.count(), 1);
    // The removed render was the shown one, so the editor must let go of it too and not keep
    // displaying something the strip no longer lists.
    EXPECT_FALSE(fixture.editor->displayedRender());
    strip.remove(5); // out of range: nothing
    EXPECT_EQ(strip.count(), 1);
}

TEST(DisplayedRender, MovingOneSliderChangesOnlyThatFieldInTheStripToo)
{
    EditorFixture fixture;
    DisplayedRender shown;
    shown.setEditor(fixture.editor.get());
    // With nothing displayed the properties still give usable neutral values: 1.0 is neutral for
    // contrast, 0.0 for exposure.
    EXPECT_FALSE(shown.present());
    EXPECT_TRUE(shown.isNeutral());
    EXPECT_DOUBLE_EQ(shown.contrast(), 1.0);

    const Render render = makeRender(QStringLiteral("Alpine"), QStringLiteral("2K"));
    // The editor receives the render twice, once in its list and once as the displayed one. An
    // adjustment has to reach both copies, or the strip would go on holding the old values.
    fixture.editor->setRenders({render});
    fixture.editor->setDisplayedRender(render);
    ASSERT_TRUE(shown.present());
    shown.setAdjustment(QStringLiteral("contrast"), 1.5);
    EXPECT_DOUBLE_EQ(shown.contrast(), 1.5);
    EXPECT_DOUBLE_EQ(shown.exposure(), 0.0);
    EXPECT_FALSE(shown.isNeutral());
    EXPECT_DOUBLE_EQ(fixture.editor->renders().constFirst().adjustments.contrast, 1.5);

    // An unknown field name is ignored and leaves the earlier contrast of 1.5 as it was.
    shown.setAdjustment(QStringLiteral("no such field"), 3);
    EXPECT_DOUBLE_EQ(shown.contrast(), 1.5);
    shown.resetAdjustments();
    EXPECT_TRUE(shown.isNeutral());
    EXPECT_TRUE(fixture.editor->renders().constFirst().adjustments.isNeutral());
}

TEST(DisplayedRender, CloseReturnsToTheStartScreenOnlyWithoutAPhoto)
{
    EditorFixture fixture;
    DisplayedRender shown;
    shown.setEditor(fixture.editor.get());
    const Render render = makeRender(QStringLiteral("Saved"), QStringLiteral("2K"),
                                     QUrl::fromLocalFile(QStringLiteral("/tmp/Beach-Saved-2K.png")));
    // The render is displayed without being in the strip's list. No file is written either, so the
    // name and path below come from the URL alone.
    fixture.editor->setDisplayedRender(render);
    EXPECT_EQ(shown.savedFileName(), QStringLiteral("Beach-Saved-2K.png"));
    EXPECT_EQ(shown.savedPath(), QStringLiteral("/tmp/Beach-Saved-2K.png"));
    shown.close();
    EXPECT_FALSE(fixture.editor->displayedRender());
    EXPECT_FALSE(shown.present());
}

namespace {

// Delivers a key event to the window before returning, so the signal counts can be checked on the
// next line. The event can live on the stack because sendEvent() does not take ownership.
void sendKey(QWindow &window, QEvent::Type type, int key, const QString &text, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QGuiApplication::sendEvent(&window, &event);
}

} // namespace

TEST(CompareKeyMonitor, TakesTheBackslashOnlyWhileEnabledAndIgnoresRepeats)
{
    QWindow window;
    CompareKeyMonitor monitor;
    QSignalSpy pressed(&monitor, &CompareKeyMonitor::pressed);
    QSignalSpy released(&monitor, &CompareKeyMonitor::released);
    monitor.setEnabled(true);

    sendKey(window, QEvent::KeyPress, Qt::Key_Backslash, QStringLiteral("\\"));
    EXPECT_EQ(pressed.count(), 0); // not installed until active

    // Being enabled is not enough: the press above went unseen until the monitor was also active.
    monitor.setActive(true);
    sendKey(window, QEvent::KeyPress, Qt::Key_Backslash, QStringLiteral("\\"));
    // Holding a key down can produce release and press pairs marked as repeats. Counting them
    // would make the comparison flicker while the key is held, so only the first press and the
    // final release signal.
    sendKey(window, QEvent::KeyRelease, Qt::Key_Backslash, QStringLiteral("\\"), true);
    sendKey(window, QEvent::KeyPress, Qt::Key_Backslash, QStringLiteral("\\"), true);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 0);
    sendKey(window, QEvent::KeyRelease, Qt::Key_Backslash, QStringLiteral("\\"));
    EXPECT_EQ(released.count(), 1);

    // The forward slash is a different key and leaves the press count at 1.
    sendKey(window, QEvent::KeyPress, Qt::Key_Slash, QStringLiteral("/"));
    EXPECT_EQ(pressed.count(), 1);

    monitor.setEnabled(false); // no render displayed: the key passes on
    sendKey(window, QEvent::KeyPress, Qt::Key_Backslash, QStringLiteral("\\"));
    EXPECT_EQ(pressed.count(), 1);
}
