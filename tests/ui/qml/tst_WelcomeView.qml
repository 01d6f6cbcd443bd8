import QtQuick
import QtTest
import Velmora
import VelmoraTest

TestCase {
    id: testCase
    name: "WelcomeView"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    Component {
        id: welcomeComponent
        WelcomeView {
            anchors.fill: parent
        }
    }

    Component {
        id: contentComponent
        ContentView {
            anchors.fill: parent
            model: Editor
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_aFreshStartShowsOnlyTheDropArea() {
        const welcome = createTemporaryObject(welcomeComponent, testCase)
        verify(findChild(welcome, "openPhotoButton").visible)
        verify(!findChild(welcome, "recentPhotos").visible)
        verify(!findChild(welcome, "recentRenders").visible)
    }

    function test_recentSectionsShowTheirTilesAndReportClicks() {
        const photos = [{ url: TestSupport.photo(11), caption: "photo-11" },
                        { url: TestSupport.photo(12), caption: "photo-12" }]
        const welcome = createTemporaryObject(welcomeComponent, testCase, { recentPhotos: photos })
        const chosen = createTemporaryObject(spyComponent, testCase, { target: welcome, signalName: "photoChosen" })
        const section = findChild(welcome, "recentPhotos")
        verify(section.visible)
        verify(!findChild(welcome, "recentRenders").visible)
        const list = findChild(section, "tiles")
        compare(list.count, 2)
        list.forceLayout()
        verify(list.itemAtIndex(1) !== null)
        mouseClick(list.itemAtIndex(1).children[0])
        compare(chosen.count, 1)
        compare(chosen.signalArguments[0][0], 1)
    }

    function test_openPhotoButtonAsksForTheOpenPanel() {
        const welcome = createTemporaryObject(welcomeComponent, testCase)
        const asked = createTemporaryObject(spyComponent, testCase, { target: welcome, signalName: "openRequested" })
        mouseClick(findChild(welcome, "openPhotoButton"))
        compare(asked.count, 1)
    }

    function test_theListsAreReadAgainWhenTheStartScreenReturns() {
        Editor.closePhoto()
        const content = createTemporaryObject(contentComponent, testCase)
        const canvas = findChild(content, "canvas")
        Editor.open(TestSupport.photo(13))
        tryCompare(canvas, "hasPhoto", true)
        tryVerify(() => TestSupport.isRecentDocument(TestSupport.photo(13)))
        Editor.closePhoto()
        tryCompare(canvas, "showsWelcome", true)
        tryVerify(() => canvas.recentPhotos.length > 0
                  && canvas.recentPhotos[0].url.toString() === TestSupport.photo(13).toString())
        compare(canvas.recentPhotos[0].caption, "photo-13")
    }

    function test_aRecentPhotoWaitsWhileUnsavedRendersExist() {
        Editor.closePhoto()
        const content = createTemporaryObject(contentComponent, testCase)
        const canvas = findChild(content, "canvas")
        // Make photo 14 a recent photo and let the start screen list it.
        Editor.open(TestSupport.photo(14))
        tryCompare(canvas, "hasPhoto", true)
        tryVerify(() => TestSupport.isRecentDocument(TestSupport.photo(14)))
        Editor.closePhoto()
        tryVerify(() => canvas.recentPhotos.length > 0
                  && canvas.recentPhotos[0].url.toString() === TestSupport.photo(14).toString())

        Editor.open(TestSupport.photo(15))
        tryCompare(canvas, "hasPhoto", true)
        TestSupport.addUnsavedRender()
        canvas.recentPhotoChosen(0) // as a click on the first recent tile reports it
        compare(Editor.pendingOpenURL, TestSupport.photo(14))
        compare(Editor.photoURL, TestSupport.photo(15))
        Editor.pendingOpenURL = ""
        TestSupport.clearRenders()
        Editor.closePhoto()
    }
}
