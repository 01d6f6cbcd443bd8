// Generation runs: whether one may start, collecting its inputs, building the request
// off the GUI thread, the backend call, and what a finished run leaves behind.

#include "EditorModel.h"

#include "BackgroundWork.h"
#include "ErrorText.h"
#include "RunRequest.h"
#include "core/Async.h"
#include "cloud/AuthService.h"
#include "cloud/DevSettings.h"
#include "imaging/Thumbnail.h"
#include "library/RenderLibrary.h"

#include <QFileInfo>
#include <QPointer>

// One run: its inputs, fixed when it started, and the handles of its work.
struct EditorModel::Run {
    GenerationInputs inputs;
    std::shared_ptr<QPromise<void>> task; // generateTask is this promise's future
    std::shared_ptr<GenerationBackend> backend;

    [[nodiscard]] bool cancelled() const { return task->isCanceled(); }
};

namespace {

struct RequestOutcome {
    std::optional<GenerationRequest> request;
    std::exception_ptr error;
};

} // namespace

bool EditorModel::canGenerate() const
{
    if (m_photoURL.isEmpty() || !m_photoAspect)
        return false;
    if (m_phase.isBusy())
        return false;
    if (m_displayedRender)
        return false; // a run starts from the photo, never while a render is shown
    switch (m_mode) {
    case Mode::skyReplace:
        return m_selectedSky.has_value();
    case Mode::aiEdit:
        return m_edit->hasPrompt();
    case Mode::upscale: {
        const std::optional<UpscaleEstimate> estimate = m_upscale->estimate(m_sourcePixelSize);
        return estimate && !estimate->tooLarge;
    }
    }
    return false;
}

void EditorModel::updateCanGenerate()
{
    const bool can = canGenerate();
    if (can == m_canGenerate)
        return;
    m_canGenerate = can;
    Q_EMIT canGenerateChanged();
}

GenerationInputs EditorModel::runInputs() const
{
    GenerationInputs inputs;
    inputs.mode = m_mode;
    inputs.task = taskFor(m_mode);
    inputs.photo = m_photoURL;
    inputs.resolution = m_resolution;
    inputs.aspect = m_photoAspect.value_or(NB2AspectRatio::r1x1);
    switch (m_mode) {
    case Mode::skyReplace:
        inputs.prompt = DevSettings::shared().prompt();
        if (m_selectedSky) {
            inputs.skyFile = m_selectedSky->previewURL;
            inputs.label = m_selectedSky->name;
        }
        inputs.flip = m_flipSky;
        inputs.notes = runNotes(m_notes);
        break;
    case Mode::aiEdit:
        inputs.prompt = m_edit->prompt().trimmed();
        inputs.aspect = m_edit->aspectOverride().value_or(inputs.aspect);
        inputs.references = m_edit->references();
        inputs.label = editLabel(inputs.prompt);
        break;
    case Mode::upscale: {
        const Approach approach = m_upscale->approach();
        inputs.upscaleModel = approach.falModel;
        inputs.upscaleFactor = m_upscale->factor();
        inputs.label = QStringLiteral("Upscale %1 · %2").arg(m_upscale->factorLabel(), approach.title);
        inputs.detail = m_upscale->factorLabel();
        break;
    }
    }
    return inputs;
}

std::unique_ptr<GenerationBackend> EditorModel::makeBackend() const
{
    return m_makeBackend ? m_makeBackend() : DevSettings::shared().makeBackend();
}

RenderLibrary &EditorModel::renderLibrary() const
{
    return m_renderLibrary != nullptr ? *m_renderLibrary : RenderLibrary::shared();
}

void EditorModel::generate()
{
    if (!canGenerate())
        return;
    auto run = std::make_shared<Run>();
    run->inputs = runInputs();
    setPhase(GenerationPhase::encoding());
    setDisplayedRender(std::nullopt);
    run->task = startedPromise<void>();
    m_generateTask = run->task->future(); // a run only starts when none is busy
    startRun(run);
}

void EditorModel::cancelGeneration()
{
    if (m_generateTask.isValid()) {
        m_generateTask.cancel();
        m_generateTask = QFuture<void>();
    }
    if (m_phase.isBusy())
        setPhase(GenerationPhase::idle());
}

void EditorModel::startRun(const std::shared_ptr<Run> &run)
{
    QFuture<QString> signedIn = m_ensureSignedIn ? m_ensureSignedIn() : AuthService::shared().ensureSignedIn();
    whenFinished(signedIn, this, [this, run](QFuture<QString> signIn) {
        if (run->cancelled())
            return run->task->finish(); // cancelGeneration has set the phase already
        if (const std::exception_ptr error = errorOf(signIn))
            return failRun(run, describeError(error));

        // Reading and encoding large files takes seconds: on a worker, ahead of the
        // improvements of the picture.
        runInBackground(m_workPool, TaskPriority::userInitiated, [inputs = run->inputs] {
            RequestOutcome outcome;
            try {
                outcome.request = makeRequest(inputs);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        }).then(this, [model = QPointer<EditorModel>(this), run](RequestOutcome outcome) {
            if (!model)
                return;
            if (run->cancelled())
                return run->task->finish();
            if (outcome.error)
                return model->failRun(run, describeError(outcome.error));
            model->requestBuilt(run, std::move(*outcome.request));
        });
    });
}

void EditorModel::requestBuilt(const std::shared_ptr<Run> &run, GenerationRequest request)
{
    run->backend = makeBackend();
    const auto progress = [model = QPointer<EditorModel>(this), run](const GenerationPhase &phase) {
        // Each report reaches the phase on its own; one of a cancelled run is dropped so
        // that the run stays idle.
        QMetaObject::invokeMethod(
            model, [model, run, phase] {
                if (model && !run->cancelled())
                    model->setPhase(phase);
            },
            Qt::QueuedConnection);
    };
    QFuture<GenerationResult> call = run->backend->generate(request, progress);
    whenCancelled(run->task->future(), this, [call]() mutable { call.cancel(); });
    whenFinished(call, this, [this, run](QFuture<GenerationResult> answered) {
        if (run->cancelled())
            return run->task->finish();
        if (const std::exception_ptr error = errorOf(answered))
            return failRun(run, describeError(error));
        if (answered.isCanceled() || answered.resultCount() == 0) {
            // The backend gave up by cancellation: not a failure.
            if (m_phase.isBusy())
                setPhase(GenerationPhase::idle());
            return run->task->finish();
        }
        resultArrived(run, answered.result());
    });
}

void EditorModel::resultArrived(const std::shared_ptr<Run> &run, const GenerationResult &result)
{
    Render render;
    render.id = QUuid::createUuid();
    render.tool = run->inputs.mode;
    render.label = run->inputs.label;
    render.resolution = run->inputs.resolution;
    render.detail = run->inputs.detail.value_or(rawValue(run->inputs.resolution));
    render.elapsed = result.elapsed;
    render.image = result.image;
    render.createdAt = QDateTime::currentDateTime();
    render.savedURL = std::nullopt;
    render.adjustments = Adjustments::neutral();
    // Scaling a large result down takes long enough to be felt: on a worker.
    runInBackground(m_workPool, TaskPriority::userInitiated, [render] {
        Render made = render;
        made.thumbnail = makeThumbnail(320, made.image).value_or(made.image);
        return made;
    }).then(this, [model = QPointer<EditorModel>(this), run](Render made) {
        if (model)
            model->renderReady(run, std::move(made));
    });
}

void EditorModel::renderReady(const std::shared_ptr<Run> &run, Render render)
{
    // Cancellation guard: a result that arrives after the run was called off is dropped.
    if (run->cancelled())
        return run->task->finish();

    setPhase(GenerationPhase::done(render.elapsed));
    if (run->inputs.mode == Mode::aiEdit)
        m_edit->remember(run->inputs.prompt);

    RenderLibrary &library = renderLibrary();
    if (!library.autoSave())
        return finishRun(run, std::move(render));
    const QString photoName = QFileInfo(run->inputs.photo.fileName()).completeBaseName();
    whenFinished(library.saveInBackground(render, photoName), this,
                 [this, run, render](QFuture<QUrl> saved) mutable {
        if (const std::exception_ptr error = errorOf(saved)) {
            setPhase(GenerationPhase::failed(QStringLiteral("Rendered, but auto-save failed: ") + describeError(error)));
        } else if (saved.resultCount() > 0) {
            render.savedURL = saved.result();
            renderLibrary().recordInBackground(render, saved.result(), run->inputs.photo);
        }
        finishRun(run, std::move(render));
    });
}

void EditorModel::finishRun(const std::shared_ptr<Run> &run, Render render)
{
    run->task->finish();
    // Cancellation guard: the photo was opened anew or closed while the render was being
    // saved; its file is kept and recorded, but it does not join another photo's strip.
    if (run->cancelled() || run->inputs.photo != m_photoURL)
        return;
    QList<Render> renders = m_renders;
    renders.append(render);
    setRenders(renders);
    setDisplayedRender(render);
    setRevealToken(QUuid::createUuid());
}

void EditorModel::failRun(const std::shared_ptr<Run> &run, const QString &message)
{
    setPhase(GenerationPhase::failed(message));
    run->task->finish();
}

void EditorModel::setRevealToken(const QUuid &token)
{
    if (token == m_revealToken)
        return;
    m_revealToken = token;
    Q_EMIT revealTokenChanged();
}
