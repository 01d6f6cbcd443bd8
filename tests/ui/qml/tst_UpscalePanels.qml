import QtQuick
import QtTest
import Velmora

TestCase {
    id: testCase
    name: "UpscalePanels"
    width: 900
    height: 700
    visible: true
    when: windowShown

    // The editor's own upscale state, with the photo's pixel size set by each test.
    Component {
        id: modelComponent
        QtObject {
            property var upscale: Editor.upscale
            property var sourcePixelSize: null
        }
    }
    Component {
        id: sidebarComponent
        UpscaleSidebar {
            width: 220
            height: 600
        }
    }
    Component {
        id: panelComponent
        UpscalePanel {
            x: 240
            width: 460
            height: 600
        }
    }

    function init() {
        Editor.upscale.approachID = "best"
        Editor.upscale.factor = 2
    }

    function makeModel(size) {
        return createTemporaryObject(modelComponent, testCase, { sourcePixelSize: size === undefined ? null : size })
    }

    function makeSidebar() {
        const sidebar = createTemporaryObject(sidebarComponent, testCase, { model: makeModel() })
        waitForRendering(sidebar)
        return sidebar
    }

    function makePanel(size) {
        const panel = createTemporaryObject(panelComponent, testCase, { model: makeModel(size) })
        waitForRendering(panel)
        return panel
    }

    function approachRows(sidebar) {
        return ["best", "recover", "faithful", "creative"].map(id => findChild(sidebar, "approach-" + id))
    }

    function test_theApproachesAreListedWithTheChosenOneSelected() {
        const sidebar = makeSidebar()
        const rows = approachRows(sidebar)
        compare(rows.map(row => row.title), ["Best Quality", "Old or Damaged", "Faithful", "Creative Detail"])
        compare(rows[2].subtitle, "Standard MAX — enlarge without inventing")
        compare(rows.map(row => row.isSelected), [true, false, false, false])
        compare(findChild(rows[0], "approachTitle").color, AppPalette.accent)
        compare(findChild(rows[1], "approachTitle").color, AppPalette.primaryText)

        mouseClick(rows[3])
        compare(Editor.upscale.approachID, "creative")
        compare(rows.map(row => row.isSelected), [false, false, false, true])
    }

    function test_aRememberedApproachThatNoLongerExistsSelectsNone() {
        Editor.upscale.approachID = "retired"
        const sidebar = makeSidebar()
        compare(approachRows(sidebar).map(row => row.isSelected), [false, false, false, false])
        // Requests still fall back to the first approach.
        compare(Editor.upscale.approach.falModel, "Wonder 3.5")
    }

    function test_theSegmentsChooseTheFactor() {
        const panel = makePanel()
        const segments = ["1.5×", "2×", "3×", "4×"].map(title => findChild(panel, "segment-" + title))
        compare(segments.map(segment => segment.isSelected), [false, true, false, false])
        mouseClick(segments[0])
        compare(Editor.upscale.factor, 1.5)
        mouseClick(segments[3])
        compare(Editor.upscale.factor, 4)
        compare(segments.map(segment => segment.isSelected), [false, false, false, true])

        // A remembered factor that is none of the segments raises none.
        Editor.upscale.factor = 2.5
        compare(segments.map(segment => segment.isSelected), [false, false, false, false])
    }

    function test_withoutAPhotoThePanelAsksForOne() {
        const panel = makePanel()
        verify(findChild(panel, "noPhotoText").visible)
        compare(findChild(panel, "noPhotoText").text, "Open a photo to see the output size.")
        verify(!findChild(panel, "outputBlock").visible)
    }

    function test_theOutputBlockShowsTheSizesAndWarnsOverTheLimit_data() {
        return [
            { tag: "4032×3024 at 2", size: Qt.size(4032, 3024), factor: 2,
              source: "4032 × 3024  ·  12.2 MP", output: "8064 × 6048  ·  48.8 MP", warning: "" },
            { tag: "4032×3024 at 4", size: Qt.size(4032, 3024), factor: 4,
              source: "4032 × 3024  ·  12.2 MP", output: "16128 × 12096  ·  195.1 MP",
              warning: "Output over 96 MP. Try 2× or less." },
            { tag: "35 MP at 2", size: Qt.size(7000, 5000), factor: 2,
              source: "7000 × 5000  ·  35.0 MP", output: "14000 × 10000  ·  140.0 MP",
              warning: "Output over 96 MP. Try 1.5× or less." },
            { tag: "100 MP at 1.5", size: Qt.size(10000, 10000), factor: 1.5,
              source: "10000 × 10000  ·  100.0 MP", output: "15000 × 15000  ·  225.0 MP",
              warning: "Output over 96 MP. Use a smaller source." },
            { tag: "exactly 96 MP", size: Qt.size(4000, 6000), factor: 2,
              source: "4000 × 6000  ·  24.0 MP", output: "8000 × 12000  ·  96.0 MP", warning: "" },
        ]
    }

    function test_theOutputBlockShowsTheSizesAndWarnsOverTheLimit(data) {
        Editor.upscale.factor = data.factor
        const panel = makePanel(data.size)
        verify(!findChild(panel, "noPhotoText").visible)
        verify(findChild(panel, "outputBlock").visible)
        compare(findChild(findChild(panel, "sourceRow"), "value").text, data.source)
        compare(findChild(findChild(panel, "outputRow"), "value").text, data.output)
        const warning = findChild(panel, "sizeWarning")
        compare(warning.parent.visible, data.warning !== "")
        if (data.warning !== "") {
            compare(warning.text, data.warning)
            compare(warning.color, AppPalette.indigo)
        }
    }

    function test_theOutputFollowsTheFactorAtOnce() {
        const panel = makePanel(Qt.size(4032, 3024))
        const output = findChild(findChild(panel, "outputRow"), "value")
        const warning = findChild(panel, "sizeWarning")
        compare(output.text, "8064 × 6048  ·  48.8 MP")
        verify(!warning.parent.visible)
        mouseClick(findChild(panel, "segment-4×"))
        compare(output.text, "16128 × 12096  ·  195.1 MP")
        verify(warning.parent.visible)
        compare(warning.text, "Output over 96 MP. Try 2× or less.")
        panel.model.sourcePixelSize = null
        verify(findChild(panel, "noPhotoText").visible)
        verify(!findChild(panel, "outputBlock").visible)
    }
}
