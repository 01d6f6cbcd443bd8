import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The bottom row while a photo is open: output size, flip and instructions (sky
// replacement), the status line, adjust and export while a render is shown, and the
// primary action — or "Cancel" while a render is being made.
Rectangle {
    id: bar

    property EditorModel model
    property DisplayedRender displayed
    property bool showNotes: false
    property bool showAdjust: false
    // The model's phase; a test may give another.
    property var phase: model ? model.phase : undefined

    signal notesToggled()
    signal adjustToggled()
    signal exportRequested()

    readonly property int mode: model ? model.mode : Velmora.Mode.skyReplace
    readonly property bool busy: phase ? phase.busy === true : false
    readonly property bool renderDisplayed: displayed ? displayed.present : false
    readonly property bool hasNotes: model ? model.notes.length > 0 : false
    readonly property string actionTitle: mode === Velmora.Mode.skyReplace ? "Replace Sky"
                                        : mode === Velmora.Mode.aiEdit ? "Apply Edit" : "Upscale"

    // A narrow canvas shows the secondary buttons by their symbols alone.
    readonly property bool compact: width < 960

    implicitHeight: row.implicitHeight + 24
    color: AppPalette.panel

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: bar.compact ? 10 : 16

        FactorPicker {
            objectName: "sizePicker"
            visible: bar.mode !== Velmora.Mode.upscale
            enabled: !bar.busy
            opacity: enabled ? 1 : 0.5
            Layout.preferredWidth: bar.compact ? 150 : 220
            Layout.preferredHeight: 24
            Accessible.name: "Size"
            factors: [0, 1, 2, 3]
            factor: bar.model ? bar.model.resolution : 1
            titleOf: value => ["0.5K", "1K", "2K", "4K"][value]
            onActivated: value => bar.model.resolution = value
        }

        BarButton {
            objectName: "flipButton"
            visible: bar.mode === Velmora.Mode.skyReplace
            text: "Flip"
            iconOnly: bar.compact
            symbol: "arrow.left.and.right.righttriangle.left.righttriangle.right"
            checkable: true
            checked: bar.model ? bar.model.flipSky : false
            tint: checked ? AppPalette.accent : AppPalette.secondaryText
            toolTip: "Mirror the sky left-to-right (preview and render)"
            onToggled: bar.model.flipSky = checked
        }

        BarButton {
            objectName: "instructionsButton"
            visible: bar.mode === Velmora.Mode.skyReplace
            text: "Instructions"
            iconOnly: bar.compact
            symbol: bar.hasNotes ? "text.bubble.fill" : "text.bubble"
            tint: bar.hasNotes ? AppPalette.accent : AppPalette.secondaryText
            toolTip: "Optional instructions for the AI, e.g. \"keep the reflections in the water\""
            onClicked: bar.notesToggled()
        }

        StatusText {
            objectName: "statusText"
            Layout.fillWidth: true
            Layout.minimumWidth: 40
            model: bar.model
            phase: bar.phase
            renderDisplayed: bar.renderDisplayed
        }

        AdjustButton {
            visible: bar.renderDisplayed
            iconOnly: bar.compact
            neutral: bar.displayed ? bar.displayed.isNeutral : true
            onClicked: bar.adjustToggled()
        }

        BarButton {
            objectName: "exportButton"
            visible: bar.renderDisplayed
            text: "Export…"
            toolTip: "Export (Ctrl+E)"
            onClicked: bar.exportRequested()
        }

        BarButton {
            objectName: "cancelButton"
            visible: bar.busy
            text: "Cancel"
            onClicked: bar.model.cancelGeneration()
        }

        HeroButtonStyle {
            objectName: "primaryButton"
            visible: !bar.busy
            text: bar.actionTitle.toUpperCase()
            symbol: "sparkles"
            leftPadding: bar.compact ? 18 : 28
            rightPadding: bar.compact ? 18 : 28
            enabled: bar.canGenerate()
            Layout.minimumWidth: implicitWidth
            onClicked: bar.model.generate()
        }
    }

    // Whether the primary action may start now: the editor decides.
    function canGenerate() {
        if (!model || model.canGenerate === undefined)
            return false
        if (typeof model.canGenerate === "boolean")
            return model.canGenerate
        // The answer depends on these; reading them re-asks when they change.
        void model.phase, model.displayedRender, model.selectedSkyID, model.photoURL, model.mode,
             model.sourcePixelSize, model.edit.hasPrompt, model.upscale.factor
        return model.canGenerate()
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: bar.visible && !bar.busy && bar.canGenerate()
        onActivated: bar.model.generate()
    }
    Shortcut {
        sequence: "Ctrl+F"
        enabled: bar.visible && bar.mode === Velmora.Mode.skyReplace
        onActivated: bar.model.flipSky = !bar.model.flipSky
    }
}
