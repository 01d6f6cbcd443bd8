#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// Where the update feed lives and the key it must be signed with, read from the
// resource "updates.json":
//   { "feedUrl": "https://…/feed.json", "signatureUrl": "https://…/feed.json.sig",
//     "publicKey": "<Base64 of the 32-byte Ed25519 public key>" }
// signatureUrl defaults to feedUrl + ".sig". Both addresses must be https, or http to
// a loopback address.
struct UpdateConfiguration {
    QUrl feedURL;
    QUrl signatureURL;
    QByteArray publicKey;

    [[nodiscard]] static std::optional<UpdateConfiguration> fromJson(const QByteArray &json);
    // updates.json in the resource folder ($VELMORA_UPDATES names another file).
    [[nodiscard]] static std::optional<UpdateConfiguration> load(const QString &resourceDirectory);
};

// What the signed feed says:
//   { "latestVersion": "1.4.0", "releaseNotes": "…", "downloadPage": "https://…",
//     "minimumSupportedVersion": "1.0.0" }
struct UpdateFeed {
    QString latestVersion;
    QString releaseNotes;
    QUrl downloadPage;
    QString minimumSupportedVersion; // empty when the feed names none

    // Nothing unless latestVersion is a version and downloadPage an http(s) address.
    [[nodiscard]] static std::optional<UpdateFeed> fromJson(const QByteArray &json);
};

// Dotted numeric versions ("1.10.2"), missing parts counting as 0: negative when a is
// older than b, 0 when equal, positive when newer. Anything after a '-' or '+' is ignored.
[[nodiscard]] int compareVersions(const QString &a, const QString &b);
[[nodiscard]] bool isVersion(const QString &text);

// https anywhere, or http to a loopback address: the only places the updater reads.
[[nodiscard]] bool isAllowedUpdateAddress(const QUrl &url);
