/*
 * Supplies tests with images of predictable pixels, file helpers and a fixture that resets stored
 * state. The readers record a test failure when a file can't be opened and then return empty
 * content, while writeBytesTo leaves the check to its caller. A fixture that overrides SetUp has
 * to call CleanPreferences::SetUp itself, or old preferences carry over.
 */
#pragma once

// Shared by the library tests: renders with known pixels and a clean preferences
// store and default folder for each test.

#include "core/Render.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

inline Render makeRender(Mode tool, const QString &label, const QString &detail, QSize size = {48, 32})
{
    Render render;
    render.tool = tool;
    render.label = label;
    render.detail = detail;
    render.image = QImage(size, QImage::Format_RGBX8888);
    // At the default 48 by 32 no value wraps (47 * 5 = 235, 31 * 7 = 217), so each pixel has its
    // own colour.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            render.image.setPixelColor(x, y, QColor((x * 5) % 256, (y * 7) % 256, 90));
    }
    return render;
}

inline QString readText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Forgets the preferences and the default output folder between tests.
class CleanPreferences : public testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        QSettings().sync();
        QDir(defaultFolderPath()).removeRecursively();
    }

    static QString defaultFolderPath()
    {
        return QDir(QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0))
            .filePath(QStringLiteral("Velmora"));
    }
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in QString's own
// namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

inline bool writeBytesTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
