import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The one large call-to-action button: an indigo capsule that grows and glows
// under the pointer and dips when pressed; half transparent and flat when
// disabled. The caller gives the label (text and symbol) and the enabled state.
Button {
    id: button

    property string symbol

    // 0…1, following the pointer and the press with their own springs.
    property real hoverAmount: hovered ? 1 : 0
    property real pressAmount: down ? 1 : 0
    Behavior on hoverAmount {
        SpringAnimation {
            spring: Springs.stiffness(0.25)
            damping: Springs.damping(0.25, 1)
            epsilon: 0.001
        }
    }
    Behavior on pressAmount {
        SpringAnimation {
            spring: Springs.stiffness(0.12)
            damping: Springs.damping(0.12, 1)
            epsilon: 0.001
        }
    }

    hoverEnabled: true
    leftPadding: 28
    rightPadding: 28
    topPadding: 13
    bottomPadding: 13
    opacity: enabled ? 1 : 0.5
    scale: {
        const resting = enabled ? 1 + 0.04 * hoverAmount : 1
        return resting + (0.96 - resting) * pressAmount
    }

    font.family: AppPalette.bodyFont
    font.pixelSize: 16
    font.weight: Font.DemiBold
    font.letterSpacing: 0.6

    contentItem: Row {
        spacing: 8
        SymbolIcon {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: 17
            height: 17
            name: button.symbol
            color: "white"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: "white"
        }
    }

    background: Item {
        implicitHeight: 46
        SoftGlow {
            anchors.fill: capsule
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            visible: button.enabled
            glowRadius: 12 + 10 * button.hoverAmount
            spread: 0
            cornerRadius: capsule.radius + glowRadius
            color: Qt.rgba(AppPalette.indigo.r, AppPalette.indigo.g, AppPalette.indigo.b,
                           0.4 + 0.3 * button.hoverAmount)
        }
        Rectangle {
            id: capsule
            anchors.fill: parent
            radius: height / 2
            color: button.enabled ? AppPalette.indigo : Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, button.enabled ? 0.3 : 0.08)
        }
    }
}
