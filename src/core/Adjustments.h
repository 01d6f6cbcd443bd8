#pragma once

// Seven tone and colour controls, applied on export and in the live preview.
struct Adjustments {
    double exposure = 0;    // EV
    double contrast = 1;
    double gamma = 1;
    double saturation = 1;
    double vibrance = 0;
    double temperature = 0; // -1…1
    double tint = 0;        // -1…1

    [[nodiscard]] static constexpr Adjustments neutral() { return {}; }
    // -0.0 counts as 0; NaN is never neutral.
    [[nodiscard]] bool isNeutral() const { return *this == neutral(); }

    friend constexpr bool operator==(const Adjustments &, const Adjustments &) = default;
};
