// Scenes without sky: the frame is filled by a room, a subject up close, the
// ground, a wall, snow or water.

#include "SceneParts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scenes {
namespace {

void fillPolygon(cv::Mat3f &colour, cv::Mat1f &cover, const std::vector<cv::Point> &corners, const cv::Mat3f &source)
{
    cv::Mat1b inside = cv::Mat1b::zeros(colour.size());
    cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(255));
    // The masked copy leaves pixels outside the polygon alone, so the source can be a full-frame
    // layer and several polygons can share one colour image. On a common edge the later polygon
    // wins.
    source.copyTo(colour, inside);
    cover.setTo(1.0f, inside);
}

// Lights a flat colour with one lamp. The result spans the full frame, so layers made with the
// same lamp and falloff match wherever they are cut out.
cv::Mat3f shaded(const Scene &scene, Colour base, const cv::Mat1f &texture, cv::Point2f lamp, float falloff)
{
    cv::Mat3f layer(scene.size);
    // Distances are measured in frame diagonals, so the same falloff gives the same look at any
    // image size.
    const float diagonal = std::hypot(float(scene.size.width), float(scene.size.height));
    for (int y = 0; y < scene.size.height; ++y) {
        for (int x = 0; x < scene.size.width; ++x) {
            const float d = std::hypot(float(x) - lamp.x, float(y) - lamp.y) / diagonal;
            // Light is 1 at the lamp and sinks with the squared distance. With falloff 4, a point
            // half a diagonal away gets 1 / (1 + 4 * 0.25) = 0.5.
            const float light = 1.0f / (1.0f + falloff * d * d);
            layer(y, x) = base.mul(scene.light) * light * texture(y, x);
        }
    }
    return layer;
}

// Leaves, petals and pebbles: filled ellipses with a vein or rim, each its own colour.
void scatterShapes(Scene &scene, int count, float minSize, float maxSize, std::initializer_list<Colour> palette,
                   bool veins)
{
    cv::RNG &rng = scene.rng;
    const cv::Mat1f texture = rockTexture(scene, 0.2f);
    cv::Mat3f colour(scene.size);
    cv::Mat1f cover = cv::Mat1f::zeros(scene.size);
    for (int i = 0; i < count; ++i) {
        // The highest index asked for is the palette size minus one, so the palette must hold at
        // least one colour.
        const Colour base = jitter(rng, *(palette.begin() + uniformInt(rng, 0, int(palette.size()) - 1)), 0.15f);
        const cv::Point centre(uniformInt(rng, 0, scene.size.width), uniformInt(rng, 0, scene.size.height));
        // A share of the frame width used as a half-axis, so a shape is about twice this long:
        // 0.05 at 1000 pixels gives an axis of 51 and a leaf about 100 pixels long. The added
        // pixel keeps tiny shapes from vanishing.
        const float length = uniform(rng, minSize, maxSize) * float(scene.size.width);
        const cv::Size axes(int(length) + 1, int(length * uniform(rng, 0.3f, 0.6f)) + 1);
        const double angle = uniform(rng, 0, 180);
        const Colour lit = base.mul(scene.light);
        // The same ellipse goes into colour and cover so that the two agree. Shapes drawn later
        // lie on top of earlier ones, veins included.
        cv::ellipse(colour, centre, axes, angle, 0, 360, cv::Scalar(lit[0], lit[1], lit[2]), cv::FILLED);
        cv::ellipse(cover, centre, axes, angle, 0, 360, cv::Scalar(1.0), cv::FILLED);
        if (veins) {
            // OpenCV takes the ellipse angle in degrees, the standard functions take radians. The
            // vein runs along the long axis from tip to tip, so it stays on its own leaf and needs
            // no cover.
            const double radians = angle * CV_PI / 180.0;
            const cv::Point2f along(float(std::cos(radians)) * axes.width, float(std::sin(radians)) * axes.width);
            const Colour vein = lit * 0.6f;
            cv::line(colour, cv::Point2f(centre) - along, cv::Point2f(centre) + along, cv::Scalar(vein[0], vein[1], vein[2]), 1);
        }
    }
    cv::Mat3f textured(scene.size);
    for (int y = 0; y < scene.size.height; ++y)
        for (int x = 0; x < scene.size.width; ++x)
            textured(y, x) = colour(y, x) * texture(y, x);
    paintCovered(scene, cover, textured);
}

} // namespace

void paintInterior(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float w = float(size.width);
    const float h = float(size.height);
    // Replaces any light the scene had with a warm indoor one. This has to come first, because
    // shaded multiplies by scene.light.
    scene.light = jitter(rng, {1.0f, 0.92f, 0.8f}, 0.08f) * uniform(rng, 0.55f, 1.0f);

    const cv::Point2f lamp(uniform(rng, 0.1f, 0.9f) * w, uniform(rng, 0.0f, 0.5f) * h);
    const float falloff = uniform(rng, 1.0f, 6.0f);
    // The temporary list lives until the end of this statement, long enough for jitter to read the
    // chosen colour. The last index must follow the list: six colours, so 0 to 5.
    const Colour paint = jitter(rng, *(std::initializer_list<Colour>{{0.9f, 0.89f, 0.86f}, {0.9f, 0.85f, 0.72f},
                                                                      {0.7f, 0.8f, 0.9f}, {0.62f, 0.62f, 0.62f},
                                                                      {0.6f, 0.68f, 0.55f}, {0.85f, 0.75f, 0.7f}}.begin()
                                       + uniformInt(rng, 0, 5)), 0.04f);
    const cv::Mat1f plaster = rockTexture(scene, 0.03f);

    // The room in one-point perspective: ceiling, side walls, back wall and floor.
    const float bx0 = uniform(rng, 0.15f, 0.35f) * w, bx1 = uniform(rng, 0.65f, 0.85f) * w;
    // The ranges for opposite edges do not meet, so the back wall keeps at least 0.3 of the frame
    // in each direction (0.6 - 0.3 here) and its corners cannot swap sides.
    const float by0 = uniform(rng, 0.1f, 0.3f) * h, by1 = uniform(rng, 0.6f, 0.8f) * h;
    cv::Mat3f colour(size);
    cv::Mat1f cover = cv::Mat1f::zeros(size);
    const cv::Point tl(0, 0), tr(size.width, 0), bl(0, size.height), br(size.width, size.height);
    const cv::Point btl{int(bx0), int(by0)}, btr{int(bx1), int(by0)}, bbl{int(bx0), int(by1)}, bbr{int(bx1), int(by1)};
    // Corners are listed in order around each surface, since a crossed order would fill a bow tie.
    // The factors 0.9, 0.8, 0.7 and 1 keep the surfaces apart, even where walls share one paint.
    fillPolygon(colour, cover, {tl, tr, btr, btl}, shaded(scene, {0.93f, 0.93f, 0.92f}, plaster, lamp, falloff) * 0.9f);
    fillPolygon(colour, cover, {tl, btl, bbl, bl}, shaded(scene, paint, plaster, lamp, falloff) * 0.8f);
    fillPolygon(colour, cover, {tr, btr, bbr, br}, shaded(scene, paint, plaster, lamp, falloff) * 0.7f);
    fillPolygon(colour, cover, {btl, btr, bbr, bbl}, shaded(scene, paint, plaster, lamp, falloff));
    // Wooden floor boards.
    cv::Mat1f boards = fractalNoise(size, rng, 2, float(size.height) / 3.0f, 2, 0.5f);
    // Turns the noise into board tones in place. Strips a fourteenth of the width alternate
    // between 0.9 and 1.1 on the noise part: noise of 0.5 gives 0.975 on one board and 1.025 on
    // the next. The lower bound of 1 avoids dividing by zero in frames under 14 pixels wide.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            boards(y, x) = 0.75f + 0.5f * boards(y, x) * (((x / std::max(1, size.width / 14)) % 2) ? 0.9f : 1.1f);
    fillPolygon(colour, cover, {bbl, bbr, br, bl},
                shaded(scene, jitter(rng, {0.45f, 0.3f, 0.18f}, 0.15f), boards, lamp, falloff));
    paintCovered(scene, cover, colour);

    // Furniture and things on the walls.
    cv::Mat3f things(size);
    cv::Mat1f thingCover = cv::Mat1f::zeros(size);
    const cv::Mat1f fabric = rockTexture(scene, 0.25f);
    for (int i = 0; i < uniformInt(rng, 2, 6); ++i) {
        const float fw = uniform(rng, 0.06f, 0.3f) * w, fh = uniform(rng, 0.05f, 0.3f) * h;
        // The position is scaled by the room left over, so the box stays inside the frame, as
        // cutting it out of the images below requires. With a width of 1000 and a box of 200, the
        // left edge lies between 0 and 800.
        const cv::Rect box(int(uniform(rng, 0.0f, 1.0f) * (w - fw)), int(uniform(rng, 0.2f, 1.0f) * (h - fh)), int(fw), int(fh));
        const Colour c = jitter(rng, *(std::initializer_list<Colour>{{0.3f, 0.25f, 0.2f}, {0.6f, 0.2f, 0.15f},
                                                                      {0.2f, 0.3f, 0.45f}, {0.8f, 0.78f, 0.7f},
                                                                      {0.15f, 0.15f, 0.15f}}.begin() + uniformInt(rng, 0, 4)), 0.1f);
        // Shaded as a full frame and then cut out, so each thing is lit by its true distance from
        // the lamp.
        cv::Mat3f face = shaded(scene, c, fabric, lamp, falloff);
        face(box).copyTo(things(box));
        thingCover(box).setTo(1.0f);
        cv::rectangle(things, box, cv::Scalar(c[0] * 0.4, c[1] * 0.4, c[2] * 0.4), 2);
    }
    paintCovered(scene, thingCover, things);
    // The lamp itself glows.
    cv::Mat3f glow(size, Colour(0, 0, 0));
    cv::Mat1f glowCover = cv::Mat1f::zeros(size);
    cv::circle(glowCover, lamp, int(w * 0.02f) + 2, cv::Scalar(1.0), cv::FILLED);
    // Left unmultiplied by scene.light, so the lamp stays bright in a dim room. It is painted last
    // and shows in front of furniture.
    glow.setTo(cv::Scalar(1.0, 0.95, 0.8), glowCover > 0.5f);
    paintCovered(scene, glowCover, glow);
}

void paintCloseUp(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float w = float(size.width);
    // An out-of-focus background of soft colour blobs.
    cv::Mat3f background(size, jitter(rng, {0.25f, 0.32f, 0.15f}, 0.3f).mul(scene.light));
    for (int i = 0; i < uniformInt(rng, 10, 30); ++i) {
        Colour c = jitter(rng, *(std::initializer_list<Colour>{{0.2f, 0.35f, 0.1f}, {0.45f, 0.5f, 0.2f}, {0.35f, 0.25f, 0.15f},
                                                                {0.6f, 0.55f, 0.3f}, {0.85f, 0.85f, 0.75f}, {0.1f, 0.15f, 0.06f}}
                                       .begin() + uniformInt(rng, 0, 5)), 0.15f).mul(scene.light);
        cv::circle(background, cv::Point(uniformInt(rng, 0, size.width), uniformInt(rng, 0, size.height)),
                   int(uniform(rng, 0.03f, 0.2f) * w), cv::Scalar(c[0], c[1], c[2]), cv::FILLED);
    }
    // The blur radius follows the frame width, so the background is equally soft at any size. The
    // empty kernel size lets OpenCV derive one from the radius.
    cv::GaussianBlur(background, background, cv::Size(), uniform(rng, 0.03f, 0.08f) * w);
    // A cover of 1 everywhere makes the background replace the whole frame.
    cv::Mat1f all(size, 1.0f);
    paintCovered(scene, all, background);

    // The subject, sharp: a leaf, a flower or a stone.
    const cv::Point centre(int(uniform(rng, 0.3f, 0.7f) * w), int(uniform(rng, 0.3f, 0.7f) * float(size.height)));
    switch (uniformInt(rng, 0, 2)) {
    case 0: {
        cv::Mat1f cover = cv::Mat1f::zeros(size);
        const cv::Size axes(int(uniform(rng, 0.25f, 0.45f) * w), int(uniform(rng, 0.1f, 0.2f) * w));
        const double angle = uniform(rng, 0, 180);
        cv::ellipse(cover, centre, axes, angle, 0, 360, cv::Scalar(1.0), cv::FILLED);
        cv::Mat3f leaf = texturedLayer(scene, jitter(rng, {0.2f, 0.4f, 0.1f}, 0.2f), rockTexture(scene, 0.3f));
        const double radians = angle * CV_PI / 180.0;
        const cv::Point2f along(float(std::cos(radians)) * float(axes.width), float(std::sin(radians)) * float(axes.width));
        // Drawn after the texture and only into the leaf layer, so the vein carries no grain,
        // while the cover still decides the leaf's outline.
        cv::line(leaf, cv::Point2f(centre) - along, cv::Point2f(centre) + along, cv::Scalar(0.5, 0.6, 0.3), 2);
        paintCovered(scene, cover, leaf);
        break;
    }
    case 1: {
        const Colour petal = jitter(rng, *(std::initializer_list<Colour>{{0.9f, 0.2f, 0.3f}, {0.95f, 0.85f, 0.2f},
                                                                          {0.9f, 0.9f, 0.95f}, {0.6f, 0.3f, 0.8f}}.begin()
                                           + uniformInt(rng, 0, 3)), 0.1f);
        const int petals = uniformInt(rng, 5, 12);
        const float radius = uniform(rng, 0.12f, 0.3f) * w;
        cv::Mat1f cover = cv::Mat1f::zeros(size);
        for (int p = 0; p < petals; ++p) {
            // Spreads the petals evenly over a full turn: six petals stand 60 degrees apart.
            const float a = float(p) * 2.0f * float(CV_PI) / float(petals);
            // This point is the middle of the petal's ellipse. With a half-length of 0.5 radius
            // around 0.55, a petal reaches from 0.05 to 1.05 radius.
            const cv::Point2f tip = cv::Point2f(centre) + cv::Point2f(std::cos(a), std::sin(a)) * radius * 0.55f;
            // Petals share one cover and are painted together, so no seams show where they
            // overlap. The angle turns each long axis outward.
            cv::ellipse(cover, tip, cv::Size(int(radius * 0.5f), int(radius * 0.18f)), a * 180.0 / CV_PI, 0, 360,
                        cv::Scalar(1.0), cv::FILLED);
        }
        paintCovered(scene, cover, texturedLayer(scene, petal, rockTexture(scene, 0.15f)));
        cv::Mat1f middle = cv::Mat1f::zeros(size);
        // Painted over the petals, the disc of 0.18 radius hides their inner ends, which start at
        // 0.05.
        cv::circle(middle, centre, int(radius * 0.18f), cv::Scalar(1.0), cv::FILLED);
        paintCovered(scene, middle, texturedLayer(scene, {0.6f, 0.45f, 0.1f}, rockTexture(scene, 0.5f)));
        break;
    }
    default: {
        cv::Mat1f cover = cv::Mat1f::zeros(size);
        cv::ellipse(cover, centre, cv::Size(int(uniform(rng, 0.2f, 0.4f) * w), int(uniform(rng, 0.15f, 0.3f) * w)),
                    uniform(rng, -20, 20), 0, 360, cv::Scalar(1.0), cv::FILLED);
        paintCovered(scene, cover, texturedLayer(scene, jitter(rng, {0.5f, 0.47f, 0.42f}, 0.2f), rockTexture(scene, 0.5f)));
        break;
    }
    }
}

// Builds up soil, then leaves, then twigs; the order is what puts the twigs on top.
void paintForestFloor(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    cv::Mat1f all(scene.size, 1.0f);
    paintCovered(scene, all, texturedLayer(scene, jitter(rng, {0.3f, 0.22f, 0.14f}, 0.2f), rockTexture(scene, 0.5f)));
    scatterShapes(scene, uniformInt(rng, 150, 600), 0.01f, 0.05f,
                  {{0.6f, 0.35f, 0.1f}, {0.7f, 0.55f, 0.15f}, {0.4f, 0.2f, 0.08f}, {0.3f, 0.4f, 0.12f}, {0.5f, 0.45f, 0.35f}}, true);
    cv::Mat1f twigs = cv::Mat1f::zeros(scene.size);
    for (int i = 0; i < uniformInt(rng, 5, 30); ++i) {
        const cv::Point2f from(uniform(rng, 0, 1) * float(scene.size.width), uniform(rng, 0, 1) * float(scene.size.height));
        const float a = uniform(rng, 0, 6.28f);
        // Cosine and sine give a direction of length 1, so the twig is 0.05 to 0.2 of the frame
        // width long. Only the cover is drawn here; one flat colour serves all twigs afterwards.
        strokeLine(twigs, from, from + cv::Point2f(std::cos(a), std::sin(a)) * uniform(rng, 0.05f, 0.2f) * float(scene.size.width),
                   uniform(rng, 1.0f, 4.0f));
    }
    paintCovered(scene, twigs, cv::Mat3f(scene.size, Colour(0.18f, 0.13f, 0.09f).mul(scene.light)));
}

void paintWall(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    cv::Mat1f all(size, 1.0f);
    if (chance(rng, 0.5f)) { // brick
        // Both brick sides derive from the frame height, so the proportions do not depend on the
        // frame's shape.
        const float brickH = uniform(rng, 0.025f, 0.06f) * float(size.height);
        const float brickW = brickH * uniform(rng, 2.0f, 3.2f);
        const Colour base = jitter(rng, {0.55f, 0.28f, 0.2f}, 0.15f);
        const cv::Mat1f grain = rockTexture(scene, 0.2f);
        cv::Mat3f colour(size);
        for (int y = 0; y < size.height; ++y) {
            const int course = int(float(y) / brickH);
            // Odd courses shift by half a brick so that upright joints do not line up: with bricks
            // 60 wide, their joints start at 30, 90 and so on.
            const float offset = (course % 2) * brickW * 0.5f;
            for (int x = 0; x < size.width; ++x) {
                const int index = int((float(x) + offset) / brickW);
                // The first two pixels or so of each brick, at its top and left, become mortar,
                // whatever the brick size.
                const bool mortar = std::fmod(float(y), brickH) < 2.0f || std::fmod(float(x) + offset, brickW) < 2.0f;
                // The tone is hashed from the brick's column and course, not drawn from rng, so
                // all pixels of one brick agree. Unsigned arithmetic may wrap here without harm.
                // The remainder 0 to 99 maps to 0.8 up to 1.196; column 1 of course 0 gives 61 and
                // so 1.044.
                const float tone = 0.8f + 0.4f * float(unsigned(index * 2654435761u ^ unsigned(course) * 40503u) % 100u) / 100.0f;
                colour(y, x) = (mortar ? Colour(0.7f, 0.68f, 0.62f) : base * tone).mul(scene.light) * grain(y, x);
            }
        }
        paintCovered(scene, all, colour);
    } else { // painted plaster with stains, a downpipe and a sign
        const Colour paint = jitter(rng, *(std::initializer_list<Colour>{{0.92f, 0.91f, 0.88f}, {0.88f, 0.82f, 0.68f},
                                                                          {0.72f, 0.8f, 0.88f}}.begin() + uniformInt(rng, 0, 2)), 0.04f);
        cv::Mat1f stains = fractalNoise(size, rng, 3, 3, 5, 0.55f);
        cv::Mat1f texture = rockTexture(scene, 0.03f);
        // Stains scale the plaster grain around its own value: noise of 0.5 leaves it unchanged,
        // since 0.9 + 0.2 * 0.5 = 1.
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                texture(y, x) *= 0.9f + 0.2f * stains(y, x);
        paintCovered(scene, all, texturedLayer(scene, paint, texture));
        cv::Mat1f pipe = cv::Mat1f::zeros(size);
        const float px = uniform(rng, 0.05f, 0.95f) * float(size.width);
        strokeLine(pipe, {px, 0}, {px, float(size.height)}, uniform(rng, 4.0f, 10.0f));
        paintCovered(scene, pipe, cv::Mat3f(size, Colour(0.35f, 0.35f, 0.37f).mul(scene.light)));
        cv::Mat1f sign = cv::Mat1f::zeros(size);
        // The sign fits the frame at its extremes: 0.6 + 0.25 across and 0.7 + 0.1 down both stay
        // below 1. It is painted after the pipe and covers it where they cross.
        cv::rectangle(sign, cv::Rect(int(uniform(rng, 0.1f, 0.6f) * float(size.width)), int(uniform(rng, 0.3f, 0.7f) * float(size.height)),
                                     int(0.25f * float(size.width)), int(0.1f * float(size.height))), cv::Scalar(1.0), cv::FILLED);
        paintCovered(scene, sign, texturedLayer(scene, jitter(rng, {0.2f, 0.3f, 0.5f}, 0.3f), rockTexture(scene, 0.1f)));
    }
}

void paintSnowSlope(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    // The broad noise decides between lit snow and blue shadow; the finer crust below only varies
    // brightness a little, with 0.5 as neutral.
    const cv::Mat1f shading = fractalNoise(size, rng, 2, 3, 5, 0.5f);
    const cv::Mat1f crust = fractalNoise(size, rng, float(size.width) / 6.0f, float(size.height) / 6.0f, 2, 0.5f);
    const Colour snow = jitter(rng, {0.92f, 0.93f, 0.96f}, 0.03f).mul(scene.light);
    const Colour shadow = Colour(0.6f, 0.68f, 0.85f).mul(scene.light);
    cv::Mat3f colour(size);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            colour(y, x) = mix(shadow, snow, smoothstep(0.3f, 0.65f, shading(y, x))) * (0.95f + 0.1f * crust(y, x));
    // Tracks across the snow.
    for (int i = 0; i < uniformInt(rng, 1, 4); ++i) {
        const float y0 = uniform(rng, 0, 1) * float(size.height);
        // Tracks go into the colour layer before it is painted, so they need no cover of their
        // own. The shadow colour already includes scene.light, which must not be applied twice.
        cv::line(colour, cv::Point2f(0, y0), cv::Point2f(float(size.width), y0 + uniform(rng, -0.3f, 0.3f) * float(size.height)),
                 cv::Scalar(shadow[0] * 0.9, shadow[1] * 0.9, shadow[2] * 0.9), uniformInt(rng, 2, 6));
    }
    cv::Mat1f all(size, 1.0f);
    paintCovered(scene, all, colour);
    // Stones and dark tufts come after the snow layer, which fills the frame and would otherwise
    // hide them.
    scatterShapes(scene, uniformInt(rng, 2, 12), 0.01f, 0.04f, {{0.25f, 0.23f, 0.2f}, {0.1f, 0.15f, 0.08f}}, false);
}

void paintPond(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const cv::Mat1f reflections = fractalNoise(size, rng, 3, 3, 4, 0.5f);
    const cv::Mat1f ripples = fractalNoise(size, rng, 12, 40, 3, 0.5f);
    const Colour water = jitter(rng, {0.12f, 0.16f, 0.12f}, 0.2f);
    const Colour bright = jitter(rng, {0.55f, 0.6f, 0.65f}, 0.1f);
    cv::Mat3f colour(size);
    // Only the higher noise values, from 0.55 up, turn toward the bright reflection, so much of
    // the water can stay dark. Ripples then scale the result, with 0.5 as neutral: 0.85 + 0.3 *
    // 0.5 = 1.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            colour(y, x) = mix(water, bright, smoothstep(0.55f, 0.8f, reflections(y, x))).mul(scene.light)
                           * (0.85f + 0.3f * ripples(y, x));
    cv::Mat1f all(size, 1.0f);
    paintCovered(scene, all, colour);
    // Painted over the finished water so that the leaves float on top, free of ripples.
    scatterShapes(scene, uniformInt(rng, 5, 40), 0.02f, 0.08f, {{0.2f, 0.4f, 0.12f}, {0.6f, 0.4f, 0.1f}}, true);
}

} // namespace scenes
