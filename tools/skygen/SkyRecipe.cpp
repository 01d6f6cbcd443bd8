/*
 * Flattens a recipe into one text of name=value; pairs, so two recipes can be compared as plain
 * bytes. A chained writer appends the pairs in a fixed order. Names and order are part of the
 * text: changing either alters every key, and a field added to a recipe struct counts only once it
 * is written here.
 */
#include "SkyRecipe.h"

namespace skygen {

namespace {

class KeyWriter
{
public:
    KeyWriter &operator()(const char *name, double value)
    {
        m_text += name;
        m_text += '=';
        // Nine significant digits tell any two different finite floats apart; 0.4f is written as
        // 0.400000006.
        m_text += QByteArray::number(value, 'g', 9);
        m_text += ';';
        return *this;
    }
    KeyWriter &operator()(const char *name, const QString &value)
    {
        m_text += name;
        m_text += '=';
        // Percent-encoding leaves no raw ';' or '=' inside a value: "01 Golden Hour" becomes
        // 01%20Golden%20Hour.
        m_text += value.toUtf8().toPercentEncoding();
        m_text += ';';
        return *this;
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

} // namespace

QByteArray recipeKey(const SkyRecipe &r)
{
    KeyWriter key;
    key("category", r.category)("name", r.name)("seed", double(r.seed & 0xffffffffU))("seedHigh", double(r.seed >> 32));
    key("sunElevation", r.sunElevationDegrees)("sunAzimuth", r.sunAzimuthDegrees)("moon", r.lightIsMoon ? 1 : 0);
    key("lightIntensity", r.lightIntensity)("moonPhase", r.moonPhase);
    key("fov", r.fieldOfViewDegrees)("bottom", r.bottomElevationDegrees);
    key("haze", r.air.haze)("mieG", r.air.mieG)("ozone", r.air.ozone)("albedo", r.air.groundAlbedo)(
        "observer", r.air.observerAltitudeKm);
    // Layers carry no index, so their order shows in the key. The kind is written as its enum
    // position, so inserting a kind mid-list changes the keys of later ones.
    for (const CloudLayer &c : r.clouds) {
        key("cloud", int(c.kind))("base", c.baseKm)("top", c.topKm)("coverage", c.coverage)("density", c.density);
        key("scale", c.scaleKm)("wind", c.windDegrees)("stretch", c.stretch)("sunShadow", c.sunShadow);
        key("distance", c.distanceKm)("azimuth", c.azimuthDegrees);
    }
    const NightSettings &n = r.night;
    key("stars", n.starBrightness)("milkyWay", n.milkyWay)("mwTilt", n.milkyWayTiltDegrees)(
        "mwAzimuth", n.milkyWayAzimuthDegrees)("mwCentre", n.galacticCentreDegrees)("airglow", n.airglow)(
        "lightPollution", n.lightPollution);
    const AuroraSettings &a = r.aurora;
    key("aurora", a.intensity)("curtains", a.curtains)("auroraDistance", a.distanceKm)("green", a.green)("red", a.red)("pink", a.pink)(
        "activity", a.activity);
    key("exposure", r.exposure)("sunbeams", r.sunbeams)("warmth", r.warmth)("saturation", r.saturation)(
        "contrast", r.contrast);
    return key.text();
}

} // namespace skygen
