/*
 * Holds the fixed list of skies and the category folders they are filed under. Small helpers start
 * from a default recipe or cloud layer and fill in the common values; each add function then
 * overrides what makes a sky different and appends it. Whatever is not set keeps the default from
 * the structs. The list stores copies, so a recipe has to be complete before its push_back, and a
 * layer before it goes into clouds. Both public functions build their result afresh on each call.
 */
#include "SkyRecipes.h"

namespace skygen {

namespace {

// Recipes and category plans share these strings, so a sky's category equals its plan's folder
// exactly. The two-digit prefix keeps the folders in this order when sorted by name.
const QString kGoldenHour = QStringLiteral("01 Golden Hour");
const QString kSunsets = QStringLiteral("02 Sunsets");
const QString kSunrise = QStringLiteral("03 Sunrise");
const QString kBlueSkies = QStringLiteral("04 Blue Skies");
const QString kDramatic = QStringLiteral("05 Dramatic Clouds");
const QString kStorms = QStringLiteral("06 Storms");
const QString kOvercast = QStringLiteral("07 Overcast");
const QString kNight = QStringLiteral("08 Night Skies");
const QString kAurora = QStringLiteral("09 Aurora");

// The seeds follow a pattern, 1000 + 100 * category + position, so the fourth aurora is 1904. The
// seed also drives the film grain, so renumbering a sky changes its pixels. A negative elevation
// puts the light below the horizon, and an azimuth near 180 puts it behind the viewer. The name is
// read as Latin-1, one character per byte, so keep it to ASCII.
SkyRecipe sky(const QString &category, const char *name, std::uint64_t seed, float sunElevation, float sunAzimuth)
{
    SkyRecipe recipe;
    recipe.category = category;
    recipe.name = QLatin1String(name);
    recipe.seed = seed;
    recipe.sunElevationDegrees = sunElevation;
    recipe.sunAzimuthDegrees = sunAzimuth;
    return recipe;
}

// All parameters are floats, so swapped arguments compile without complaint: the order is
// coverage, base, top, scale. Density, wind, stretch and sunShadow stay at the struct's defaults.
CloudLayer cumulus(float coverage, float baseKm = 1.3f, float topKm = 3.2f, float scaleKm = 4.0f)
{
    CloudLayer layer;
    layer.kind = CloudKind::cumulus;
    layer.baseKm = baseKm;
    layer.topKm = topKm;
    layer.coverage = coverage;
    layer.scaleKm = scaleKm;
    return layer;
}

// Built on cumulus() with only the kind replaced, so anything added there reaches these clouds
// too. The default heights give a depth of 5.3 km against 1.9 km for a plain cumulus.
CloudLayer towering(float coverage, float baseKm = 1.2f, float topKm = 6.5f, float scaleKm = 7.0f)
{
    CloudLayer layer = cumulus(coverage, baseKm, topKm, scaleKm);
    layer.kind = CloudKind::towering;
    return layer;
}

// Covers the layered kinds, which differ in kind and numbers but not in which fields they need.
// Without the last two arguments the features are as long as they are wide. Density and sunShadow
// are not parameters; callers that need them keep the layer in a variable and set them before
// using it.
CloudLayer sheet(CloudKind kind, float coverage, float baseKm, float topKm, float scaleKm, float windDegrees = 0.0f,
                 float stretch = 1.0f)
{
    CloudLayer layer;
    layer.kind = kind;
    layer.coverage = coverage;
    layer.baseKm = baseKm;
    layer.topKm = topKm;
    layer.scaleKm = scaleKm;
    layer.windDegrees = windDegrees;
    layer.stretch = stretch;
    return layer;
}

// Height is fixed at 8.5 to 9.5 km and features are five times longer than wide, which draws them
// out into streaks. Note that the wind comes before the scale here, the reverse of sheet().
CloudLayer cirrus(float coverage, float windDegrees, float scaleKm = 6.0f)
{
    return sheet(CloudKind::cirrus, coverage, 8.5f, 9.5f, scaleKm, windDegrees, 5.0f);
}

// Describes a single cell placed by distance and direction; its radius travels in scaleKm.
// Distance and top together set how tall it stands in the frame: a 12.5 km top 42 km away reaches
// about atan(12.5 / 42) = 17 degrees above the horizon, ignoring the earth's curvature.
CloudLayer storm(float distanceKm, float azimuthDegrees, float radiusKm, float topKm, float windDegrees)
{
    CloudLayer layer;
    layer.kind = CloudKind::cumulonimbus;
    layer.baseKm = 1.3f;
    layer.topKm = topKm;
    layer.scaleKm = radiusKm;
    layer.distanceKm = distanceKm;
    layer.azimuthDegrees = azimuthDegrees;
    layer.windDegrees = windDegrees;
    layer.coverage = 1.0f;
    return layer;
}

// Low suns, from 4.5 to 11 degrees, with a positive warmth on each sky. Developing turns a warmth
// of 0.3 into a red gain of 1 + 0.12 * 0.3 = 1.036 and a blue gain of 0.964.
void addGoldenHour(std::vector<SkyRecipe> &skies)
{
    SkyRecipe amber = sky(kGoldenHour, "Amber-Haze", 1101, 5.5f, -22.0f);
    amber.air.haze = 2.6f;
    amber.clouds = {cumulus(0.18f, 1.4f, 2.6f, 5.0f)};
    amber.warmth = 0.3f;
    skies.push_back(amber);

    SkyRecipe honey = sky(kGoldenHour, "Honey-Light", 1102, 9.0f, 160.0f);
    honey.air.haze = 1.8f;
    honey.clouds = {cumulus(0.28f, 1.3f, 2.9f, 4.5f)};
    honey.warmth = 0.35f;
    skies.push_back(honey);

    SkyRecipe gilded = sky(kGoldenHour, "Gilded-Cirrus", 1103, 4.5f, 32.0f);
    gilded.air.haze = 1.6f;
    gilded.clouds = {cirrus(0.5f, 70.0f)};
    gilded.warmth = 0.25f;
    skies.push_back(gilded);

    SkyRecipe warm = sky(kGoldenHour, "Warm-Cumulus", 1104, 11.0f, -75.0f);
    warm.air.haze = 1.5f;
    warm.clouds = {cumulus(0.27f, 1.4f, 3.0f, 4.5f)};
    warm.warmth = 0.3f;
    skies.push_back(warm);
}

// Most of these suns are already below the horizon, which works because high clouds see the sun
// longer than the ground does. By geometry a cloud at 9 km keeps it until about 3 degrees down, so
// at -2.6 degrees the cirrus of the third sky can still catch direct light. Raising or lowering a
// layer therefore changes whether it glows.
void addSunsets(std::vector<SkyRecipe> &skies)
{
    SkyRecipe crimson = sky(kSunsets, "Crimson-Horizon", 1201, -1.2f, 8.0f);
    crimson.air.haze = 1.6f;
    crimson.clouds = {sheet(CloudKind::altocumulus, 0.55f, 4.0f, 4.4f, 8.0f, 30.0f, 1.6f)};
    crimson.warmth = 0.2f;
    skies.push_back(crimson);

    SkyRecipe streaks = sky(kSunsets, "Fire-Streaks", 1202, -1.8f, -12.0f);
    streaks.air.haze = 1.3f;
    streaks.clouds = {cirrus(0.5f, 110.0f, 7.0f)};
    skies.push_back(streaks);

    SkyRecipe afterglow = sky(kSunsets, "Afterglow", 1203, -2.6f, 5.0f);
    afterglow.air.haze = 1.2f;
    // A few high streaks keep the last light after the sky below has gone blue.
    afterglow.clouds = {sheet(CloudKind::veil, 0.25f, 7.5f, 8.5f, 10.0f), cirrus(0.45f, 75.0f, 9.0f)};
    // Exposure is in stops on top of the metered value: 0.5 brightens by a factor of 2^0.5, about
    // 1.41.
    afterglow.exposure = 0.5f;
    skies.push_back(afterglow);

    // At 0.9 degrees the sun's centre sits half a degree above the frame's lower edge, which is
    // 0.4 by default, so a slightly lower sun would be cut off.
    SkyRecipe embers = sky(kSunsets, "Ember-Clouds", 1204, 0.9f, 4.0f);
    embers.air.haze = 2.2f;
    embers.clouds = {sheet(CloudKind::stratocumulus, 0.5f, 1.6f, 2.1f, 5.0f, 80.0f, 1.8f)};
    embers.warmth = 0.15f;
    skies.push_back(embers);
}

// Sun heights overlap with the sunsets, so colour does much of the work of telling them apart:
// three of these skies have a negative warmth, which lowers red and raises blue.
void addSunrise(std::vector<SkyRecipe> &skies)
{
    SkyRecipe first = sky(kSunrise, "First-Light", 1301, -0.8f, 18.0f);
    first.air.haze = 1.4f;
    first.clouds = {cirrus(0.35f, 40.0f, 8.0f)};
    first.warmth = -0.1f;
    skies.push_back(first);

    SkyRecipe pastel = sky(kSunrise, "Pastel-Dawn", 1302, -1.0f, -6.0f);
    pastel.air.haze = 1.1f;
    pastel.clouds = {sheet(CloudKind::altocumulus, 0.4f, 3.5f, 3.9f, 7.0f, -20.0f, 1.4f)};
    pastel.exposure = 0.2f;
    // Moves each channel a fifth of the way to the pixel's luma: 0.9 on a luma of 0.6 becomes 0.6
    // + 0.3 * 0.8 = 0.84.
    pastel.saturation = 0.8f;
    pastel.warmth = -0.15f;
    skies.push_back(pastel);

    SkyRecipe mackerel = sky(kSunrise, "Morning-Mackerel", 1303, 3.0f, -35.0f);
    mackerel.air.haze = 1.5f;
    mackerel.warmth = 0.25f;
    mackerel.saturation = 1.15f;
    mackerel.clouds = {sheet(CloudKind::altocumulus, 0.68f, 4.5f, 4.9f, 6.0f, 60.0f, 1.8f)};
    skies.push_back(mackerel);

    SkyRecipe rising = sky(kSunrise, "Rising-Sun", 1304, 1.6f, -2.0f);
    rising.air.haze = 2.4f;
    rising.clouds = {cumulus(0.15f, 1.5f, 2.6f, 5.0f)};
    rising.warmth = -0.05f;
    skies.push_back(rising);
}

// High suns, 38 degrees and up, with warmth, saturation and contrast left neutral.
void addBlueSkies(std::vector<SkyRecipe> &skies)
{
    SkyRecipe fair = sky(kBlueSkies, "Fair-Weather-Cumulus", 1401, 52.0f, 130.0f);
    fair.clouds = {cumulus(0.3f, 1.2f, 2.8f, 4.0f)};
    fair.exposure = -0.3f;
    skies.push_back(fair);

    SkyRecipe noon = sky(kBlueSkies, "High-Noon", 1402, 64.0f, -20.0f);
    noon.air.haze = 0.8f;
    noon.clouds = {cumulus(0.12f, 1.3f, 2.4f, 6.0f)};
    skies.push_back(noon);

    SkyRecipe wispy = sky(kBlueSkies, "Wispy-Cirrus", 1403, 42.0f, 150.0f);
    wispy.clouds = {cirrus(0.45f, 35.0f, 6.0f)};
    skies.push_back(wispy);

    SkyRecipe summer = sky(kBlueSkies, "Summer-Afternoon", 1404, 38.0f, -65.0f);
    summer.air.haze = 1.2f;
    summer.clouds = {cumulus(0.33f, 1.4f, 3.2f, 5.0f), cirrus(0.3f, 100.0f, 8.0f)};
    skies.push_back(summer);
}

// The renderer draws sunbeams by smearing the cloud gaps along lines that meet at the sun. It
// skips them when the sun cannot be projected by the camera, so the three skies that use them keep
// the sun within 20 degrees of the frame centre and their cloud coverage below 1.
void addDramatic(std::vector<SkyRecipe> &skies)
{
    SkyRecipe towers = sky(kDramatic, "Towering-Cumulus", 1501, 24.0f, 105.0f);
    towers.clouds = {towering(0.3f, 1.2f, 6.5f, 9.0f)};
    towers.exposure = -0.2f;
    towers.contrast = 1.05f;
    skies.push_back(towers);

    SkyRecipe lining = sky(kDramatic, "Silver-Lining", 1502, 18.0f, 6.0f);
    lining.air.haze = 1.4f;
    lining.clouds = {cumulus(0.48f, 1.2f, 3.2f, 4.5f)};
    lining.sunbeams = 1.0f;
    lining.exposure = -0.5f;
    skies.push_back(lining);

    SkyRecipe beams = sky(kDramatic, "Sunbeams", 1503, 14.0f, -8.0f);
    beams.air.haze = 1.8f;
    beams.clouds = {sheet(CloudKind::stratocumulus, 0.78f, 1.5f, 2.2f, 6.0f, 20.0f, 1.5f)};
    beams.sunbeams = 1.6f;
    beams.exposure = -0.4f;
    skies.push_back(beams);

    SkyRecipe breaking = sky(kDramatic, "Breaking-Light", 1504, 22.0f, 20.0f);
    breaking.clouds = {sheet(CloudKind::stratocumulus, 0.86f, 1.6f, 2.4f, 7.0f, 60.0f, 1.3f)};
    breaking.sunbeams = 1.2f;
    breaking.exposure = -0.3f;
    // Contrast pivots on 0.5 after the tone curve: 0.8 becomes 0.5 + 0.3 * 1.08 = 0.824, while 0.2
    // drops to 0.176.
    breaking.contrast = 1.08f;
    skies.push_back(breaking);
}

// The meter scales a dark scene up toward the same average as a bright one, so the negative
// exposures here are what keep storms dark. At -0.8 stops the frame gets 2^-0.8, about 0.57, of
// the metered light.
void addStorms(std::vector<SkyRecipe> &skies)
{
    SkyRecipe shelf = sky(kStorms, "Shelf-Cloud", 1601, 38.0f, -10.0f);
    CloudLayer front;
    front.kind = CloudKind::shelf;
    front.baseKm = 0.7f;
    front.topKm = 6.0f;
    front.distanceKm = 5.0f;
    front.azimuthDegrees = 0.0f;
    front.windDegrees = 12.0f;
    // Leaves the front 5 percent of the sunlight. The value is entered by hand, not derived from
    // the overhang below, so revisit it when that layer changes.
    front.sunShadow = 0.95f;
    // The storm's anvil overhangs the gust front and darkens the sky above it.
    CloudLayer overhang = sheet(CloudKind::overcast, 1.0f, 6.5f, 8.0f, 12.0f, 12.0f, 1.6f);
    overhang.sunShadow = 0.7f;
    shelf.clouds = {front, overhang};
    shelf.air.haze = 1.1f;
    shelf.exposure = -0.6f;
    shelf.saturation = 0.9f;
    skies.push_back(shelf);

    SkyRecipe anvil = sky(kStorms, "Anvil", 1602, 6.0f, 75.0f);
    anvil.clouds = {storm(42.0f, -6.0f, 7.5f, 12.5f, 70.0f)};
    anvil.air.haze = 1.3f;
    anvil.exposure = -0.2f;
    skies.push_back(anvil);

    SkyRecipe thunderhead = sky(kStorms, "Thunderhead", 1603, 32.0f, 115.0f);
    thunderhead.clouds = {storm(34.0f, 8.0f, 6.0f, 12.0f, -60.0f), cumulus(0.15f, 1.3f, 2.4f, 5.0f)};
    thunderhead.exposure = -0.3f;
    skies.push_back(thunderhead);

    SkyRecipe squall = sky(kStorms, "Squall-Line", 1604, 26.0f, 40.0f);
    CloudLayer line;
    line.kind = CloudKind::shelf;
    line.baseKm = 1.0f;
    line.topKm = 7.0f;
    // Farther off than the shelf above and so lower in the frame: 7 km at 18 km rises about 21
    // degrees, against 50 degrees for 6 km at 5 km.
    line.distanceKm = 18.0f;
    line.azimuthDegrees = 10.0f;
    line.windDegrees = -18.0f;
    line.sunShadow = 0.98f;
    line.scaleKm = 7.0f;
    // Seen from ahead of the line: the anvil's thin leading edge milks the sky above.
    CloudLayer squallDeck = sheet(CloudKind::veil, 0.9f, 8.0f, 9.5f, 12.0f, -18.0f, 2.0f);
    squallDeck.sunShadow = 0.3f;
    squall.clouds = {line, squallDeck};
    squall.air.haze = 2.0f;
    squall.exposure = -0.8f;
    squall.saturation = 0.85f;
    skies.push_back(squall);
}

void addOvercast(std::vector<SkyRecipe> &skies)
{
    SkyRecipe soft = sky(kOvercast, "Soft-Grey", 1701, 30.0f, 40.0f);
    soft.clouds = {sheet(CloudKind::overcast, 1.0f, 1.5f, 2.5f, 8.0f, 30.0f, 1.4f)};
    soft.air.haze = 2.0f;
    skies.push_back(soft);

    SkyRecipe layered = sky(kOvercast, "Layered-Stratus", 1702, 25.0f, -30.0f);
    layered.clouds = {sheet(CloudKind::stratocumulus, 0.92f, 1.2f, 1.8f, 6.0f, 70.0f, 2.2f),
                      sheet(CloudKind::overcast, 0.9f, 3.0f, 4.0f, 10.0f, 70.0f, 2.0f)};
    layered.air.haze = 1.8f;
    skies.push_back(layered);

    SkyRecipe heavy = sky(kOvercast, "Heavy-Overcast", 1703, 20.0f, 90.0f);
    CloudLayer thick = sheet(CloudKind::overcast, 1.0f, 1.0f, 3.0f, 7.0f, 20.0f, 1.5f);
    // Multiplies the optical thickness usual for the kind. This deck and the thin one below, at
    // 0.35, are the same kind of cloud; density, depth and sun position make one heavy and the
    // other bright.
    thick.density = 1.8f;
    heavy.clouds = {thick};
    heavy.air.haze = 2.5f;
    heavy.exposure = -0.5f;
    skies.push_back(heavy);

    SkyRecipe bright = sky(kOvercast, "Bright-Overcast", 1704, 30.0f, 8.0f);
    CloudLayer thin = sheet(CloudKind::overcast, 0.85f, 2.5f, 3.2f, 9.0f, 40.0f, 1.5f);
    thin.density = 0.35f;
    bright.clouds = {thin};
    bright.air.haze = 1.6f;
    skies.push_back(bright);
}

// As with the storms, metering would lift a night to a daytime average. An exposure of -1.4 stops
// cuts that to 2^-1.4, about 0.38. The elevations given to sky() are the sun's, except for the
// moonlit one.
void addNight(std::vector<SkyRecipe> &skies)
{
    SkyRecipe milky = sky(kNight, "Milky-Way", 1801, -24.0f, 160.0f);
    milky.night.starBrightness = 1.0f;
    milky.night.milkyWay = 2.2f;
    milky.night.milkyWayTiltDegrees = 68.0f;
    milky.night.milkyWayAzimuthDegrees = -35.0f;
    milky.night.galacticCentreDegrees = 18.0f;
    milky.night.lightPollution = 0.08f;
    milky.exposure = -1.4f;
    skies.push_back(milky);

    SkyRecipe field = sky(kNight, "Starfield", 1802, -30.0f, 0.0f);
    field.night.starBrightness = 1.0f;
    field.night.milkyWay = 0.5f;
    field.night.milkyWayTiltDegrees = 25.0f;
    field.night.milkyWayAzimuthDegrees = 70.0f;
    field.night.galacticCentreDegrees = 150.0f;
    field.night.lightPollution = 0.6f;
    field.exposure = -1.4f;
    skies.push_back(field);

    SkyRecipe moonlit = sky(kNight, "Moonlit-Clouds", 1803, 24.0f, 75.0f);
    // From here on the elevation and azimuth passed to sky() describe the moon, and the renderer
    // draws the moon's disc in place of the sun's.
    moonlit.lightIsMoon = true;
    // The renderer multiplies the sky radiance by this, so it has to stay tiny for moonlight to
    // remain in proportion to the night glow added to it.
    moonlit.lightIntensity = 1.2e-6f;
    moonlit.moonPhase = 0.85f;
    moonlit.clouds = {cumulus(0.24f, 1.4f, 2.9f, 3.8f)};
    moonlit.night.starBrightness = 1.0f;
    moonlit.exposure = -2.7f;
    moonlit.warmth = -0.6f;
    skies.push_back(moonlit);

    SkyRecipe blueHour = sky(kNight, "Blue-Hour", 1804, -7.0f, 15.0f);
    blueHour.night.starBrightness = 1.0f;
    blueHour.night.lightPollution = 0.4f;
    blueHour.air.haze = 1.3f;
    // A few low streaks stand dark against the afterglow, as they do once the sun has
    // left them.
    blueHour.clouds = {sheet(CloudKind::stratocumulus, 0.3f, 2.0f, 2.4f, 9.0f, 85.0f, 4.0f)};
    blueHour.exposure = -0.5f;
    skies.push_back(blueHour);
}

// The sun is 18 to 25 degrees down and directly behind the viewer, which keeps twilight out of the
// picture. Each sky sets its own curtain count, distance and strength; colours and activity that
// are not mentioned keep their defaults.
void addAurora(std::vector<SkyRecipe> &skies)
{
    SkyRecipe curtains = sky(kAurora, "Green-Curtains", 1901, -20.0f, 180.0f);
    curtains.aurora.intensity = 1.8f;
    curtains.aurora.curtains = 2;
    curtains.aurora.distanceKm = 180.0f;
    curtains.night.starBrightness = 1.0f;
    curtains.exposure = -1.3f;
    skies.push_back(curtains);

    SkyRecipe arc = sky(kAurora, "Quiet-Arc", 1902, -22.0f, 180.0f);
    arc.aurora.intensity = 1.5f;
    arc.aurora.curtains = 1;
    arc.aurora.distanceKm = 420.0f;
    arc.aurora.activity = 0.35f;
    arc.aurora.red = 0.15f;
    arc.night.starBrightness = 1.0f;
    arc.night.milkyWay = 0.6f;
    arc.night.milkyWayTiltDegrees = 50.0f;
    arc.night.milkyWayAzimuthDegrees = 30.0f;
    arc.night.galacticCentreDegrees = 120.0f;
    arc.exposure = -1.5f;
    skies.push_back(arc);

    SkyRecipe crimson = sky(kAurora, "Crimson-Crown", 1903, -25.0f, 180.0f);
    crimson.aurora.intensity = 2.6f;
    crimson.aurora.curtains = 4;
    crimson.aurora.distanceKm = 120.0f;
    crimson.aurora.green = 0.45f;
    // Six times the default red, with green cut to less than half, so the high fringe outweighs
    // the usual green band.
    crimson.aurora.red = 1.8f;
    crimson.aurora.pink = 0.3f;
    crimson.aurora.activity = 1.3f;
    crimson.night.starBrightness = 1.0f;
    crimson.exposure = -1.3f;
    skies.push_back(crimson);

    SkyRecipe ribbons = sky(kAurora, "Dancing-Ribbons", 1904, -18.0f, 180.0f);
    ribbons.aurora.intensity = 2.0f;
    ribbons.aurora.curtains = 5;
    ribbons.aurora.distanceKm = 300.0f;
    ribbons.aurora.activity = 1.6f;
    ribbons.aurora.red = 0.35f;
    ribbons.night.starBrightness = 1.0f;
    ribbons.night.lightPollution = 0.2f;
    ribbons.exposure = -1.3f;
    skies.push_back(ribbons);
}

} // namespace

// The symbol is the icon each folder is meant to get; the catalogue picks its own from the display
// name, so renaming a folder can change the icon and break the match. A new category needs a
// folder constant, an entry here and a call in bundledSkies().
std::vector<SkyCategoryPlan> bundledCategories()
{
    return {
        {kGoldenHour, QStringLiteral("sun.horizon")},
        {kSunsets, QStringLiteral("sunset")},
        {kSunrise, QStringLiteral("sunrise")},
        {kBlueSkies, QStringLiteral("sun.max")},
        {kDramatic, QStringLiteral("cloud.sun.bolt")},
        {kStorms, QStringLiteral("cloud.bolt")},
        {kOvercast, QStringLiteral("cloud.fill")},
        {kNight, QStringLiteral("moon.stars")},
        {kAurora, QStringLiteral("sparkles")},
    };
}

// Each call only appends, so the order of the calls is the order of the result; keep it the same
// as in bundledCategories().
std::vector<SkyRecipe> bundledSkies()
{
    std::vector<SkyRecipe> skies;
    addGoldenHour(skies);
    addSunsets(skies);
    addSunrise(skies);
    addBlueSkies(skies);
    addDramatic(skies);
    addStorms(skies);
    addOvercast(skies);
    addNight(skies);
    addAurora(skies);
    return skies;
}

} // namespace skygen
