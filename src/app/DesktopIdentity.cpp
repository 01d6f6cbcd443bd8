#include "DesktopIdentity.h"

#include <QGuiApplication>
#include <QIcon>

namespace app {

void applyDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velmora.Velmora"));
    // The installed theme icon where there is one, else the same drawing from the program.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.velmora.Velmora"),
                                                    QIcon(QStringLiteral(":/velmora/app.velmora.Velmora.svg"))));
}

} // namespace app
