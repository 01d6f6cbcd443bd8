/*
 * Turns the command line into checked options, or into no value and a message for the user. The
 * arguments are parsed as a whole first, then help and stray arguments are dealt with, and then
 * the values are checked one after another until the first that does not fit. Numeric settings are
 * written only when their option was given, which leaves the defaults of the config in place.
 * Paths are handed on as text, and the key files are not read here.
 */
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QFile>

#include "service/ClientAddress.h"
#include "service/PgConnection.h"

namespace {

// Reads a decimal number and checks its lower bound; upper bounds are left to the callers. The
// value is written even on failure: "12x" leaves 0, and "0" with a minimum of 1 also leaves 0 and
// returns false. Callers may therefore use it only after a true result. Numbers too large for 64
// bits fail as well.
bool parseCount(const QString &text, qint64 minimum, qint64 &value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= minimum;
}

} // namespace

// No value does not always mean an error: a request for help also returns none, with helpShown set
// and the help text in the message. Both pointers must be valid. The message is written only when
// no options are returned.
std::optional<ServerOptions> parseServerOptions(const QStringList &arguments, QString *message, bool *helpShown)
{
    *helpShown = false;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Velmora's render service for many users: anonymous accounts, the \"generate\" function and its results, "
        "served over HTTP.\n"
        "Stops on SIGTERM or SIGINT: new calls are refused, running and queued jobs finish, then it exits."));
    // Declared like any other option and tested below, so the help text goes back to the caller,
    // who decides where to print it.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    // The default is registered with the parser, so it passes through the same address check as a
    // value that was typed.
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to serve on (default 127.0.0.1:8080; port 0 lets "
                                                   "the system choose)."),
                                    QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8080"));
    // This default is only described in the help text. When the option is absent the config
    // receives an empty string.
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder for the SQLite store, the signing key and the results "
                                                 "(default $XDG_DATA_HOME/velmora/service)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption apiKeyFile(QStringLiteral("api-key-file"),
                                        QStringLiteral("File holding the API key callers pass as ?key= on sign-up and "
                                                       "refresh. Without it a key is made and written to api-key in "
                                                       "the data folder (mode 0600)."),
                                        QStringLiteral("FILE"));
    // The default of one per core is not worked out here; without the option the config keeps the
    // value it was created with. The queue, body size and lease options work the same way.
    const QCommandLineOption workers(QStringLiteral("workers"),
                                     QStringLiteral("Jobs rendered at once (default one per core)."),
                                     QStringLiteral("N"));
    const QCommandLineOption queue(QStringLiteral("queue"),
                                   QStringLiteral("Calls that may wait for a worker; more get RESOURCE_EXHAUSTED "
                                                  "(default four per worker)."),
                                   QStringLiteral("N"));
    const QCommandLineOption maxBody(QStringLiteral("max-body"),
                                     QStringLiteral("Largest request body accepted, in bytes; larger ones are refused "
                                                    "before they are read (default 134217728, 128 MiB)."),
                                     QStringLiteral("BYTES"));
    const QCommandLineOption providerUrl(QStringLiteral("provider-url"),
                                         QStringLiteral("Base URL of a queue-style image-model provider that renders "
                                                        "\"edit\" calls. Without one, edits fail with "
                                                        "FAILED_PRECONDITION."),
                                         QStringLiteral("URL"));
    const QCommandLineOption providerKeyFile(QStringLiteral("provider-key-file"),
                                             QStringLiteral("File holding the provider's key (sent as "
                                                            "\"Authorization: Key ...\", never logged)."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption providerSky(QStringLiteral("provider-sky"),
                                         QStringLiteral("Forward \"sky\" calls to the provider too, instead of the "
                                                        "local sky renderer."));
    const QCommandLineOption publicUrl(QStringLiteral("public-url"),
                                       QStringLiteral("Base of the result URLs handed to callers, when the service "
                                                      "sits behind a proxy (e.g. https://render.example.org). "
                                                      "Default: the address the caller used."),
                                       QStringLiteral("URL"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Address of a load balancer in front of this process (repeat for each): on its connections "
                       "the caller is the last address in X-Forwarded-For, for the sign-up limit. Never name an "
                       "address callers can connect from themselves."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption resources(QStringLiteral("resources"),
                                       QStringLiteral("Resource folder of the local renderers (default: the "
                                                      "application's)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Where accounts, job records and results live: a postgresql://USER@HOST:PORT/DB URL shared "
                       "by every process of a deployment (the password, if any, belongs in ~/.pgpass or PGPASSFILE, "
                       "not on the command line). Default: an SQLite file in the data folder, for one machine."),
        QStringLiteral("URL"));
    // Since "all" is the registered default, the name comparison below needs no special case for
    // an absent option.
    const QCommandLineOption role(
        QStringLiteral("role"),
        QStringLiteral("What this process does with a PostgreSQL --database: api (takes calls, queues their jobs "
                       "and serves results), worker (renders queued jobs; serves no HTTP) or all (both; the "
                       "default)."),
        QStringLiteral("ROLE"), QStringLiteral("all"));
    const QCommandLineOption workerName(QStringLiteral("worker-name"),
                                        QStringLiteral("Name of this process in the render queue (default "
                                                       "HOST:PID); must differ between processes."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption lease(QStringLiteral("lease"),
                                   QStringLiteral("Seconds a worker holds a job without renewing it; a worker that "
                                                  "died loses its job to another after this long (default 30)."),
                                   QStringLiteral("SECONDS"));
    const QCommandLineOption signingKeyFile(
        QStringLiteral("signing-key-file"),
        QStringLiteral("File of the Ed25519 keys that sign and verify ID tokens (default signing-key in the data "
                       "folder, made when missing). Give every API process of a deployment the same file."),
        QStringLiteral("FILE"));
    // Parsing only records the wish in a flag; the key file is not touched here.
    const QCommandLineOption rotateSigningKey(
        QStringLiteral("rotate-signing-key"),
        QStringLiteral("Add a key to the signing key file that starts signing in one hour (at once in a new file), "
                       "drop keys whose tokens have all expired, and exit. Copy the file to every API process "
                       "within the hour; they re-read it on their own."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Write no line per request."));
    // An option must be both declared above and listed here. One left out of the list would be
    // refused as unknown when a user gives it.
    parser.addOptions({help, listen, data, apiKeyFile, workers, queue, maxBody, providerUrl, providerKeyFile,
                       providerSky, publicUrl, trustedProxy, resources, database, role, workerName, lease, signingKeyFile, rotateSigningKey, quiet});

    // parse() reports errors to the caller, whereas process() would print them and end the
    // program.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return std::nullopt;
    }
    // Comes before the value checks, so --help works next to a bad --workers value. An unknown
    // option is still reported first, because parsing has already failed by then.
    if (parser.isSet(help)) {
        *helpShown = true;
        *message = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *message = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    ServerOptions options;
    auto &config = options.config;
    const QString address = parser.value(listen);
    // The last colon separates the port, since an IPv6 address contains colons itself:
    // "[::1]:8080" splits into "[::1]" and "8080".
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    qint64 port = 0;
    // An index of -1 means there is no colon and 0 means there is no address, as in ":8080"; both
    // are refused. Port 0 is allowed.
    if (colon <= 0 || !parseCount(address.mid(colon + 1), 0, port) || port > 65535) {
        *message = QStringLiteral("--listen wants ADDR:PORT, e.g. 0.0.0.0:8080; got \"%1\".").arg(address);
        return std::nullopt;
    }
    config.listenAddress = address.left(colon);
    // Brackets only set an IPv6 address apart from its port, so "[::1]" is stored as "::1".
    if (config.listenAddress.startsWith(QLatin1Char('[')) && config.listenAddress.endsWith(QLatin1Char(']')))
        config.listenAddress = config.listenAddress.mid(1, config.listenAddress.size() - 2);
    // The cast cannot cut anything off, as the range 0 to 65535 was checked above.
    config.port = std::uint16_t(port);
    config.dataDirectory = parser.value(data);
    // Shared by the numeric options below. Each one copies it to the config only after its own
    // check has passed.
    qint64 value = 0;
    if (parser.isSet(workers)) {
        if (!parseCount(parser.value(workers), 1, value) || value > 1024) {
            *message = QStringLiteral("--workers wants a number from 1 to 1024.");
            return std::nullopt;
        }
        config.workers = int(value);
    }
    if (parser.isSet(queue)) {
        // Zero is a valid queue limit, while the worker count starts at 1.
        if (!parseCount(parser.value(queue), 0, value) || value > 100000) {
            *message = QStringLiteral("--queue wants a number from 0 to 100000.");
            return std::nullopt;
        }
        config.queueLimit = int(value);
    }
    if (parser.isSet(maxBody)) {
        // Has a lower bound only, so the largest accepted size is whatever fits in 64 bits.
        if (!parseCount(parser.value(maxBody), 1024, value)) {
            *message = QStringLiteral("--max-body wants a number of bytes, at least 1024.");
            return std::nullopt;
        }
        config.maxBodyBytes = value;
    }
    config.providerUrl = parser.value(providerUrl);
    config.providerKeyFile = parser.value(providerKeyFile);
    // A URL without a key file is refused, but a key file without a URL is accepted.
    if (!config.providerUrl.isEmpty() && config.providerKeyFile.isEmpty()) {
        *message = QStringLiteral("--provider-url needs --provider-key-file.");
        return std::nullopt;
    }
    config.providerRendersSky = parser.isSet(providerSky);
    // Together with the check above, this means that --provider-sky requires both the URL and the
    // key file.
    if (config.providerRendersSky && config.providerUrl.isEmpty()) {
        *message = QStringLiteral("--provider-sky needs --provider-url.");
        return std::nullopt;
    }
    config.publicUrl = parser.value(publicUrl);
    // The option may be repeated, and one address that cannot be normalised rejects the whole
    // command line. The normalised form serves only as a test; the text is stored as it was typed.
    for (const QString &proxy : parser.values(trustedProxy)) {
        if (!Velmora::Service::normalizedAddress(proxy)) {
            *message = QStringLiteral("--trusted-proxy wants an IP address; got \"%1\".").arg(proxy);
            return std::nullopt;
        }
        config.trustedProxies << proxy;
    }
    config.resourceDirectory = parser.value(resources);
    // The option is negative and the setting positive, hence the inversion: requests are logged
    // unless --quiet is given.
    config.logRequests = !parser.isSet(quiet);
    options.apiKeyFile = parser.value(apiKeyFile);

    config.database = parser.value(database);
    // Empty is allowed and stands for the SQLite file in the data folder. Other text has to be a
    // PostgreSQL URL, so a file path is refused here.
    if (!config.database.isEmpty() && !Velmora::Service::isPostgresUrl(config.database)) {
        *message = QStringLiteral("--database wants a postgresql:// URL.");
        return std::nullopt;
    }
    // Names are compared exactly, including case: "API" is refused and quoted back in the message.
    const QString roleName = parser.value(role);
    if (roleName == QStringLiteral("all"))
        config.role = Velmora::Service::ServiceRole::all;
    else if (roleName == QStringLiteral("api"))
        config.role = Velmora::Service::ServiceRole::api;
    else if (roleName == QStringLiteral("worker"))
        config.role = Velmora::Service::ServiceRole::worker;
    else {
        *message = QStringLiteral("--role wants api, worker or all; got \"%1\".").arg(roleName);
        return std::nullopt;
    }
    // Runs once both role and database are known. An api process and a worker process meet only
    // through a shared database, so just the combined role may do without one.
    if (config.role != Velmora::Service::ServiceRole::all && config.database.isEmpty()) {
        *message = QStringLiteral("--role %1 needs a shared --database postgresql://….").arg(roleName);
        return std::nullopt;
    }
    config.workerName = parser.value(workerName);
    if (parser.isSet(lease)) {
        // The limit of 3600 seconds also guarantees that the value fits in an int.
        if (!parseCount(parser.value(lease), 1, value) || value > 3600) {
            *message = QStringLiteral("--lease wants a number of seconds from 1 to 3600.");
            return std::nullopt;
        }
        config.leaseSeconds = int(value);
    }
    config.signingKeyFile = parser.value(signingKeyFile);
    options.rotateSigningKey = parser.isSet(rotateSigningKey);
    // Reached only when all checks have passed, so the caller never sees half-filled options.
    return options;
}
