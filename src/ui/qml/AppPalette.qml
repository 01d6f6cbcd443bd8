pragma Singleton
import QtQuick

// The application's one dark look: its colours, text styles and type sizes. (Named
// AppPalette because QtQuick already has a type called Palette, which would hide it.)
QtObject {
    readonly property color accent: "#27FAFE"
    readonly property color backdrop: "#04070D"
    readonly property color panel: "#0A0F1A"
    readonly property color indigo: "#5E5CE6"
    readonly property color cyan: "#64D2FF"

    readonly property color primaryText: "white"
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color tertiaryText: Qt.rgba(1, 1, 1, 0.25)
    readonly property color quaternaryFill: Qt.rgba(1, 1, 1, 0.08)
    // Translucent panels over the canvas; there is no blur behind them here.
    readonly property color ultraThinMaterial: Qt.rgba(0x1C / 255, 0x1F / 255, 0x26 / 255, 0.8)

    readonly property string bodyFont: "Inter"
    readonly property string titleFont: orbitron.status === FontLoader.Ready ? orbitron.name : bodyFont

    // Type sizes in points (device-independent pixels).
    readonly property int titleSize: 22
    readonly property int title3Size: 15
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int captionSize: 10
    readonly property int smallestCaptionSize: 10

    readonly property FontLoader orbitron: FontLoader {
        source: "qrc:/velmora/fonts/Orbitron.woff2"
    }
}
