#pragma once

// An editor whose runs go to a FakeRenderService on 127.0.0.1 and whose renders are
// saved into a temporary output folder.

#include "EditorHarness.h"

#include "FakeRenderService.h"
#include "QtPrinters.h"
#include "cloud/CloudServices.h"
#include "library/RenderLibrary.h"

#include <QDir>

class RunsHarness : public EditorHarness
{
protected:
    void SetUp() override
    {
        EditorHarness::SetUp();
        connectTo(server.baseUrl());
        library = std::make_unique<RenderLibrary>();
        library->useFolder(QUrl::fromLocalFile(files.filePath(QStringLiteral("out"))));
        library->setAutoSave(true);
    }

    void TearDown() override
    {
        EditorHarness::TearDown();
        cloud.reset();
    }

    void connectTo(const QUrl &base)
    {
        cloud.reset();
        CloudServices::Options options;
        options.config.kind = BackendConfig::Kind::remote;
        options.config.remote = BackendConfig::endpointsAt(base, server.apiKey());
        options.secrets = std::make_unique<FileSecretStore>(files.filePath(QStringLiteral("secrets")));
        cloud = std::make_unique<CloudServices>(std::move(options));
    }

    EditorModel &makeRunEditor(Mode mode = Mode::skyReplace)
    {
        QSettings().setValue(QStringLiteral("mode"), rawValue(mode));
        EditorDependencies dependencies;
        dependencies.makeSegmenter = [model = segmentation](const QString &) {
            return std::make_unique<SkySegmenter>(model);
        };
        dependencies.workPool = &pool;
        dependencies.renderLibrary = library.get();
        editor = std::make_unique<EditorModel>(files.filePath(QStringLiteral("resources")), dependencies);
        return *editor;
    }

    // Opens a photo and waits until it is ready (segmented in the sky mode).
    void openReady(const QUrl &photo)
    {
        editor->open(photo);
        if (editor->mode() == Mode::skyReplace) {
            openSegmented(photo);
            return;
        }
        ASSERT_TRUE(waitFor([&] { return editor->status() == EditorModel::Status::ready; }));
    }

    // Waits for the run to end in a phase that is not busy.
    [[nodiscard]] bool runEnds()
    {
        return waitFor([&] { return !editor->phase().isBusy(); });
    }

    FakeRenderService server;
    std::unique_ptr<CloudServices> cloud;
    std::unique_ptr<RenderLibrary> library;
};
