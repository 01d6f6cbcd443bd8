import QtQuick
import QtTest
import Velmora

TestCase {
    id: testCase
    name: "Confirmations"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: dialogComponent
        DiscardDialog {
            message: "Some renders haven't been exported. Opening another photo will remove them from the strip."
            destructiveText: "Discard and Open"
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function spies(dialog) {
        return {
            discard: createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "discard" }),
            dismissed: createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "dismissed" }),
        }
    }

    function test_opensWhileShownWithTheTitleAndButtons() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        verify(!dialog.visible)
        dialog.shown = true
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Discard unsaved renders?")
        compare(findChild(dialog.footer, "destructiveButton").text, "Discard and Open")
        compare(findChild(dialog.footer, "cancelButton").text, "Cancel")
    }

    function test_destructiveButtonDiscardsOnly() {
        const dialog = createTemporaryObject(dialogComponent, testCase, { shown: true })
        const s = spies(dialog)
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(dialog.footer, "destructiveButton"))
        tryCompare(dialog, "visible", false)
        compare(s.discard.count, 1)
        compare(s.dismissed.count, 0)
    }

    function test_cancelAndEscapeDismiss_data() {
        return [{ tag: "Cancel", escape: false }, { tag: "Escape", escape: true }]
    }

    function test_cancelAndEscapeDismiss(data) {
        const dialog = createTemporaryObject(dialogComponent, testCase, { shown: true })
        const s = spies(dialog)
        tryCompare(dialog, "opened", true)
        if (data.escape)
            keyClick(Qt.Key_Escape)
        else
            mouseClick(findChild(dialog.footer, "cancelButton"))
        tryCompare(dialog, "visible", false)
        compare(s.dismissed.count, 1)
        compare(s.discard.count, 0)
    }

    function test_closesWhenNoLongerShown() {
        const dialog = createTemporaryObject(dialogComponent, testCase, { shown: true })
        tryCompare(dialog, "opened", true)
        dialog.shown = false
        tryCompare(dialog, "visible", false)
    }
}
