import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Velmora

// Every shared style and effect side by side, for looking at them.
Window {
    id: gallery

    property var photo
    property var mask
    property var draft

    width: 1280
    height: 860
    visible: true
    color: AppPalette.backdrop
    title: "Velmora styles"

    readonly property var symbols: [
        "sunset", "sunrise", "sun.horizon", "cloud.bolt", "moon.stars", "sun.max", "cloud.fill",
        "cloud.fog", "cloud.sun.bolt", "sparkles", "building.2", "mountain.2", "atom", "cloud",
        "cloud.sun", "wand.and.stars", "arrow.up.left.and.arrow.down.right", "house",
        "photo.badge.plus", "gearshape", "eye", "eye.slash", "exclamationmark.triangle",
        "slash.circle", "photo.on.rectangle.angled", "chevron.left", "folder",
        "checkmark.circle.fill", "xmark.circle.fill",
        "arrow.left.and.right.righttriangle.left.righttriangle.right", "text.bubble",
        "text.bubble.fill", "slider.horizontal.3", "slider.horizontal.2.square",
        "photo.on.rectangle", "eraser", "leaf", "cloud.rain", "rectangle.expand.vertical",
        "photo.badge.arrow.down", "clock", "plus", "checkmark.seal", "paintbrush.pointed"
    ]

    Row {
        anchors.fill: parent

        SidebarScroll {
            width: 220
            height: parent.height

            Text {
                width: parent.width
                padding: 18
                text: "VELMORA"
                color: AppPalette.accent
                font.family: AppPalette.titleFont
                font.pixelSize: 18
                font.letterSpacing: 2
            }
            SidebarSectionTitle { text: "Categories" }
            Repeater {
                model: [["sunset", "Sunsets", true], ["moon.stars", "Night Skies", false],
                        ["cloud.bolt", "Storms", false], ["sun.max", "Blue Skies", false]]
                Item {
                    required property var modelData
                    width: parent.width
                    height: rowLabel.implicitHeight + 22
                    SelectionWell {
                        anchors.fill: parent
                        isSelected: parent.modelData[2]
                    }
                    Row {
                        id: rowLabel
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        SymbolIcon {
                            width: 18; height: 18
                            name: parent.parent.modelData[0]
                            color: parent.parent.modelData[2] ? AppPalette.accent : AppPalette.primaryText
                        }
                        Text {
                            text: parent.parent.modelData[1]
                            color: parent.parent.modelData[2] ? AppPalette.accent : AppPalette.primaryText
                            font.pixelSize: 15
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }

        Column {
            width: parent.width - 220
            padding: 24
            spacing: 22

            Row {
                spacing: 12
                Repeater {
                    model: [["accent", AppPalette.accent], ["backdrop", AppPalette.backdrop],
                            ["panel", AppPalette.panel], ["indigo", AppPalette.indigo],
                            ["cyan", AppPalette.cyan], ["quaternary", AppPalette.quaternaryFill],
                            ["ultra-thin", AppPalette.ultraThinMaterial]]
                    Column {
                        required property var modelData
                        spacing: 4
                        Rectangle {
                            width: 84; height: 36; radius: 6
                            color: parent.modelData[1]
                            border.color: Qt.rgba(1, 1, 1, 0.2)
                        }
                        Text {
                            text: parent.modelData[0]
                            color: AppPalette.secondaryText
                            font.pixelSize: AppPalette.captionSize
                        }
                    }
                }
            }

            Row {
                spacing: 18
                Badge { text: "Preview"; style: AppPalette.accent }
                Badge { text: "Original"; style: "white" }
                Badge { text: "Sky Replaced"; style: AppPalette.accent }
                HeroButtonStyle { text: "REPLACE SKY"; symbol: "sparkles" }
                HeroButtonStyle { text: "UPSCALE"; symbol: "sparkles"; enabled: false }
            }

            Row {
                spacing: 16
                Repeater {
                    model: [["draft + overlay", 1], ["reveal 0.0", 0.0], ["reveal 0.45", 0.45],
                            ["reveal 1", 1], ["busy, mask", 2], ["busy, no mask", 3]]
                    Column {
                        id: cell
                        required property var modelData
                        spacing: 6
                        SkyBusyModifier {
                            width: 150
                            height: 100
                            isActive: cell.modelData[1] >= 2
                            mask: cell.modelData[1] === 2 ? gallery.mask : undefined
                            SkyRevealModifier {
                                anchors.fill: parent
                                progress: cell.modelData[1] < 1 ? cell.modelData[1] : 1
                                ImageView {
                                    id: picture
                                    anchors.fill: parent
                                    fillMode: ImageView.Fill
                                    image: cell.modelData[1] === 1 && cell.modelData[0] !== "reveal 1"
                                           ? gallery.draft : gallery.photo
                                }
                                ScreenOverlay {
                                    visible: cell.modelData[0] === "draft + overlay"
                                    anchors.fill: parent
                                    opacity: 0.4
                                    blend: ScreenOverlay.Multiply
                                }
                            }
                        }
                        Text {
                            text: cell.modelData[0]
                            color: AppPalette.secondaryText
                            font.pixelSize: AppPalette.captionSize
                        }
                    }
                }
            }

            Grid {
                columns: 8
                columnSpacing: 10
                rowSpacing: 8
                Repeater {
                    model: gallery.symbols
                    Row {
                        required property string modelData
                        spacing: 6
                        width: 118
                        SymbolIcon {
                            width: 18; height: 18
                            name: parent.modelData
                            color: AppPalette.accent
                        }
                        Text {
                            width: 94
                            elide: Text.ElideRight
                            text: parent.modelData
                            color: AppPalette.secondaryText
                            font.pixelSize: AppPalette.captionSize
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
