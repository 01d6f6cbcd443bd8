import QtQuick
import QtTest
import Velmora
import VelmoraTest

TestCase {
    id: testCase
    name: "Settings"
    width: 700
    height: 820
    visible: true
    when: windowShown

    Component {
        id: settingsComponent
        SettingsView {
            width: 520
        }
    }
    Component {
        id: dialogComponent
        UpdateDialog {}
    }

    function cleanup() {
        Library.resetFolder()
    }

    function test_signedOutShowsADashAndDisablesCopyAndMail() {
        const view = createTemporaryObject(settingsComponent, testCase)
        compare(findChild(view, "accountID").text, "—")
        verify(!findChild(view, "copyButton").enabled)
        verify(!findChild(view, "emailSupportButton").enabled)
    }

    function test_copyReadsCopiedThenReturnsAfterItsOwnDelay() {
        const view = createTemporaryObject(settingsComponent, testCase, { accountID: "u-123" })
        compare(findChild(view, "accountID").text, "u-123")
        const copy = findChild(view, "copyButton")
        verify(copy.enabled)
        verify(findChild(view, "emailSupportButton").enabled)
        mouseClick(copy)
        compare(copy.text, "Copied")
        mouseClick(copy) // copies again while it reads "Copied"
        compare(copy.text, "Copied")
        tryCompare(copy, "text", "Copy", 5000)
    }

    function test_resetIsDisabledAtTheDefaultFolder() {
        const view = createTemporaryObject(settingsComponent, testCase)
        const reset = findChild(view, "resetFolderButton")
        verify(Library.usingDefaultFolder)
        verify(!reset.enabled)
        Library.useFolder(TestSupport.otherFolder())
        verify(reset.enabled)
        verify(findChild(view, "folderPath").text.startsWith("~/"))
        mouseClick(reset)
        verify(Library.usingDefaultFolder)
        verify(!reset.enabled)
    }

    function test_noCheckYetShowsNoLastCheckedLine() {
        const view = createTemporaryObject(settingsComponent, testCase)
        verify(!findChild(view, "lastChecked").visible)
        // The test build has no feed: nothing can be checked.
        verify(!findChild(view, "checkNowButton").enabled)
        verify(findChild(view, "versionText").text.startsWith("Version "))
    }

    function test_updateDialogSaysWhatTheCheckFound_data() {
        return [
            { tag: "up to date", outcome: UpdaterService.Outcome.upToDate, title: "You're up to date",
              message: "Velmora 1.2.0 is the newest version available.", download: false },
            { tag: "newer", outcome: UpdaterService.Outcome.updateAvailable,
              title: "A new version of Velmora is available",
              message: "Velmora 1.4.0 is available — you have 1.2.0.", download: true },
            { tag: "unverified", outcome: UpdaterService.Outcome.failed, title: "Update check failed",
              message: "The update information could not be verified.", download: false },
        ]
    }

    function test_updateDialogSaysWhatTheCheckFound(data) {
        const dialog = createTemporaryObject(dialogComponent, testCase, {
            outcome: data.outcome, currentVersion: "1.2.0", availableVersion: "1.4.0",
            releaseNotes: "Sharper horizons.", failureMessage: "The update information could not be verified."
        })
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(dialog.title, data.title)
        compare(findChild(dialog.contentItem, "updateMessage").text, data.message)
        compare(findChild(dialog.footer, "downloadButton").visible, data.download)
        compare(findChild(dialog.contentItem, "releaseNotes").visible, data.download)
        dialog.close()
    }
}
