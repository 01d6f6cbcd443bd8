#pragma once

#include <QString>
#include <QUrl>

#include <memory>

// The render service running inside this process, on 127.0.0.1 with a port the system
// picks and an API key made for this launch only.
class EmbeddedService
{
public:
    EmbeddedService(QString dataDirectory, QString resourceDirectory);
    ~EmbeddedService(); // stops it, cancelling what still runs

    // Whether this build carries the service at all.
    [[nodiscard]] static bool available();

    // Starts listening; blocks until it does. False with `error` set when it cannot.
    [[nodiscard]] bool start(QString *error);
    void stop();

    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] const QString &apiKey() const { return m_apiKey; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_apiKey;
};
