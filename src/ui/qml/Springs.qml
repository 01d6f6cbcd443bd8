pragma Singleton
import QtQuick

// Spring parameters for SpringAnimation from a response (seconds per oscillation
// of the undamped spring) and a damping fraction (1 = critically damped).
// SpringAnimation integrates in 16 ms steps: per step the velocity changes by
// spring × distance − damping × velocity, so both factors carry one step length.
QtObject {
    readonly property real step: 0.016

    function stiffness(response) {
        const omega = 2 * Math.PI / response
        return omega * omega * step
    }

    function damping(response, fraction) {
        const omega = 2 * Math.PI / response
        // Above 1 the step would overshoot its own correction.
        return Math.min(1, 2 * fraction * omega * step)
    }
}
