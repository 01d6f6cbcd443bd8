import QtQuick
import QtTest
import Velmora

TestCase {
    id: testCase
    name: "ModeSwitcher"
    width: 600
    height: 200
    visible: true
    when: windowShown

    Component {
        id: switcherComponent
        ModeSwitcher {
            id: switcher
            x: 20
            y: 20
            // Stores what it asks for, as the window does with the editor.
            onActivated: newMode => mode = newMode
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function segment(switcher, text) {
        return findChild(switcher, "segment-" + text)
    }

    function test_shortcutsChooseTheModeFromAnywhereInTheWindow_data() {
        return [
            { tag: "Ctrl+2", key: Qt.Key_2, mode: Velmora.Mode.aiEdit },
            { tag: "Ctrl+3", key: Qt.Key_3, mode: Velmora.Mode.upscale },
            { tag: "Ctrl+1", key: Qt.Key_1, mode: Velmora.Mode.skyReplace },
        ]
    }

    function test_shortcutsChooseTheModeFromAnywhereInTheWindow(data) {
        const switcher = createTemporaryObject(switcherComponent, testCase,
                                               { mode: data.mode === Velmora.Mode.skyReplace
                                                       ? Velmora.Mode.upscale : Velmora.Mode.skyReplace })
        testCase.forceActiveFocus()
        keyClick(data.key, Qt.ControlModifier)
        compare(switcher.mode, data.mode)
    }

    function test_clickingASegmentChoosesItsMode() {
        const switcher = createTemporaryObject(switcherComponent, testCase)
        mouseClick(segment(switcher, "UPSCALE"))
        compare(switcher.mode, Velmora.Mode.upscale)
    }

    function test_choosingTheCurrentModeDoesNothing() {
        const switcher = createTemporaryObject(switcherComponent, testCase, { mode: Velmora.Mode.aiEdit })
        const activated = createTemporaryObject(spyComponent, testCase, { target: switcher, signalName: "activated" })
        mouseClick(segment(switcher, "EDIT"))
        keyClick(Qt.Key_2, Qt.ControlModifier)
        compare(activated.count, 0)
    }

    function test_wellSlidesToTheChosenSegment() {
        const switcher = createTemporaryObject(switcherComponent, testCase)
        const sky = segment(switcher, "SKY")
        const edit = segment(switcher, "EDIT")
        const well = switcher.children[0]
        tryCompare(well, "x", sky.x + 4)
        keyClick(Qt.Key_2, Qt.ControlModifier)
        // On its way, then resting on the new segment with its size.
        tryVerify(() => well.x > sky.x + 4)
        tryVerify(() => Math.abs(well.x - (edit.x + 4)) < 0.5 && Math.abs(well.width - edit.width) < 0.5)
    }

    function test_segmentsShowTheirActionAndShortcut() {
        const switcher = createTemporaryObject(switcherComponent, testCase)
        compare(segment(switcher, "SKY").toolTipText, "REPLACE SKY (Ctrl+1)")
        compare(segment(switcher, "EDIT").toolTipText, "APPLY EDIT (Ctrl+2)")
        compare(segment(switcher, "UPSCALE").toolTipText, "UPSCALE (Ctrl+3)")
    }
}
