import QtQuick
import Velmora

// Draws its content through the "skyReveal" effect: nothing at progress 0, the
// plain content at 1, a wipe from the top with a glowing accent front in between.
// At progress 1 and above the effect is off and costs nothing.
Item {
    id: modifier

    property real progress: 1
    default property alias content: drawn.data

    readonly property bool effectEnabled: progress < 1

    Item {
        id: drawn
        anchors.fill: parent
        layer.enabled: modifier.effectEnabled
        layer.effect: ShaderEffect {
            property var source
            property rect bounds: Qt.rect(0, 0, width, height)
            property real progress: modifier.progress
            property color edgeColor: AppPalette.accent
            property color glowColor: AppPalette.accent
            fragmentShader: "qrc:/velmora/shaders/skyReveal.frag.qsb"
        }
    }
}
