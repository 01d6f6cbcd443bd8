import QtQuick
import QtTest
import Velmora

TestCase {
    id: testCase
    name: "StatusOverlay"
    width: 600
    height: 200
    visible: true
    when: windowShown

    Component {
        id: overlayComponent
        StatusOverlay {}
    }

    function test_showsWhatTheEditorIsDoing_data() {
        return [
            { tag: "empty", status: "empty", visible: false, text: "" },
            { tag: "ready", status: "ready", visible: false, text: "" },
            { tag: "loading", status: "loading", visible: true, text: "Loading photo…", spinner: true },
            { tag: "segmenting", status: "segmenting", visible: true, text: "Finding the sky…", spinner: true },
            { tag: "failed", status: "failed", visible: true, text: "Couldn't read IMG_0042.HEIC.", spinner: false },
        ]
    }

    function test_showsWhatTheEditorIsDoing(data) {
        const overlay = createTemporaryObject(overlayComponent, testCase,
                                              { status: data.status, message: "Couldn't read IMG_0042.HEIC." })
        compare(overlay.visible, data.visible)
        compare(overlay.text, data.text)
        if (data.visible)
            compare(overlay.working, data.spinner)
    }
}
