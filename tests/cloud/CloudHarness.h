#pragma once

// The cloud client wired to a FakeRenderService on 127.0.0.1, with the account kept in
// a file store in a temporary folder.

#include "core/Async.h"
#include "cloud/CloudServices.h"

#include "FakeRenderService.h"
#include "QtPrinters.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

inline BackendConfig remoteConfigFor(const QUrl &base, const QString &apiKey)
{
    BackendConfig config;
    config.kind = BackendConfig::Kind::remote;
    config.remote = BackendConfig::endpointsAt(base, apiKey);
    return config;
}

// Waits for the future through the event loop.
template <typename T>
[[nodiscard]] bool settles(const QFuture<T> &future, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

// The description of the error the finished future carries, or "" when it has none.
QString describeError(const std::exception_ptr &error);

template <typename T>
[[nodiscard]] QString errorText(const QFuture<T> &future)
{
    const std::exception_ptr error = errorOf(future);
    return error ? describeError(error) : QString();
}

class CloudHarness : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    CloudServices &connect(const QUrl &base, const QString &apiKey = QStringLiteral("test-key"))
    {
        services.reset();
        CloudServices::Options options;
        options.config = remoteConfigFor(base, apiKey);
        options.secrets = std::make_unique<FileSecretStore>(home.filePath(QStringLiteral("secrets")));
        services = std::make_unique<CloudServices>(std::move(options));
        return *services;
    }

    CloudServices &connectToFake() { return connect(server.baseUrl(), server.apiKey()); }

    QTemporaryDir home;
    FakeRenderService server;
    std::unique_ptr<CloudServices> services;
};
