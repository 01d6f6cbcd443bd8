/*
 * Maps a render's tool to its file-name tag; a tool outside the three cases falls back to the
 * label.
 */
#include "Render.h"

QString fileTag(const Render &render)
{
    switch (render.tool) {
    case Mode::skyReplace:
        return render.label;
    case Mode::aiEdit:
        return QStringLiteral("edit");
    case Mode::upscale:
        return QStringLiteral("upscale");
    }
    return render.label;
}

QString Render::fileTagText() const
{
    return fileTag(*this);
}

