import QtQuick
import Velmora

// While active, draws its content through the animated "skyBusy" effect on every
// frame, concentrated on the sky mask when one is given (white where the sky is)
// and spread more faintly over everything without. Inactive, it draws the content
// plainly and schedules nothing.
Item {
    id: modifier

    property bool isActive: false
    // The sky mask over the content's extent; `undefined` for none.
    property alias mask: givenMask.image
    default property alias content: drawn.data

    readonly property bool effectEnabled: isActive
    readonly property bool hasMask: givenMask.hasImage
    // Passed to the effect: full strength on the sky, fainter over a whole image.
    readonly property real strength: hasMask ? 1.0 : 0.55

    // Seconds since 2001-01-01 00:00:00 UTC modulo 1000, so a 32-bit float in
    // the shader keeps sub-millisecond steps however long the app has run.
    property real time: 0
    readonly property real referenceEpochSeconds: 978307200

    function currentTime() {
        return (Date.now() / 1000 - referenceEpochSeconds) % 1000
    }

    FrameAnimation {
        running: modifier.isActive
        onTriggered: modifier.time = modifier.currentTime()
    }

    ImageView {
        id: givenMask
        visible: false
        width: 1
        height: 1
    }
    ImageView {
        id: whiteMask
        visible: false
        width: 1
        height: 1
        image: EffectAssets.whitePixel
    }

    Item {
        id: drawn
        anchors.fill: parent
        layer.enabled: modifier.effectEnabled
        layer.effect: ShaderEffect {
            property var source
            property rect bounds: Qt.rect(0, 0, width, height)
            property real time: modifier.time
            property real strength: modifier.strength
            property var mask: modifier.hasMask ? givenMask : whiteMask
            property color accent: AppPalette.accent
            fragmentShader: "qrc:/velmora/shaders/skyBusy.frag.qsb"
        }
    }
}
