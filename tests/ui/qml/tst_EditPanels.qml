import QtQuick
import QtTest
import Velmora
import VelmoraTest

TestCase {
    id: testCase
    name: "EditPanels"
    width: 900
    height: 800
    visible: true
    when: windowShown

    readonly property color accent: AppPalette.accent
    readonly property string removeStarter: "Remove the [object] from the photo and fill the area naturally so it looks like it was never there."

    // The editor's own edit state, with the photo's ratio set by each test.
    Component {
        id: modelComponent
        QtObject {
            property var edit: Editor.edit
            property var photoAspect: null
        }
    }
    Component {
        id: sidebarComponent
        EditSidebar {
            width: 220
            height: 700
        }
    }
    Component {
        id: panelComponent
        EditPanel {
            x: 240
            width: 460
            height: 800
        }
    }
    Component {
        id: draggedFilesComponent
        Rectangle {
            width: 10
            height: 10
            Drag.keys: ["text/uri-list"]
            Drag.hotSpot.x: 5
            Drag.hotSpot.y: 5
        }
    }

    function init() {
        Editor.closePhoto()
        const edit = Editor.edit
        edit.prompt = ""
        // A copy: the property's list changes with every call.
        for (const prompt of Array.from(edit.recent))
            edit.forget(prompt)
        edit.references = []
        edit.aspectOverride = null
    }

    function makeModel(photoAspect) {
        return createTemporaryObject(modelComponent, testCase, { photoAspect: photoAspect === undefined ? null : photoAspect })
    }

    function makeSidebar() {
        const sidebar = createTemporaryObject(sidebarComponent, testCase, { model: makeModel() })
        waitForRendering(sidebar)
        return sidebar
    }

    function makePanel(photoAspect) {
        const panel = createTemporaryObject(panelComponent, testCase, { model: makeModel(photoAspect) })
        waitForRendering(panel)
        return panel
    }

    // Replaces the editor's text the way typing and pasting do, leaving its binding to the prompt in place.
    function pasteInto(editor, text) {
        editor.selectAll()
        editor.remove(0, editor.length)
        editor.insert(0, text)
    }

    function starterRows(sidebar) {
        return Editor.edit.starters.map(starter => findChild(sidebar, "starter-" + starter.id))
    }

    function selectedStarterIDs(sidebar) {
        return starterRows(sidebar).filter(row => row.isSelected).map(row => row.objectName)
    }

    // Sidebar

    function test_startersAreListedInOrderWithoutARecentSection() {
        const sidebar = makeSidebar()
        const rows = starterRows(sidebar)
        compare(rows.map(row => row.text), ["Use a Reference", "Remove Something", "Clean Up", "Relight",
                                            "Change Season", "Add Weather", "Extend the Scene", "Restore Old Photo"])
        verify(rows[1].y > rows[0].y)
        verify(!findChild(sidebar, "recentTitle").visible)
    }

    function test_aStarterIsSelectedOnlyWhileThePromptIsExactlyItsText_data() {
        return [
            { tag: "exact", prompt: removeStarter, selected: ["starter-remove"] },
            { tag: "trailing space", prompt: removeStarter + " ", selected: [] },
            { tag: "other case", prompt: removeStarter.toLowerCase(), selected: [] },
            { tag: "empty", prompt: "", selected: [] },
        ]
    }

    function test_aStarterIsSelectedOnlyWhileThePromptIsExactlyItsText(data) {
        const sidebar = makeSidebar()
        const panel = makePanel()
        // Typed into the editor, as the user would.
        pasteInto(findChild(panel, "promptEditor"), data.prompt)
        compare(Editor.edit.prompt, data.prompt)
        compare(selectedStarterIDs(sidebar), data.selected)
    }

    function test_clickingAStarterReplacesThePrompt() {
        const sidebar = makeSidebar()
        Editor.edit.prompt = "Make it pop"
        mouseClick(findChild(sidebar, "starter-remove"))
        compare(Editor.edit.prompt, removeStarter)
        compare(selectedStarterIDs(sidebar), ["starter-remove"])
        compare(findChild(findChild(sidebar, "starter-remove"), "rowText").color, accent)
    }

    function test_recentPromptsFollowTheStartersMostRecentFirst() {
        Editor.edit.remember("Add a rainbow")
        Editor.edit.remember("Make the sea calmer")
        const sidebar = makeSidebar()
        verify(findChild(sidebar, "recentTitle").visible)
        const first = findChild(sidebar, "recent-0")
        const second = findChild(sidebar, "recent-1")
        compare(first.text, "Make the sea calmer")
        compare(second.text, "Add a rainbow")
        verify(first.y > findChild(sidebar, "starter-restore").y)

        mouseClick(second)
        compare(Editor.edit.prompt, "Add a rainbow")
        verify(second.isSelected)
        verify(!first.isSelected)
        Editor.edit.prompt = "Add a rainbow "
        verify(!second.isSelected)
    }

    function test_forgetInTheContextMenuRemovesTheRecentPrompt() {
        Editor.edit.remember("Add a rainbow")
        const sidebar = makeSidebar()
        const row = findChild(sidebar, "recent-0")
        mouseClick(row, 20, row.height / 2, Qt.RightButton)
        const menu = findChild(row, "recentMenu")
        tryCompare(menu, "opened", true)
        compare(menu.count, 1)
        compare(menu.itemAt(0).text, "Forget")
        mouseClick(menu.itemAt(0))
        compare(Editor.edit.recent, [])
        tryCompare(findChild(sidebar, "recentTitle"), "visible", false)
        // Forgetting does not touch the prompt being written.
        compare(Editor.edit.prompt, "")
    }

    // Prompt editor

    function test_clearIsDisabledOnlyForAnEmptyPrompt_data() {
        return [
            { tag: "empty", prompt: "", enabled: false, count: "0/1000" },
            { tag: "spaces only", prompt: "   ", enabled: true, count: "3/1000" },
            { tag: "text", prompt: "Relight", enabled: true, count: "7/1000" },
        ]
    }

    function test_clearIsDisabledOnlyForAnEmptyPrompt(data) {
        const panel = makePanel()
        Editor.edit.prompt = data.prompt
        const clear = findChild(panel, "clearButton")
        compare(clear.enabled, data.enabled)
        compare(findChild(panel, "characterCount").text, data.count)
        mouseClick(clear)
        compare(Editor.edit.prompt, "")
        verify(!clear.enabled)
        compare(findChild(panel, "promptEditor").text, "")
    }

    function test_pastedTextIsCutToAThousandCharacters() {
        const panel = makePanel()
        const editor = findChild(panel, "promptEditor")
        pasteInto(editor, "a".repeat(1500))
        compare(Editor.edit.prompt.length, 1000)
        compare(editor.text.length, 1000)
        compare(findChild(panel, "characterCount").text, "1000/1000")
    }

    function test_typingGoesIntoThePrompt() {
        const panel = makePanel()
        const editor = findChild(panel, "promptEditor")
        mouseClick(editor)
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_I)
        compare(Editor.edit.prompt, "hi")
        compare(findChild(panel, "characterCount").text, "2/1000")
    }

    // Aspect ratio

    function test_matchPhotoNamesThePhotosRatioOnlyWhenKnown() {
        const panel = makePanel()
        const picker = findChild(panel, "aspectRatioPicker")
        compare(picker.currentTitle, "Match Photo")
        panel.model.photoAspect = Velmora.NB2AspectRatio.r3x2
        compare(picker.currentTitle, "Match Photo (3:2)")
    }

    function test_theOpenPhotosRatioNamesMatchPhoto() {
        Editor.mode = Velmora.Mode.aiEdit
        const panel = createTemporaryObject(panelComponent, testCase, { model: Editor })
        Editor.open(TestSupport.photo(1)) // 240 × 160
        tryCompare(Editor, "status", EditorModel.Status.ready, 10000)
        const picker = findChild(panel, "aspectRatioPicker")
        compare(picker.currentTitle, "Match Photo (3:2)")
        Editor.edit.aspectOverride = Velmora.NB2AspectRatio.r3x2
        verify(!findChild(panel, "aspectNote").visible)
        Editor.edit.aspectOverride = Velmora.NB2AspectRatio.r1x1
        verify(findChild(panel, "aspectNote").visible)
        Editor.closePhoto()
        compare(picker.matchTitle, "Match Photo")
        Editor.mode = Velmora.Mode.skyReplace
    }

    function test_theMenuOffersMatchPhotoASeparatorAndEveryRatio() {
        const panel = makePanel(Velmora.NB2AspectRatio.r3x2)
        const picker = findChild(panel, "aspectRatioPicker")
        mouseClick(picker)
        const menu = findChild(picker, "aspectMenu")
        tryCompare(menu, "opened", true)
        const column = menu.contentItem
        const titles = []
        for (let i = 0; i < column.children.length; ++i) {
            const child = column.children[i]
            if (child.objectName === "menuSeparator")
                titles.push("—")
            else if (child.text !== undefined)
                titles.push(child.text)
        }
        compare(titles, ["Match Photo (3:2)", "—", "21:9", "16:9", "3:2", "4:3", "5:4", "1:1", "4:5", "3:4",
                         "2:3", "9:16", "4:1", "1:4", "8:1", "1:8"])
        verify(findChild(column, "matchPhotoEntry").checked)

        mouseClick(findChild(column, "ratioEntry-16:9"))
        compare(Editor.edit.aspectOverride, Velmora.NB2AspectRatio.r16x9)
        tryCompare(menu, "visible", false)
        compare(picker.currentTitle, "16:9")

        mouseClick(picker)
        tryCompare(menu, "opened", true)
        verify(findChild(column, "ratioEntry-16:9").checked)
        verify(!findChild(column, "matchPhotoEntry").checked)
        mouseClick(findChild(column, "matchPhotoEntry"))
        compare(Editor.edit.aspectOverride, undefined)
        compare(picker.currentTitle, "Match Photo (3:2)")
    }

    function test_theNoteShowsOnlyWhenTheOverrideDiffersFromThePhoto_data() {
        return [
            { tag: "no override", photo: Velmora.NB2AspectRatio.r3x2, override: null, note: "" },
            { tag: "the photo's ratio", photo: Velmora.NB2AspectRatio.r3x2, override: Velmora.NB2AspectRatio.r3x2,
              note: "" },
            { tag: "another ratio", photo: Velmora.NB2AspectRatio.r3x2, override: Velmora.NB2AspectRatio.r16x9,
              note: "The scene will be extended or cropped to 16:9. Say in the prompt what should fill the new space." },
            { tag: "no photo ratio", photo: null, override: Velmora.NB2AspectRatio.r1x1,
              note: "The scene will be extended or cropped to 1:1. Say in the prompt what should fill the new space." },
        ]
    }

    function test_theNoteShowsOnlyWhenTheOverrideDiffersFromThePhoto(data) {
        const panel = makePanel(data.photo)
        Editor.edit.aspectOverride = data.override
        const note = findChild(panel, "aspectNote")
        compare(note.visible, data.note !== "")
        if (data.note !== "")
            compare(note.text, data.note)
    }

    // Reference images

    function addReferences(count) {
        const files = []
        for (let i = 1; i <= count; ++i)
            files.push(TestSupport.photo(i))
        Editor.edit.addReferences(files)
    }

    function test_withoutReferencesTheRowIsOptionalAndInvitesAdding() {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        verify(findChild(row, "optionalLabel").visible)
        verify(!findChild(row, "namingNote").visible)
        const add = findChild(row, "addReferenceTile")
        verify(add.visible)
        compare(add.width, 72)
        compare(add.height, 54)
        verify(findChild(add, "caption").visible)
        compare(findChild(add, "caption").text, "Add")
        compare(add.toolTip, "Add up to 4 images (drop files here too)")
    }

    function test_tilesAreNumberedFromTwoAndNamedInTheNote_data() {
        return [
            { tag: "one", count: 1, names: "second image" },
            { tag: "two", count: 2, names: "second image and third image" },
            { tag: "three", count: 3, names: "second image, third image, and fourth image" },
        ]
    }

    function test_tilesAreNumberedFromTwoAndNamedInTheNote(data) {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        addReferences(data.count)
        for (let i = 0; i < data.count; ++i)
            compare(findChild(row, "referenceTile-" + i).number, i + 2)
        verify(!findChild(row, "optionalLabel").visible)
        verify(!findChild(findChild(row, "addReferenceTile"), "caption").visible)
        const note = findChild(row, "namingNote")
        verify(note.visible)
        compare(note.text, "Your photo is the first image. Refer to these as the " + data.names + ".")
    }

    function test_theAddTileLeavesAtFourReferencesAndReturnsWhenOneIsRemoved() {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        const add = findChild(row, "addReferenceTile")
        addReferences(3)
        verify(add.visible)
        addReferences(4)
        compare(Editor.edit.references.length, 4)
        verify(!add.visible)

        waitForRendering(row)
        const tile = findChild(row, "referenceTile-1")
        const remove = findChild(tile, "removeButton")
        verify(!remove.visible)
        mouseMove(tile, tile.width / 2, tile.height / 2)
        tryCompare(remove, "visible", true)
        mouseClick(remove)
        compare(Editor.edit.references, [TestSupport.photo(1), TestSupport.photo(3), TestSupport.photo(4)])
        verify(add.visible)
    }

    function test_aTileIsNamedByItsFile() {
        const panel = makePanel()
        addReferences(1)
        compare(findChild(findChild(panel, "referenceImages"), "referenceTile-0").fileName, "photo-1.png")
    }

    function test_theAddTileOpensTheChooser() {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        const chooser = findChild(row, "referenceFileChooser")
        compare(chooser.acceptLabel, "Add")
        mouseClick(findChild(row, "addReferenceTile"))
        tryCompare(chooser, "visible", true)
        chooser.reject()
        tryCompare(chooser, "visible", false)
        compare(Editor.edit.references, [])
    }

    function test_droppedFilesAddOnlyImagesAndTheDropIsAlwaysTaken_data() {
        return [
            { tag: "an image among others", files: () => [TestSupport.photo(1), "file:///tmp/notes.txt", "file:///tmp/"],
              added: () => [TestSupport.photo(1)] },
            { tag: "a folder and a text file", files: () => ["file:///tmp/", "file:///tmp/notes.txt"], added: () => [] },
            { tag: "a file without an extension", files: () => ["file:///tmp/README"], added: () => [] },
        ]
    }

    function test_droppedFilesAddOnlyImagesAndTheDropIsAlwaysTaken(data) {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        const strip = findChild(row, "referenceStrip")
        DragSupport.enter(strip, Qt.point(300, strip.height / 2), data.files())
        tryCompare(row, "targeted", true)
        verify(DragSupport.drop(strip, Qt.point(300, strip.height / 2)))
        tryCompare(row, "targeted", false)
        compare(Editor.edit.references, data.added())
    }

    function test_aDragThatLeavesTheStripAddsNothing() {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        const strip = findChild(row, "referenceStrip")
        DragSupport.enter(strip, Qt.point(10, 10), [TestSupport.photo(1)])
        tryCompare(row, "targeted", true)
        DragSupport.leave(strip)
        tryCompare(row, "targeted", false)
        compare(Editor.edit.references, [])
    }

    function test_filesDraggedOverTheStripLightTheAddTileAndTheDropIsTaken() {
        const panel = makePanel()
        const row = findChild(panel, "referenceImages")
        const add = findChild(row, "addReferenceTile")
        const outline = findChild(add, "dashedOutline")
        compare(outline.color, Qt.rgba(accent.r, accent.g, accent.b, 0.35))
        compare(findChild(add, "plusIcon").color, AppPalette.secondaryText)

        const dragged = createTemporaryObject(draggedFilesComponent, testCase)
        dragged.Drag.active = true
        const strip = findChild(row, "referenceStrip")
        const over = strip.mapToItem(testCase, 200, strip.height / 2)
        dragged.x = over.x - 5
        dragged.y = over.y - 5
        tryCompare(row, "targeted", true)
        compare(outline.color, accent)
        compare(findChild(add, "plusIcon").color, accent)
        compare(findChild(add, "caption").color, accent)

        // Nothing that is an image file comes with this drop, and it is still taken.
        compare(dragged.Drag.drop(), Qt.CopyAction)
        tryCompare(row, "targeted", false)
        compare(Editor.edit.references, [])
        compare(outline.color, Qt.rgba(accent.r, accent.g, accent.b, 0.35))
    }
}
