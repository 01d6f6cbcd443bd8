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
        tryCompare(findChild(content, "skyGrid").children[0], "count", 4)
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
