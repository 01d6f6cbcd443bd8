import QtQuick
import QtTest
import Velmora

TestCase {
    id: testCase
    name: "SharedStyles"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component {
        id: wellRow
        Item {
            property alias selected: well.isSelected
            property int clicks: 0
            width: 200
            height: 40
            SelectionWell {
                id: well
                anchors.fill: parent
            }
            MouseArea {
                anchors.fill: parent
                onClicked: parent.clicks += 1
            }
        }
    }

    Component {
        id: heroButton
        HeroButtonStyle {
            x: 100
            y: 100
            text: "REPLACE SKY"
            symbol: "sparkles"
        }
    }

    Component {
        id: badge
        Badge {}
    }

    Component {
        id: overlaidImage
        Rectangle {
            property alias overlay: overlay
            property int clicks: 0
            width: 40
            height: 40
            color: "white"
            MouseArea {
                anchors.fill: parent
                onClicked: parent.clicks += 1
            }
            ScreenOverlay {
                id: overlay
                anchors.fill: parent
            }
        }
    }

    function test_selectionWellDrawsOnlyWhenSelected() {
        const row = createTemporaryObject(wellRow, testCase)
        row.selected = false
        verify(!row.children[0].visible)
        row.selected = true
        verify(row.children[0].visible)
    }

    function test_selectionWellLetsClicksReachTheRow_data() {
        return [{ tag: "not selected", selected: false }, { tag: "selected", selected: true }]
    }

    function test_selectionWellLetsClicksReachTheRow(data) {
        const row = createTemporaryObject(wellRow, testCase, { selected: data.selected })
        mouseClick(row, 190, 20)
        mouseClick(row, 5, 5)
        compare(row.clicks, 2)
    }

    function test_heroButtonGrowsUnderThePointerWhenEnabled() {
        const button = createTemporaryObject(heroButton, testCase)
        compare(button.scale, 1)
        mouseMove(button, button.width / 2, button.height / 2)
        tryVerify(() => Math.abs(button.scale - 1.04) < 0.002)
        mouseMove(testCase, 5, 5)
        tryVerify(() => Math.abs(button.scale - 1) < 0.002)
    }

    function test_heroButtonDipsWhilePressed() {
        const button = createTemporaryObject(heroButton, testCase)
        mousePress(button, button.width / 2, button.height / 2)
        tryVerify(() => Math.abs(button.scale - 0.96) < 0.002)
        mouseRelease(button, button.width / 2, button.height / 2)
        tryVerify(() => Math.abs(button.scale - 1.04) < 0.002)
    }

    function test_disabledHeroButtonIsFlatAndInert() {
        const button = createTemporaryObject(heroButton, testCase, { enabled: false })
        const clicked = createTemporaryObject(signalSpyComponent, testCase,
                                              { target: button, signalName: "clicked" })
        compare(button.opacity, 0.5)
        const glow = button.background.children[0]
        const capsule = button.background.children[1]
        verify(!glow.visible)
        compare(capsule.color, Qt.rgba(1, 1, 1, 0.08))
        compare(capsule.border.color, Qt.rgba(1, 1, 1, 0.08))
        mouseMove(button, button.width / 2, button.height / 2)
        mouseClick(button)
        wait(0) // let any queued spring step run
        compare(button.scale, 1)
        compare(clicked.count, 0)
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    function test_badgeIsOutlinedAndLetteredInItsStyle() {
        const white = createTemporaryObject(badge, testCase, { text: "Original", style: "white" })
        compare(white.border.color, Qt.color("white"))
        compare(white.children[0].color, Qt.color("white"))
        compare(white.color, Qt.rgba(0, 0, 0, 0.55))
    }

    function test_screenOverlayNeverTakesClicks() {
        const image = createTemporaryObject(overlaidImage, testCase)
        tryVerify(() => image.overlay.hasTexture)
        mouseClick(image.overlay, 20, 20)
        compare(image.clicks, 1)
    }

    function test_screenOverlayMultipliesWhatIsBelow_data() {
        // The test texture is grey 128; white below.
        return [
            { tag: "full opacity", opacity: 1.0, tint: undefined, expected: [128, 128, 128] },
            { tag: "opacity 0.4", opacity: 0.4, tint: undefined, expected: [204, 204, 204] },
            { tag: "red tint", opacity: 1.0, tint: "red", expected: [128, 0, 0] },
        ]
    }

    function test_screenOverlayMultipliesWhatIsBelow(data) {
        const image = createTemporaryObject(overlaidImage, testCase)
        tryVerify(() => image.overlay.hasTexture)
        image.overlay.opacity = data.opacity
        image.overlay.tint = data.tint
        waitForRendering(image)
        const grab = grabImage(image)
        const pixel = grab.pixel(20, 20)
        fuzzyCompare(pixel.r * 255, data.expected[0], 3)
        fuzzyCompare(pixel.g * 255, data.expected[1], 3)
        fuzzyCompare(pixel.b * 255, data.expected[2], 3)
    }
}
