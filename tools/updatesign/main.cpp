// Release tool for the update feed:
//   velmora-update-sign keygen SECRET_KEY_FILE   writes a new secret key (mode 0600) and
//                                                prints the public key for updates.json
//   velmora-update-sign sign SECRET_KEY_FILE FEED writes FEED.sig beside the feed
// The secret key never belongs in the repository or the application.

#include "updates/FeedSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Returns the exit code, so that main can report and leave in one statement.
int fail(const QString &message)
{
    QTextStream(stderr) << message << '\n';
    return 1;
}

// `ok` tells a file that could not be opened from an empty one, as both return no bytes.
QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The count includes the program name, so this is one command and one path.
    if (args.size() == 3 && args[1] == QLatin1String("keygen")) {
        const auto keys = FeedSignature::generateKeyPair();
        QFile secret(args[2]);
        // Replacing a key would lose the old one, and with it the means to sign for its public
        // key.
        if (secret.exists())
            return fail(QStringLiteral("%1 exists; not overwriting a key").arg(args[2]));
        // The order matters: permissions are narrowed while the file is still empty, so the key is
        // not written under wider ones. The public key is printed only after these steps succeed.
        if (!secret.open(QIODevice::WriteOnly)
            || !secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || secret.write(keys.secretKey.toBase64() + '\n') < 0)
            return fail(QStringLiteral("cannot write %1").arg(args[2]));
        QTextStream(stdout) << keys.publicKey.toBase64() << '\n';
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("sign")) {
        bool ok = false;
        // Trimming drops the newline that keygen adds.
        const QByteArray secretKey = QByteArray::fromBase64(readFile(args[2], &ok).trimmed());
        if (!ok)
            return fail(QStringLiteral("cannot read %1").arg(args[2]));
        // Read without text translation, so the signature covers the exact bytes; any later change
        // to the feed, even to its line endings, needs a new signature.
        const QByteArray feed = readFile(args[3], &ok);
        if (!ok)
            return fail(QStringLiteral("cannot read %1").arg(args[3]));
        const QByteArray signature = FeedSignature::sign(feed, secretKey);
        // fromBase64 skips invalid characters by default, so a wrong key file is noticed here, by
        // the empty signature, not while decoding.
        if (signature.isEmpty())
            return fail(QStringLiteral("%1 is not a secret key").arg(args[2]));
        QFile out(args[3] + QLatin1String(".sig"));
        // Opening for writing truncates, so an earlier signature is replaced.
        if (!out.open(QIODevice::WriteOnly) || out.write(signature.toBase64() + '\n') < 0)
            return fail(QStringLiteral("cannot write %1.sig").arg(args[3]));
        return 0;
    }
    return fail(QStringLiteral("usage: velmora-update-sign keygen SECRET_KEY_FILE | sign SECRET_KEY_FILE FEED"));
}
