import QtQuick
import Velmora

// Opens and closes the adjustments panel; lit while the displayed render is adjusted.
BarButton {
    property bool neutral: true

    objectName: "adjustButton"
    text: "Adjust"
    symbol: neutral ? "slider.horizontal.3" : "slider.horizontal.2.square"
    tint: neutral ? AppPalette.secondaryText : AppPalette.accent
    toolTip: "Brightness, contrast, gamma, saturation. Applied on export."
}
