import QtQuick
import Velmora

// The small upper-case heading above a group of sidebar rows.
Text {
    leftPadding: 10
    rightPadding: 10
    topPadding: 10
    bottomPadding: 4
    font.family: AppPalette.bodyFont
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: 0.8
    color: AppPalette.tertiaryText
}
