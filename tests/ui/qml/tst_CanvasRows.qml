import QtQuick
import QtTest
import Velmora
import VelmoraTest

TestCase {
    id: testCase
    name: "CanvasRows"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    Component {
        id: instructionsComponent
        InstructionsRow {
            width: 800
            model: Editor
        }
    }
    Component {
        id: displayedComponent
        DisplayedRender {
            editor: Editor
        }
    }
    Component {
        id: adjustmentsComponent
        AdjustmentsPanel {
            width: 800
        }
    }
    Component {
        id: controlBarComponent
        ControlBar {
            width: 900
            model: Editor
        }
    }
    Component {
        id: canvasComponent
        CanvasView {
            anchors.fill: parent
            model: Editor
        }
    }

    function init() {
        Editor.notes = ""
        Editor.mode = Velmora.Mode.skyReplace
        TestSupport.clearDisplayedRender()
        TestSupport.clearRenders()
    }

    function longText(length) {
        let text = ""
        while (text.length < length)
            text += "keep the reflections "
        return text.substring(0, length)
    }

    function test_aPasteOf350CharactersKeeps300() {
        const row = createTemporaryObject(instructionsComponent, testCase)
        const field = findChild(row, "notesField")
        SettingsSupport.copyText(longText(350))
        field.forceActiveFocus()
        field.paste()
        tryVerify(() => Editor.notes.length === 300)
        tryCompare(findChild(row, "notesCounter"), "text", "300/300")
        tryVerify(() => field.text.length === 300)
    }

    function test_clearEmptiesTheNotesAndIsDisabledWhenEmpty() {
        const row = createTemporaryObject(instructionsComponent, testCase)
        const clear = findChild(row, "clearNotesButton")
        verify(!clear.enabled)
        Editor.notes = "warm light"
        compare(findChild(row, "notesCounter").text, "10/300")
        verify(clear.enabled)
        mouseClick(clear)
        compare(Editor.notes, "")
        verify(!clear.enabled)
    }

    function dragSliderToEnd(cell, toRight) {
        const slider = findChild(cell, "slider")
        const y = slider.height / 2
        const start = slider.leftPadding + slider.visualPosition * slider.availableWidth
        mousePress(slider, start, y)
        mouseMove(slider, toRight ? slider.width + 40 : -40, y)
        mouseRelease(slider, toRight ? slider.width + 40 : -40, y)
    }

    function test_slidersAtTheirEndsReadTheirLimits() {
        TestSupport.fillStrip(1)
        const displayed = createTemporaryObject(displayedComponent, testCase)
        const panel = createTemporaryObject(adjustmentsComponent, testCase, { displayed: displayed })
        const contrast = findChild(panel, "contrastCell")
        const brightness = findChild(panel, "exposureCell")
        compare(findChild(contrast, "value").text, "1.00")
        compare(findChild(brightness, "value").text, "+0.00")
        verify(!findChild(panel, "resetAdjustmentsButton").enabled)

        dragSliderToEnd(contrast, true)
        tryCompare(findChild(contrast, "value"), "text", "1.50")
        compare(displayed.contrast, 1.5)
        dragSliderToEnd(brightness, false)
        tryCompare(findChild(brightness, "value"), "text", "-2.00")
        compare(displayed.exposure, -2)

        const reset = findChild(panel, "resetAdjustmentsButton")
        verify(reset.enabled)
        mouseClick(reset)
        verify(displayed.isNeutral)
        compare(findChild(contrast, "value").text, "1.00")
        verify(!reset.enabled)
    }

    function test_cancelReplacesThePrimaryActionWhileBusy() {
        const bar = createTemporaryObject(controlBarComponent, testCase)
        verify(findChild(bar, "primaryButton").visible)
        verify(!findChild(bar, "cancelButton").visible)
        compare(findChild(bar, "primaryButton").text, "REPLACE SKY")

        bar.phase = TestSupport.phase("queued", 3)
        verify(!findChild(bar, "primaryButton").visible)
        verify(findChild(bar, "cancelButton").visible)
        verify(!findChild(bar, "sizePicker").enabled)
        compare(findChild(bar, "statusText").text, "Queued (#3)…")

        bar.phase = TestSupport.phase("idle")
        verify(findChild(bar, "primaryButton").visible)
        verify(!findChild(bar, "cancelButton").visible)
        verify(findChild(bar, "sizePicker").enabled)
        compare(findChild(bar, "statusText").text, "Pick a sky")
    }

    function test_statusTextFollowsThePhaseAndMode_data() {
        return [
            { tag: "queued", mode: Velmora.Mode.skyReplace, phase: ["queued", 0], text: "Queued…" },
            { tag: "encoding", mode: Velmora.Mode.skyReplace, phase: ["encoding"], text: "Preparing…" },
            { tag: "running sky", mode: Velmora.Mode.skyReplace, phase: ["running"], text: "Replacing sky…" },
            { tag: "running edit", mode: Velmora.Mode.aiEdit, phase: ["running"], text: "Rendering…" },
            { tag: "downloading", mode: Velmora.Mode.upscale, phase: ["downloading"], text: "Downloading…" },
            { tag: "done sky", mode: Velmora.Mode.skyReplace, phase: ["done", 12.34], text: "Sky Replaced · 12.3s" },
            { tag: "done upscale", mode: Velmora.Mode.upscale, phase: ["done", 3], text: "Done · 3.0s" },
            { tag: "failed", mode: Velmora.Mode.aiEdit, phase: ["failed", 0, "Export failed: disk full"],
              text: "Export failed: disk full" },
            { tag: "idle edit", mode: Velmora.Mode.aiEdit, phase: ["idle"],
              text: "Describe the edit in the panel on the left" },
            { tag: "idle upscale", mode: Velmora.Mode.upscale, phase: ["idle"], text: "Reading photo…" },
        ]
    }

    function test_statusTextFollowsThePhaseAndMode(data) {
        Editor.mode = data.mode
        Editor.edit.prompt = ""
        const bar = createTemporaryObject(controlBarComponent, testCase)
        bar.phase = TestSupport.phase(data.phase[0], data.phase[1] || 0, data.phase[2] || "")
        compare(findChild(bar, "statusText").text, data.text)
    }

    function test_aDisplayedRenderBlanksTheStatusAndOffersAdjustAndExport() {
        TestSupport.fillStrip(2)
        const displayed = createTemporaryObject(displayedComponent, testCase)
        const bar = createTemporaryObject(controlBarComponent, testCase, { displayed: displayed })
        compare(findChild(bar, "statusText").text, " ")
        verify(findChild(bar, "adjustButton").visible)
        verify(findChild(bar, "exportButton").visible)
        verify(!findChild(bar, "primaryButton").enabled)
    }

    function test_upscaleHasNoSizeFlipOrInstructions() {
        Editor.mode = Velmora.Mode.upscale
        const bar = createTemporaryObject(controlBarComponent, testCase)
        verify(!findChild(bar, "sizePicker").visible)
        verify(!findChild(bar, "flipButton").visible)
        verify(!findChild(bar, "instructionsButton").visible)
        compare(findChild(bar, "primaryButton").text, "UPSCALE")
        Editor.mode = Velmora.Mode.skyReplace
        verify(findChild(bar, "sizePicker").visible)
        verify(findChild(bar, "flipButton").visible)
    }

    function test_backAndEscapeReturnToTheStartScreen() {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        verify(canvas.showsWelcome)
        TestSupport.displayRender()
        verify(!canvas.showsWelcome)
        waitForRendering(canvas)
        const bar = findChild(canvas, "savedRenderBar")
        verify(bar.visible)
        verify(!findChild(canvas, "controlBar").visible)
        compare(findChild(bar, "savedFileName").text, "saved.png")
        compare(findChild(canvas, "resultBadge").text, "Saved Render")
        verify(!findChild(canvas, "compareEye").visible)
        mouseClick(findChild(bar, "backButton"))
        verify(canvas.showsWelcome)
        verify(!bar.visible)

        TestSupport.displayRender()
        verify(!canvas.showsWelcome)
        keyClick(Qt.Key_Escape)
        verify(canvas.showsWelcome)
    }

    function test_theStripShowsEveryRenderAndAClickDisplaysIt() {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        TestSupport.fillStrip(3)
        waitForRendering(canvas)
        const strip = findChild(canvas, "renderStrip")
        verify(strip.visible)
        const list = findChild(strip, "renderList")
        compare(list.count, 3)
        const third = list.itemAtIndex(2)
        verify(third !== null)
        verify(!third.isShown)
        verify(list.itemAtIndex(0).isShown)
        compare(findChild(list.itemAtIndex(0), "outline").border.width, 2)
        compare(findChild(third, "outline").border.width, 1)
        mouseClick(third)
        tryCompare(third, "isShown", true)
        verify(!list.itemAtIndex(0).isShown)
        compare(third.toolTip, "Not saved — right-click to export")
    }

    // Each thumbnail is filled with a bright colour: every one that fits must reach the screen
    // inside the strip, not just exist somewhere off to the side.
    function test_theStripDrawsItsThumbnails_data() {
        return [{tag: "one render", count: 1}, {tag: "three renders", count: 3}]
    }
    function test_theStripDrawsItsThumbnails(data) {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        TestSupport.fillStrip(data.count)
        const strip = findChild(canvas, "renderStrip")
        const list = findChild(strip, "renderList")
        tryCompare(list, "count", data.count)
        waitForRendering(strip)
        tryVerify(() => !list.gliding)
        // The whole canvas is grabbed: a grab is cut out at the item's place in its
        // parent, and only the canvas sits at the window's origin.
        const shot = grabImage(canvas)
        for (let i = 0; i < data.count; ++i) {
            const thumb = list.itemAtIndex(i)
            const centre = thumb.mapToItem(strip, thumb.width / 2, thumb.height / 2)
            verify(centre.x > 0 && centre.x < strip.width, "thumbnail " + i + " inside the strip: " + centre.x)
            verify(centre.y > 0 && centre.y < strip.height, "thumbnail " + i + " inside the strip: " + centre.y)
            const onCanvas = thumb.mapToItem(canvas, thumb.width / 2, thumb.height / 2)
            const colour = shot.pixel(Math.round(onCanvas.x), Math.round(onCanvas.y))
            verify(Math.max(colour.r, colour.g, colour.b) > 0.6, "thumbnail " + i + " is drawn: " + colour)
        }
    }

    function test_aThumbnailsContextMenuRemovesItsRender() {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        TestSupport.fillStrip(3)
        const strip = findChild(canvas, "renderStrip")
        const list = findChild(strip, "renderList")
        tryCompare(list, "count", 3)
        tryVerify(() => !list.gliding)
        mouseClick(list.itemAtIndex(1), 20, 20, Qt.RightButton)
        const menu = findChild(strip, "renderMenu")
        tryCompare(menu, "opened", true)
        compare(menu.itemAt(0).text, "Export…")
        compare(menu.itemAt(menu.count - 1).text, "Remove from Strip")
        mouseClick(menu.itemAt(menu.count - 1))
        tryCompare(list, "count", 2)
        compare(TestSupport.renderCount(), 2)
    }

    function test_removingARenderKeepsTheDisplayedOneInView() {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        TestSupport.fillStrip(14)
        const strip = findChild(canvas, "renderStrip")
        const list = findChild(strip, "renderList")
        tryCompare(list, "atXEnd", true)
        // Show the first render, then remove the last: the strip would glide to its end,
        // which would hide the render on the canvas.
        list.contentX = -16
        mouseClick(list.itemAtIndex(0))
        tryCompare(list.itemAtIndex(0), "isShown", true)
        canvas.renders.remove(13)
        tryCompare(list, "count", 13)
        tryVerify(() => !list.gliding)
        const first = list.itemAtIndex(0)
        tryVerify(() => first.isShown)
        const left = first.mapToItem(strip, 0, 0).x
        verify(left >= 0 && left + first.width <= strip.width, "the shown render stays in view: " + left)
    }

    function test_aLongStripScrollsToItsNewestRender() {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        TestSupport.fillStrip(1)
        const list = findChild(findChild(canvas, "renderStrip"), "renderList")
        TestSupport.fillStrip(14)
        compare(list.count, 14)
        tryCompare(list, "atXEnd", true)
    }

    function test_backslashComparesOnlyWithARenderAndNotWhileTyping() {
        const canvas = createTemporaryObject(canvasComponent, testCase)
        keyPress(Qt.Key_Backslash)
        verify(!canvas.isComparing) // no render displayed
        keyRelease(Qt.Key_Backslash)

        TestSupport.displayRender()
        keyPress(Qt.Key_Backslash)
        verify(canvas.isComparing)
        keyRelease(Qt.Key_Backslash)
        verify(!canvas.isComparing)

        keyPress(Qt.Key_Backslash)
        verify(canvas.isComparing)
        TestSupport.clearDisplayedRender() // the render goes: the comparison ends
        verify(!canvas.isComparing)
        keyRelease(Qt.Key_Backslash)

        const row = createTemporaryObject(instructionsComponent, testCase)
        TestSupport.displayRender()
        const field = findChild(row, "notesField")
        field.forceActiveFocus()
        keyClick("\\")
        verify(!canvas.isComparing)
        compare(Editor.notes, "\\")
    }
}
