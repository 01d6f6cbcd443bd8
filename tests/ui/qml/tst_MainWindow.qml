import QtQuick
import QtTest
import Velmora
import VelmoraTest

TestCase {
    id: testCase
    name: "MainWindow"
    width: 1280
    height: 800
    visible: true
    when: windowShown

    Component {
        id: contentComponent
        ContentView {
            anchors.fill: parent
            model: Editor
        }
    }

    Component {
        id: sizedContentComponent
        ContentView {
            model: Editor
        }
    }

    function init() {
        TestSupport.clearRenders()
        Editor.pendingOpenURL = ""
        Editor.pendingClose = false
        Editor.closePhoto()
        Editor.selectedSkyID = ""
        Editor.mode = Velmora.Mode.skyReplace
    }

    function makeContent() {
        const content = createTemporaryObject(contentComponent, testCase)
        waitForRendering(content)
        return content
    }

    // The grid's cells in order: the original tile, then one per sky.
    function gridTiles(content) {
        const grid = findChild(content, "skyGrid")
        const gridView = grid.children[0]
        gridView.forceLayout()
        const tiles = []
        for (let i = 0; i < gridView.count; ++i) {
            const cell = gridView.itemAtIndex(i)
            if (cell)
                tiles.push(cell.children[0].item)
        }
        return tiles
    }

    function test_firstCategoryIsChosenOnFirstShow() {
        const content = makeContent()
        compare(content.selectedCategory, "01_Sunsets")
        // The original tile and the category's two skies.
        tryCompare(findChild(content, "skyGrid").children[0], "count", 3)
    }

    function test_aCategoryThatDoesNotExistShowsEverySky() {
        const content = makeContent()
        content.selectedCategory = "99_Gone"
        tryCompare(findChild(content, "skyGrid").children[0], "count", 6)
        content.selectedCategory = "02_Storms"
        tryCompare(findChild(content, "skyGrid").children[0], "count", 2)
    }

    function test_theOriginalTileIsSelectedWithoutASky() {
        const content = makeContent()
        let tiles = gridTiles(content)
        verify(tiles[0].isSelected)
        verify(!tiles[1].isSelected && !tiles[2].isSelected)

        mouseClick(tiles[2])
        compare(Editor.selectedSkyID, tiles[2].skyID)
        tiles = gridTiles(content)
        verify(!tiles[0].isSelected)
        verify(tiles[2].isSelected)

        mouseClick(tiles[0])
        compare(Editor.selectedSkyID, "")
        verify(gridTiles(content)[0].isSelected)
    }

    function test_choosingACategoryInTheSidebar() {
        const content = makeContent()
        const rows = [findChild(content, "category-01_Sunsets"), findChild(content, "category-02_Storms")]
        verify(rows[0] && rows[1])
        verify(rows[0].isSelected)
        mouseClick(rows[1])
        compare(content.selectedCategory, "02_Storms")
        verify(rows[1].isSelected && !rows[0].isSelected)
    }

    // The tiles' sky ids after the original tile.
    function gridSkyIDs(content) {
        return gridTiles(content).slice(1).map(tile => tile.skyID)
    }

    // Sunsets and Nights hold two skies each: the grid keeps its cells, and every
    // cell must still show the newly chosen category's sky, with or without a photo.
    function test_choosingACategoryOfTheSameSizeShowsItsSkies_data() {
        return [{ tag: "no photo", photo: false }, { tag: "photo open", photo: true }]
    }

    function test_choosingACategoryOfTheSameSizeShowsItsSkies(data) {
        if (data.photo)
            Editor.open(TestSupport.photo(2))
        const content = makeContent()
        tryCompare(content, "selectedCategory", "01_Sunsets")
        compare(gridSkyIDs(content), ["01_sunsets/amber", "01_sunsets/violet"])

        mouseClick(findChild(content, "category-03_Nights"))
        compare(content.selectedCategory, "03_Nights")
        tryVerify(() => gridSkyIDs(content).join() === "03_nights/aurora,03_nights/stars", 2000,
                  "grid shows " + gridSkyIDs(content).join())
        const tiles = gridTiles(content)
        compare(tiles[1].name, "Aurora")
        verify(tiles[2].previewURL.toString().endsWith("03_Nights/Stars.png"))

        // Choosing a sky of the new category selects that sky.
        mouseClick(tiles[2])
        compare(Editor.selectedSkyID, "03_nights/stars")
        verify(gridTiles(content)[2].isSelected)
    }

    // The window's minimum width, and narrower ones a tiling desktop may still
    // impose: the side columns shrink first and the photo is scaled to fit the canvas.
    function test_narrowWindowsShrinkTheSideColumnsAndFitThePhoto_data() {
        return [
            { tag: "1440", width: 1440, sidebar: 200, content: 460 },
            { tag: "minimum 1100", width: 1100, sidebar: 160, content: 300 },
            { tag: "900", width: 900, sidebar: 160, content: 300 },
            { tag: "640", width: 640, sidebar: 160, content: 178 },
        ]
    }

    function test_narrowWindowsShrinkTheSideColumnsAndFitThePhoto(data) {
        Editor.open(TestSupport.photo(5))
        const content = createTemporaryObject(sizedContentComponent, testCase, { width: data.width, height: 640 })
        const canvas = findChild(content, "canvas")
        tryCompare(canvas, "hasPhoto", true)
        const sidebar = findChild(content, "sidebarColumn")
        const column = findChild(content, "contentColumn")
        tryCompare(sidebar, "width", data.sidebar)
        compare(column.width, data.content)
        // Whatever is left is the canvas's, inside the window.
        const canvasBox = canvas.mapToItem(content, 0, 0, canvas.width, canvas.height)
        fuzzyCompare(canvasBox.x + canvasBox.width, data.width, 1)
        verify(canvas.width >= Math.min(640, data.width - 462) - 1, "canvas " + canvas.width)

        const shown = findChild(content, "shownImage")
        tryVerify(() => shown.width > 0 && shown.height > 0)
        const box = shown.mapToItem(content, 0, 0, shown.width, shown.height)
        verify(box.x >= canvasBox.x - 0.5, "image starts left of the canvas: " + box.x)
        verify(box.x + box.width <= data.width + 0.5, "image cut off at " + (box.x + box.width))
        verify(box.y + box.height <= content.height + 0.5)
        // A 3:2 photo fitted by width keeps its shape.
        fuzzyCompare(box.width / box.height, 1.5, 0.02)
    }

    function localPath(url) {
        return decodeURIComponent(url.toString().replace("file://", ""))
    }

    // Without a desktop file dialog the built-in panel opens: dark and readable, its
    // path always editable, starting in the pictures (here: home) folder, then in the
    // folder a photo was last chosen from.
    function test_theBuiltInOpenPanelTakesATypedPathAndRemembersTheFolder() {
        const content = makeContent()
        const photo = TestSupport.photo(8)
        const folder = localPath(photo).replace(/\/[^/]*$/, "")
        verify(!OpenPanelFolder.nativeDialogs)

        content.openPanel()
        const panel = findChild(content, "openPanel")
        tryCompare(panel, "opened", true)
        const path = findChild(panel.contentItem, "openPanelPath")
        verify(path.visible)
        verify(!Qt.colorEqual(path.background.color, "white"), "the path field is white")
        verify(Qt.colorEqual(path.color, "white"))
        const startedIn = path.text

        // Somewhere that does not exist is reported, and nothing opens.
        path.forceActiveFocus()
        path.text = "/no/such/folder"
        keyClick(Qt.Key_Return)
        verify(findChild(panel.contentItem, "openPanelMissing").visible)
        verify(panel.opened)

        // A folder is shown; the photo in it can then be typed and opened.
        path.text = folder
        keyClick(Qt.Key_Return)
        tryVerify(() => findChild(panel.contentItem, "openPanelFiles").count > 0)
        compare(path.text, folder)
        path.text = localPath(photo)
        keyClick(Qt.Key_Return)
        tryCompare(panel, "opened", false)
        tryCompare(Editor, "photoURL", photo)

        content.openPanel()
        tryCompare(panel, "opened", true)
        compare(path.text, folder)
        panel.close()
        tryCompare(panel, "visible", false)
        verify(startedIn.length > 0)
    }

    Component {
        id: exportComponent
        ExportPanel {
            model: Editor
        }
    }

    // Without a desktop file dialog an export asks in the built-in panel: readable, the
    // proposed name ready to type over, PNG added to a bare name, and an existing file
    // replaced only when asked twice.
    function test_theBuiltInExportPanelSavesTheTypedNameAndAsksBeforeReplacing() {
        const exporter = createTemporaryObject(exportComponent, testCase)
        TestSupport.displayRender()
        const render = Editor.displayedRender
        exporter.exportRender(render)
        const panel = exporter.builtInPanel
        tryCompare(panel, "opened", true)
        const name = findChild(panel.contentItem, "openPanelName")
        verify(name.visible)
        compare(name.text, "saved.png")
        verify(!Qt.colorEqual(name.background.color, "white"), "the name field is white")
        compare(findChild(panel.contentItem, "openPanelOpen").text, "Save")

        const folder = TestSupport.otherFolder()
        panel.showFolder(folder)
        name.forceActiveFocus()
        name.text = "beach"
        keyClick(Qt.Key_Return)
        tryCompare(panel, "opened", false)
        const written = localPath(folder) + "/beach.png"
        tryVerify(() => OpenPanelFolder.kindOfPath(written) === "file")

        exporter.exportRender(render)
        tryCompare(panel, "opened", true)
        panel.showFolder(folder)
        name.forceActiveFocus()
        name.text = "beach.png"
        keyClick(Qt.Key_Return)
        verify(findChild(panel.contentItem, "openPanelReplace").visible)
        verify(panel.opened)
        keyClick(Qt.Key_Return)
        tryCompare(panel, "opened", false)
    }

    function test_ctrlDigitsSwitchModesAndSwapTheColumns() {
        const content = makeContent()
        verify(findChild(content, "skySidebar").visible)
        keyClick(Qt.Key_2, Qt.ControlModifier)
        compare(Editor.mode, Velmora.Mode.aiEdit)
        verify(!findChild(content, "skySidebar").visible)
        verify(!findChild(content, "skyGrid").visible)
        keyClick(Qt.Key_3, Qt.ControlModifier)
        compare(Editor.mode, Velmora.Mode.upscale)
        keyClick(Qt.Key_1, Qt.ControlModifier)
        compare(Editor.mode, Velmora.Mode.skyReplace)
        verify(findChild(content, "skyGrid").visible)
    }

    function test_closeButtonOnlyWhileAPhotoIsOpen() {
        const content = makeContent()
        const close = findChild(content, "closePhotoButton")
        verify(!close.visible)
        Editor.open(TestSupport.photo(1))
        tryCompare(close, "visible", true)
        mouseClick(close)
        tryCompare(close, "visible", false)
        verify(findChild(content, "canvas").showsWelcome)
    }

    function test_droppingOpensOnlyTheFirstFile() {
        const content = makeContent()
        const canvas = findChild(content, "canvas")
        verify(!canvas.openDropped([]))
        verify(canvas.openDropped([TestSupport.photo(2), TestSupport.photo(3)]))
        compare(Editor.photoURL, TestSupport.photo(2))
        tryCompare(canvas, "hasPhoto", true)
    }

    function test_droppingWithUnsavedRendersAsksFirst() {
        const content = makeContent()
        const canvas = findChild(content, "canvas")
        Editor.open(TestSupport.photo(4))
        tryCompare(canvas, "hasPhoto", true)
        TestSupport.addUnsavedRender()

        canvas.openDropped([TestSupport.photo(5)])
        compare(Editor.pendingOpenURL, TestSupport.photo(5))
        compare(Editor.photoURL, TestSupport.photo(4))
        const dialog = findChild(content, "discardOpenDialog")
        tryCompare(dialog, "opened", true)

        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryCompare(dialog, "visible", false)
        compare(Editor.pendingOpenURL.toString(), "")
        compare(Editor.photoURL, TestSupport.photo(4))
        compare(TestSupport.renderCount(), 1)
    }

    function test_discardAndOpenOpensTheParkedPhoto() {
        const content = makeContent()
        Editor.open(TestSupport.photo(4))
        tryCompare(findChild(content, "canvas"), "hasPhoto", true)
        TestSupport.addUnsavedRender()
        Editor.requestOpen(TestSupport.photo(6))
        const dialog = findChild(content, "discardOpenDialog")
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(dialog.footer, "destructiveButton"))
        tryCompare(Editor, "photoURL", TestSupport.photo(6))
        compare(Editor.pendingOpenURL.toString(), "")
        compare(TestSupport.renderCount(), 0)
    }

    function test_theOpenConfirmationClosesWhenThePhotoIsNoLongerWaiting() {
        const content = makeContent()
        TestSupport.addUnsavedRender()
        Editor.pendingOpenURL = TestSupport.photo(7)
        const dialog = findChild(content, "discardOpenDialog")
        tryCompare(dialog, "opened", true)
        Editor.pendingOpenURL = ""
        tryCompare(dialog, "visible", false)
    }

    function test_closeConfirmation_data() {
        return [
            { tag: "Cancel", button: "cancelButton", closed: false },
            { tag: "Discard and Close", button: "destructiveButton", closed: true },
        ]
    }

    function test_closeConfirmation(data) {
        const content = makeContent()
        const canvas = findChild(content, "canvas")
        Editor.open(TestSupport.photo(8))
        tryCompare(canvas, "hasPhoto", true)
        TestSupport.addUnsavedRender()
        mouseClick(findChild(content, "closePhotoButton"))
        compare(Editor.pendingClose, true)
        const dialog = findChild(content, "discardCloseDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.message, "Some renders haven't been exported. Closing this photo will remove them from the strip.")
        mouseClick(findChild(dialog.footer, data.button))
        tryCompare(dialog, "visible", false)
        compare(Editor.pendingClose, false)
        tryCompare(canvas, "hasPhoto", !data.closed)
        compare(TestSupport.renderCount(), data.closed ? 0 : 1)
    }
}
