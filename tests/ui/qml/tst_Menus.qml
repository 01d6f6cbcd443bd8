import QtQuick
import QtTest
import QtQuick.Controls.Basic
import Velmora
import VelmoraTest

TestCase {
    id: testCase
    name: "Menus"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    Component {
        id: barComponent
        AppMenuBar {
            width: 400
            AppMenu {
                title: "&File"
                Action { text: "Open Photo…" }
                Action { text: "Quit" }
            }
            AppMenu {
                title: "&Help"
                Action { text: "Velmora Website" }
            }
        }
    }

    // Escape closes the menu and leaves the bar as it was: the next click on a title
    // opens its menu at once, and no title stays lit.
    function test_aMenuClosedWithEscapeOpensAgainOnTheNextClick_data() {
        return [{ tag: "same title", again: 0 }, { tag: "other title", again: 1 }]
    }
    function test_aMenuClosedWithEscapeOpensAgainOnTheNextClick(data) {
        const bar = createTemporaryObject(barComponent, testCase)
        waitForRendering(bar)
        mouseMove(bar.itemAt(0))
        mouseClick(bar.itemAt(0))
        tryCompare(bar.menuAt(0), "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(bar.menuAt(0), "opened", false)
        mouseMove(testCase, 300, 300)
        for (let i = 0; i < bar.count; ++i)
            verify(!bar.itemAt(i).highlighted, "title " + i + " stays lit")

        mouseMove(bar.itemAt(data.again))
        mouseClick(bar.itemAt(data.again))
        tryCompare(bar.menuAt(data.again), "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(bar.menuAt(data.again), "opened", false)
    }

    function action(window, name) {
        const found = findChild(window.menuBar, name)
        verify(found, name)
        return found
    }

    function test_commandsHaveTheirTextsAndShortcuts_data() {
        return [
            { tag: "open", name: "openPhotoAction", text: "Open Photo…", shortcut: "Ctrl+O" },
            { tag: "close", name: "closePhotoAction", text: "Close Photo", shortcut: "Ctrl+Shift+W" },
            { tag: "export", name: "exportAction", text: "Export…", shortcut: "Ctrl+E" },
            { tag: "quit", name: "quitAction", text: "Quit", shortcut: "Ctrl+Q" },
            { tag: "website", name: "websiteAction", text: "Velmora Website", shortcut: undefined },
            { tag: "support", name: "supportAction", text: "Contact Support…", shortcut: undefined },
        ]
    }

    function test_commandsHaveTheirTextsAndShortcuts(data) {
        const window = createTemporaryObject(mainComponent, testCase)
        const found = action(window, data.name)
        compare(found.text, data.text)
        if (data.shortcut !== undefined)
            compare(found.shortcut, data.shortcut)
    }

    function test_theWindowOpensRoomyButWithinTheScreen() {
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window.width >= window.minimumWidth && window.height >= window.minimumHeight)
        const screenWidth = window.Screen.desktopAvailableWidth
        const screenHeight = window.Screen.desktopAvailableHeight
        if (screenWidth >= 1440 + 64 && screenHeight >= 900 + 64) {
            compare(window.width, 1440)
            compare(window.height, 900)
        } else {
            verify(window.width <= Math.max(window.minimumWidth, screenWidth))
        }
    }

    function test_closeAndExportFollowTheEditor() {
        Editor.closePhoto()
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.title, "Velmora")
        compare(window.minimumWidth, 1100)
        compare(window.minimumHeight, 700)
        const close = action(window, "closePhotoAction")
        const exportAction = action(window, "exportAction")
        verify(!close.enabled)
        verify(!exportAction.enabled)
        Editor.open(TestSupport.photo(21))
        tryCompare(close, "enabled", true)
        verify(!exportAction.enabled) // no render displayed
        close.trigger()
        tryCompare(close, "enabled", false)
    }

    function test_aDisplayedRenderWithoutAPhotoCanBeClosedAndExported() {
        Editor.closePhoto()
        const window = createTemporaryObject(mainComponent, testCase)
        const close = action(window, "closePhotoAction")
        const exportAction = action(window, "exportAction")
        TestSupport.displayRender()
        tryCompare(close, "enabled", true)
        verify(exportAction.enabled)
        close.trigger()
        tryCompare(exportAction, "enabled", false)
        verify(!close.enabled)
    }
}
