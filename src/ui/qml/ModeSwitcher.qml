import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The three modes side by side on a capsule. The selected one sits in a glowing
// well that slides over with a spring when the mode changes. Ctrl+1/2/3 choose a
// mode from anywhere in the window.
Rectangle {
    id: switcher

    // The current mode (Velmora.Mode); the owner stores what `activated` asks for.
    property int mode: Velmora.Mode.skyReplace
    signal activated(int mode)

    readonly property var segments: [
        { mode: Velmora.Mode.skyReplace, symbol: "cloud.sun", text: "SKY", actionTitle: "Replace Sky" },
        { mode: Velmora.Mode.aiEdit, symbol: "wand.and.stars", text: "EDIT", actionTitle: "Apply Edit" },
        { mode: Velmora.Mode.upscale, symbol: "arrow.up.left.and.arrow.down.right", text: "UPSCALE",
          actionTitle: "Upscale" },
    ]
    readonly property Item selectedSegment: {
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i]
            if (child.segment !== undefined && child.segment.mode === mode)
                return child
        }
        return null
    }

    // True while the pointer is over one of the segments (which have tooltips of their own).
    property bool segmentHovered: false

    // The well slides only for changes made here, not while the window is built.
    property bool sliding: false

    function choose(newMode) {
        // Choosing the current mode changes nothing.
        if (newMode === mode)
            return
        sliding = true
        activated(newMode)
    }

    implicitWidth: row.implicitWidth + 8
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: AppPalette.panel
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    // The selection well: one element that moves between segments.
    Item {
        id: well
        visible: switcher.selectedSegment !== null
        x: switcher.selectedSegment ? row.x + switcher.selectedSegment.x : 0
        y: row.y
        width: switcher.selectedSegment ? switcher.selectedSegment.width : 0
        height: row.height

        Behavior on x {
            enabled: switcher.sliding
            SpringAnimation {
                spring: Springs.stiffness(0.3)
                damping: Springs.damping(0.3, 0.85)
                epsilon: 0.25
            }
        }
        Behavior on width {
            enabled: switcher.sliding
            SpringAnimation {
                spring: Springs.stiffness(0.3)
                damping: Springs.damping(0.3, 0.85)
                epsilon: 0.25
            }
        }

        SoftGlow {
            anchors.fill: parent
            glowRadius: 10
            spread: 0
            cornerRadius: height / 2 + glowRadius
            color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.7)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: AppPalette.backdrop
            border.width: 1.2
            border.color: AppPalette.accent
        }
    }

    Row {
        id: row
        x: 4
        y: 4
        spacing: 4

        Repeater {
            model: switcher.segments

            AbstractButton {
                id: segmentButton
                required property var modelData
                required property int index
                readonly property var segment: modelData
                readonly property bool selected: modelData.mode === switcher.mode
                readonly property color tint: selected ? AppPalette.accent : AppPalette.secondaryText

                objectName: "segment-" + modelData.text
                hoverEnabled: true
                leftPadding: 20
                rightPadding: 20
                topPadding: 9
                bottomPadding: 9
                focusPolicy: Qt.NoFocus
                Accessible.name: modelData.text

                readonly property string toolTipText: modelData.actionTitle.toUpperCase() + " (Ctrl+" + (index + 1) + ")"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: toolTipText

                contentItem: Row {
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        name: segmentButton.modelData.symbol
                        color: segmentButton.tint
                        weight: 2.2
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segmentButton.modelData.text
                        color: segmentButton.tint
                        font.family: AppPalette.bodyFont
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.5
                    }
                }
                // The whole capsule is the button; it has no chrome of its own.
                background: Item {}

                onClicked: switcher.choose(modelData.mode)
                onHoveredChanged: switcher.segmentHovered = hovered

                Shortcut {
                    sequence: "Ctrl+" + (segmentButton.index + 1)
                    context: Qt.WindowShortcut
                    onActivated: switcher.choose(segmentButton.modelData.mode)
                }
            }
        }
    }
}
