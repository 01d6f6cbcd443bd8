import QtQuick
import QtTest
import Velmora

TestCase {
    id: testCase
    name: "Effects"
    width: 400
    height: 400
    visible: true
    when: windowShown

    // Over black, so what the reveal leaves out shows as black in the window grab.
    Component {
        id: revealed
        Rectangle {
            property alias progress: modifier.progress
            property alias effectEnabled: modifier.effectEnabled
            width: 200
            height: 200
            color: "black"
            SkyRevealModifier {
                id: modifier
                anchors.fill: parent
                Rectangle {
                    anchors.fill: parent
                    color: "red"
                }
            }
        }
    }

    Component {
        id: busy
        SkyBusyModifier {
            width: 200
            height: 200
            Rectangle {
                anchors.fill: parent
                color: "red"
            }
        }
    }

    function rgba(image, x, y) {
        const p = image.pixel(x, y)
        return [Math.round(p.r * 255), Math.round(p.g * 255), Math.round(p.b * 255), Math.round(p.a * 255)]
    }

    function test_revealIsOffAtOneAndAbove_data() {
        return [{ tag: "1", progress: 1 }, { tag: "1.2", progress: 1.2 }]
    }

    function test_revealIsOffAtOneAndAbove(data) {
        const modifier = createTemporaryObject(revealed, testCase, { progress: data.progress })
        verify(!modifier.effectEnabled)
        waitForRendering(modifier)
        compare(rgba(grabImage(modifier), 100, 100), [255, 0, 0, 255])
        compare(rgba(grabImage(modifier), 100, 199), [255, 0, 0, 255])
    }

    function test_revealShowsNothingAtZero() {
        const modifier = createTemporaryObject(revealed, testCase, { progress: 0 })
        verify(modifier.effectEnabled)
        waitForRendering(modifier)
        const image = grabImage(modifier)
        for (const y of [0, 50, 100, 199])
            compare(rgba(image, 100, y), [0, 0, 0, 255], "row " + y)
    }

    function test_revealUncoversFromTheTop() {
        const modifier = createTemporaryObject(revealed, testCase, { progress: 0.5 })
        waitForRendering(modifier)
        const image = grabImage(modifier)
        const top = rgba(image, 100, 2)
        verify(top[0] > 240 && top[1] < 10, "top is shown: " + top)
        compare(rgba(image, 100, 199), [0, 0, 0, 255])
    }

    function test_revealChangesSmoothly() {
        // The middle row goes from black to red in steps, never at once.
        const modifier = createTemporaryObject(revealed, testCase)
        let previous = 0
        for (let step = 0; step <= 20; ++step) {
            modifier.progress = step / 20 * 0.999
            waitForRendering(modifier)
            const red = rgba(grabImage(modifier), 100, 100)[0]
            verify(Math.abs(red - previous) < 160, "step " + step + " jumps from " + previous + " to " + red)
            previous = red
        }
        verify(previous > 250)
    }

    function test_busyIsOffWhileInactive() {
        const modifier = createTemporaryObject(busy, testCase)
        verify(!modifier.effectEnabled)
        const before = modifier.time
        waitForRendering(modifier)
        compare(modifier.time, before)
        compare(rgba(grabImage(modifier), 100, 100), [255, 0, 0, 255])
    }

    function test_busyWithoutMaskAnimatesEverythingAtReducedStrength() {
        const modifier = createTemporaryObject(busy, testCase, { isActive: true })
        verify(!modifier.hasMask)
        compare(modifier.strength, 0.55)
        const first = modifier.time
        tryVerify(() => modifier.time !== first)
        verify(modifier.time >= 0 && modifier.time < 1000)
        waitForRendering(modifier)
        const pixel = rgba(grabImage(modifier), 100, 100)
        verify(pixel[1] > 0 || pixel[2] > 0, "accent light over the image: " + pixel)
    }

    Component {
        id: maskedBusy
        SkyBusyModifier {
            width: 200
            height: 200
            isActive: true
            Rectangle {
                anchors.fill: parent
                color: "red"
            }
        }
    }

    function test_busyWithMaskKeepsToTheSky() {
        // Sky in the top half only.
        let mask = null
        halfSky.grabToImage(result => mask = result.image)
        tryVerify(() => mask !== null)
        const modifier = createTemporaryObject(maskedBusy, testCase)
        modifier.mask = mask
        verify(modifier.hasMask)
        compare(modifier.strength, 1.0)
        waitForRendering(modifier)
        const image = grabImage(modifier)
        const sky = rgba(image, 100, 10)
        const ground = rgba(image, 100, 190)
        verify(sky[1] > 0 || sky[2] > 0, "accent light on the sky: " + sky)
        compare(ground, [255, 0, 0, 255])
    }

    function test_busyTimeCyclesThroughAThousandSeconds() {
        const modifier = createTemporaryObject(busy, testCase)
        const t = modifier.currentTime()
        verify(t >= 0 && t < 1000)
        const expected = (Date.now() / 1000 - 978307200) % 1000
        verify(Math.abs(t - expected) < 1 || Math.abs(t - expected) > 999)
    }

    Rectangle {
        id: halfSky
        x: 300
        width: 20
        height: 20
        gradient: Gradient {
            GradientStop { position: 0.0; color: "white" }
            GradientStop { position: 0.49; color: "white" }
            GradientStop { position: 0.51; color: "black" }
            GradientStop { position: 1.0; color: "black" }
        }
    }
}
