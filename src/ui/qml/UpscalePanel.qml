import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// Where the upscale factor is chosen, with the size the open photo would come out
// at and a warning when that is beyond what can be made.
ScrollView {
    id: panel

    // The editor; its `upscale` state and the photo's pixel size are shown.
    property var model
    readonly property var upscale: model ? model.upscale : null
    readonly property var sourceSize: model ? model.sourcePixelSize : null
    readonly property bool hasSource: sourceSize !== null && sourceSize !== undefined
    readonly property var estimate: {
        if (!upscale || !hasSource)
            return null
        // Named so that the estimate follows the factor: the call itself is not watched.
        const factor = upscale.factor
        return upscale.estimateFor(sourceSize)
    }
    readonly property var suggestedFactor: upscale && hasSource ? upscale.suggestedFactorFor(sourceSize) : null

    function sizeText(width, height) {
        return Math.trunc(width) + " × " + Math.trunc(height) + "  ·  " + (width * height / 1e6).toFixed(1) + " MP"
    }

    clip: true
    contentWidth: availableWidth
    contentHeight: stack.implicitHeight + 32
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    background: Rectangle {
        color: AppPalette.panel
    }

    Column {
        id: stack
        x: 16
        y: 16
        width: panel.availableWidth - 32
        spacing: 16

        Text {
            text: "Upscale Factor"
            color: AppPalette.accent
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.title3Size
            font.weight: Font.DemiBold
        }

        FactorPicker {
            objectName: "factorPicker"
            width: parent.width
            factors: panel.upscale ? panel.upscale.factors : []
            factor: panel.upscale ? panel.upscale.factor : 0
            titleOf: value => panel.upscale.factorTitle(value)
            onActivated: newFactor => panel.upscale.factor = newFactor
        }

        Text {
            objectName: "noPhotoText"
            width: parent.width
            visible: panel.estimate === null
            text: "Open a photo to see the output size."
            wrapMode: Text.Wrap
            color: AppPalette.secondaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.calloutSize
        }

        Rectangle {
            objectName: "outputBlock"
            width: parent.width
            height: outputRows.implicitHeight + 28
            visible: panel.estimate !== null
            radius: 8
            color: AppPalette.backdrop
            border.width: 1
            border.color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.35)

            Column {
                id: outputRows
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 6

                OutputSizeRow {
                    objectName: "sourceRow"
                    width: parent.width
                    name: "Source"
                    value: panel.estimate ? panel.sizeText(panel.sourceSize.width, panel.sourceSize.height) : ""
                }
                OutputSizeRow {
                    objectName: "outputRow"
                    width: parent.width
                    name: "Output"
                    value: panel.estimate ? panel.sizeText(panel.estimate.outputWidth, panel.estimate.outputHeight) : ""
                }
                Item {
                    width: parent.width
                    height: warning.implicitHeight + 4
                    visible: panel.estimate !== null && panel.estimate.tooLarge

                    SymbolIcon {
                        id: warningIcon
                        y: 4 + (warning.firstLineHeight - height) / 2
                        width: 14
                        height: 14
                        name: "exclamationmark.triangle"
                        color: AppPalette.indigo
                    }
                    Text {
                        id: warning
                        objectName: "sizeWarning"
                        readonly property real firstLineHeight: fontMetrics.height
                        x: warningIcon.width + 6
                        y: 4
                        width: parent.width - x
                        text: {
                            const suggestion = panel.suggestedFactor
                            const advice = suggestion === null || suggestion === undefined
                                    ? "Use a smaller source."
                                    : "Try " + panel.upscale.factorTitle(suggestion) + " or less."
                            return "Output over " + (panel.upscale ? panel.upscale.maxOutputMegapixels : 0)
                                    + " MP. " + advice
                        }
                        wrapMode: Text.Wrap
                        color: AppPalette.indigo
                        font.family: AppPalette.bodyFont
                        font.pixelSize: AppPalette.calloutSize
                        FontMetrics {
                            id: fontMetrics
                            font: warning.font
                        }
                    }
                }
            }
        }

        Text {
            width: parent.width
            text: "The original file is sent at full resolution. Output is PNG."
            wrapMode: Text.Wrap
            color: AppPalette.tertiaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.captionSize
        }
    }
}
