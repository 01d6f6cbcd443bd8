#pragma once

#include "service/RenderService.h"

#include <QStringList>

#include <optional>

// The command line of velmora-server turned into a service configuration; nothing
// when the options are wrong (the message says which) or when --help was given.
struct ServerOptions {
    Velmora::Service::ServiceConfig config;
    QString apiKeyFile;
    bool rotateSigningKey = false; // add a key to the signing key file, then exit
};

[[nodiscard]] std::optional<ServerOptions> parseServerOptions(const QStringList &arguments, QString *message,
                                                              bool *helpShown);
