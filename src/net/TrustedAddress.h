#pragma once

#include <QUrl>

// Whether the application may fetch from an address it was handed by a server or a
// feed: https anywhere, plain http only to this machine (a local render service or a
// test server). Everything else, file: included, is refused before any request.
[[nodiscard]] bool isHttpsOrLoopbackHttp(const QUrl &url);
