#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The product's web site and support mail link, configured at build time.
class ProductLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl website READ website CONSTANT)
    Q_PROPERTY(QUrl supportMail READ supportMail CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QUrl website();
    // A mailto link to the support address with the subject "Velmora support".
    [[nodiscard]] static QUrl supportMail();
};
