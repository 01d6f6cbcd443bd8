import QtQuick
import Velmora

// A soft glow around a rounded rectangle the size of this item, spilling glowRadius
// past its edges. Put it under the shape it lights.
Item {
    id: glow

    property color color: "white"
    property real glowRadius: 0
    property real spread: 0
    property real cornerRadius: 0

    GlowPainter {
        anchors.fill: parent
        anchors.margins: -glow.glowRadius
        color: glow.color
        glowRadius: glow.glowRadius
        spread: glow.spread
        cornerRadius: glow.cornerRadius
    }
}
