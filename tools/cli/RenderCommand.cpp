// velmora-cli render sky|edit|upscale: one generation run through the same backend code
// as the window, written as a PNG file.

#include "CliCommand.h"

#include "catalog/SkyCatalog.h"
#include "core/Async.h"
#include "cloud/CloudServices.h"
#include "cloud/DevSettings.h"
#include "core/Resources.h"
#include "editor/ErrorText.h"
#include "editor/RunRequest.h"
#include "imaging/ImageFiles.h"
#include "modes/EditState.h"
#include "modes/UpscaleState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace {

// Turns a command line into one sky, edit or upscale generation and saves the result as PNG. Text
// options are first collected unchecked, then validated into GenerationInputs for the chosen task;
// both steps report problems as text instead of throwing. The render function then chains sign-in,
// request building on a worker thread, generation and saving as nested callbacks, while a local
// event loop keeps its stack frame alive. The callbacks share that frame's status, failure text,
// progress line and backend, and the loop must quit on success and failure alike.
const QString kUsage = QStringLiteral(
    "usage:\n"
    "  velmora-cli render sky PHOTO --sky ID [--flip] [--resolution 2K] [--notes TEXT] -o OUT.png\n"
    "  velmora-cli render edit PHOTO --prompt TEXT [--ref FILE]... [--aspect 16:9] [--resolution 2K] -o OUT.png\n"
    "  velmora-cli render upscale PHOTO [--approach best|recover|faithful|creative] [--factor 2] -o OUT.png\n"
    "options for all: --backend FILE (another backend.json)");

// Option values as typed; numbers and enumerations are only checked once the task is known. When
// error is not empty the other fields may be half filled and must not be used.
struct RenderArguments {
    QString task;
    QString photo;
    QString output;
    QString backend;
    QString sky;
    bool flip = false;
    QString resolution = QStringLiteral("1K");
    QString notes;
    QString prompt;
    // Repeated --ref options add up in the order given, whereas the other valued options keep only
    // their last value.
    QStringList references;
    // Empty means that an edit keeps the ratio nearest to the photo's own.
    QString aspect;
    QString approach = QStringLiteral("best");
    QString factor = QStringLiteral("2");
    QString error;
};

// Walks the list once and stops at the first bad option. It does not check that an option suits
// the task, so --factor with sky is accepted and then ignored.
RenderArguments parseArguments(const QStringList &arguments)
{
    RenderArguments parsed;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--flip")) {
            parsed.flip = true;
            continue;
        }
        // Positional words may stand between options, as in "sky --flip a.jpg -o b.png". A photo
        // whose name begins with a dash has to be written as ./-name.
        if (!argument.startsWith(QLatin1Char('-'))) {
            positional.append(argument);
            continue;
        }
        // Every option past this point takes a value, so this check keeps the ++i below inside the
        // list.
        if (i + 1 >= arguments.size()) {
            parsed.error = QStringLiteral("option %1 needs a value").arg(argument);
            return parsed;
        }
        // Takes the next word whatever it looks like, so --notes -soft stores "-soft", and the
        // loop then resumes after it.
        const QString value = arguments[++i];
        if (argument == QLatin1String("-o") || argument == QLatin1String("--output"))
            parsed.output = value;
        else if (argument == QLatin1String("--backend"))
            parsed.backend = value;
        else if (argument == QLatin1String("--sky"))
            parsed.sky = value;
        else if (argument == QLatin1String("--resolution"))
            parsed.resolution = value;
        else if (argument == QLatin1String("--notes"))
            parsed.notes = value;
        else if (argument == QLatin1String("--prompt"))
            parsed.prompt = value;
        else if (argument == QLatin1String("--ref"))
            parsed.references.append(value);
        else if (argument == QLatin1String("--aspect"))
            parsed.aspect = value;
        else if (argument == QLatin1String("--approach"))
            parsed.approach = value;
        else if (argument == QLatin1String("--factor"))
            parsed.factor = value;
        else {
            parsed.error = QStringLiteral("unknown option %1").arg(argument);
            return parsed;
        }
    }
    // Exactly two positional words are needed, the task and then the photo. The task name itself
    // is checked later, in the last branch of inputsFor.
    if (positional.size() != 2 || parsed.output.isEmpty()) {
        parsed.error = kUsage;
        return parsed;
    }
    parsed.task = positional[0];
    parsed.photo = positional[1];
    return parsed;
}

// The run's inputs as the editor would take them, or an error text.
std::optional<GenerationInputs> inputsFor(const RenderArguments &arguments, QString *error)
{
    GenerationInputs inputs;
    // The path is made absolute against the current directory, so the URL does not depend on it
    // afterwards.
    inputs.photo = QUrl::fromLocalFile(QFileInfo(arguments.photo).absoluteFilePath());
    const std::optional<QSizeF> size = orientedPixelSize(arguments.photo);
    if (!size) {
        *error = QStringLiteral("cannot read the photo %1").arg(arguments.photo);
        return std::nullopt;
    }
    // Default for all three tasks, taken from the oriented size; only an edit with --aspect
    // replaces it below.
    inputs.aspect = closest(int(size->width()), int(size->height()));
    const std::optional<OutputResolution> resolution = fromRawValue<OutputResolution>(arguments.resolution);
    if (!resolution) {
        *error = QStringLiteral("--resolution must be one of 0.5K, 1K, 2K, 4K");
        return std::nullopt;
    }
    inputs.resolution = *resolution;

    if (arguments.task == QLatin1String("sky")) {
        inputs.mode = Mode::skyReplace;
        const SkyCatalog catalog(resourceDirectory());
        // Ids are compared exactly, including case. The loop runs to the end, so with a duplicate
        // id the last entry would supply both file and label.
        for (const Sky &sky : catalog.allSkies()) {
            if (sky.id == arguments.sky) {
                inputs.skyFile = sky.previewURL;
                inputs.label = sky.name;
            }
        }
        // An unset file is the sign that no sky matched. It covers a missing --sky as well as an
        // unknown id, and the message tells them apart.
        if (!inputs.skyFile) {
            *error = arguments.sky.isEmpty() ? QStringLiteral("render sky needs --sky ID (see velmora-cli skies)")
                                             : QStringLiteral("no sky with the id %1 (see velmora-cli skies)").arg(arguments.sky);
            return std::nullopt;
        }
        // The sky prompt comes from the shared settings; --prompt has no effect on this task.
        inputs.prompt = DevSettings::shared().prompt();
        inputs.flip = arguments.flip;
        inputs.notes = runNotes(arguments.notes);
    } else if (arguments.task == QLatin1String("edit")) {
        inputs.mode = Mode::aiEdit;
        // Trimming first means that a prompt of blanks counts as missing.
        inputs.prompt = arguments.prompt.trimmed();
        if (inputs.prompt.isEmpty()) {
            *error = QStringLiteral("render edit needs --prompt TEXT");
            return std::nullopt;
        }
        if (arguments.references.size() > EditState::kMaxReferences) {
            *error = QStringLiteral("at most %1 references").arg(EditState::kMaxReferences);
            return std::nullopt;
        }
        for (const QString &reference : arguments.references)
            inputs.references.append(QUrl::fromLocalFile(QFileInfo(reference).absoluteFilePath()));
        // Only an explicit --aspect reaches the parser, so leaving it out is no error.
        if (!arguments.aspect.isEmpty()) {
            const std::optional<NB2AspectRatio> aspect = fromRawValue<NB2AspectRatio>(arguments.aspect);
            if (!aspect) {
                *error = QStringLiteral("--aspect must be a ratio such as 16:9");
                return std::nullopt;
            }
            inputs.aspect = *aspect;
        }
        inputs.label = editLabel(inputs.prompt);
    } else if (arguments.task == QLatin1String("upscale")) {
        inputs.mode = Mode::upscale;
        // Stays empty when no approach has the requested id, which the joint check below turns
        // into an error.
        std::optional<Approach> chosen;
        for (const Approach &approach : UpscaleState::approaches()) {
            if (approach.id == arguments.approach)
                chosen = approach;
        }
        bool numeric = false;
        const double factor = arguments.factor.toDouble(&numeric);
        // The factor must equal a listed value. Exact comparison of doubles works here because
        // 1.5, 2, 3 and 4 are all represented exactly in binary; 2.5 is refused.
        if (!chosen || !numeric || !UpscaleState::factors().contains(factor)) {
            *error = QStringLiteral("--approach must be best, recover, faithful or creative; --factor 1.5, 2, 3 or 4");
            return std::nullopt;
        }
        inputs.upscaleModel = chosen->falModel;
        inputs.upscaleFactor = factor;
        // QString::number drops trailing zeros, so a factor of 2.0 reads "2x" and 1.5 reads
        // "1.5x". The same text serves the label and the detail.
        const QString factorLabel = QString::number(factor) + QLatin1Char('x');
        inputs.label = QStringLiteral("Upscale %1 · %2").arg(factorLabel, chosen->title);
        inputs.detail = factorLabel;
    } else {
        *error = kUsage;
        return std::nullopt;
    }
    // Derived from the mode after the branches, so each branch only has to set the mode.
    inputs.task = taskFor(inputs.mode);
    return inputs;
}

// One line rewritten in place on a terminal; nothing when the output goes elsewhere.
class ProgressLine
{
public:
    // Asks about standard error, the stream the line is drawn on, so redirecting standard output
    // alone leaves the progress visible.
    ProgressLine() : m_terminal(::isatty(STDERR_FILENO) != 0) {}
    void show(const QString &text)
    {
        if (!m_terminal)
            return;
        // The carriage return goes back to column one and the escape sequence erases to the line's
        // end, so a shorter text leaves no remains of a longer one. The flush is needed because no
        // newline is written.
        QTextStream(stderr) << "\r\033[K" << text << Qt::flush;
    }
    // Leaves the cursor on an empty line. Calling it twice does no harm, which render relies on
    // after a success.
    void end()
    {
        if (m_terminal)
            QTextStream(stderr) << "\r\033[K" << Qt::flush;
    }

private:
    bool m_terminal;
};

// Phases without a text of their own give an empty string, which blanks the progress line when
// shown.
QString phaseText(const GenerationPhase &phase)
{
    switch (phase.kind()) {
    case GenerationPhase::Kind::queued:
        return QStringLiteral("queued…");
    case GenerationPhase::Kind::running:
        return QStringLiteral("rendering…");
    case GenerationPhase::Kind::downloading:
        return QStringLiteral("downloading…");
    default:
        return QString();
    }
}

// Arguments and the backend file are checked before anything asynchronous starts, so mistakes
// there return at once without signing in.
int render(const QStringList &arguments)
{
    const RenderArguments parsed = parseArguments(arguments);
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    QString error;
    const std::optional<GenerationInputs> inputs = inputsFor(parsed, &error);
    if (!inputs)
        return cliFail(error);

    CloudServices::Options options;
    options.config = BackendConfig::fromFile(parsed.backend.isEmpty() ? BackendConfig::defaultPath(resourceDirectory())
                                                                      : parsed.backend);
    if (!options.config.error.isEmpty())
        return cliFail(QStringLiteral("cannot use the backend file: %1").arg(options.config.error));
    options.resourceDirectory = resourceDirectory();
    // options is moved from here, so its fields have to be filled before this line and not read
    // after it.
    CloudServices cloud(std::move(options));

    ProgressLine progress;
    QEventLoop loop;
    // Starts as failure; only the completed save sets it to 0.
    int status = 1;
    QString failure;
    // Records the message and ends the loop. Reporting waits until after exec, when the progress
    // line has been cleared.
    const auto fail = [&](const QString &message) {
        failure = message;
        loop.quit();
    };
    // Declared outside the callbacks because generate finishes after the callback that creates the
    // backend has returned; a local there would be destroyed in the middle of the run.
    std::unique_ptr<GenerationBackend> backend;

    progress.show(QStringLiteral("signing in…"));
    // The callbacks capture locals by reference, which holds because render stays in loop.exec
    // until one of them quits the loop. Each stage begins inside the previous one's callback, so
    // the order is fixed.
    whenFinished(cloud.auth()->ensureSignedIn(), &loop, [&](QFuture<QString> signIn) {
        if (const std::exception_ptr signInError = errorOf(signIn))
            return fail(describeError(signInError));
        progress.show(QStringLiteral("encoding…"));
        // The worker gets its own copy of the inputs and returns either a request or an error
        // text. Exceptions become text on the worker itself, so the callback has a plain pair to
        // test.
        whenFinished(QtConcurrent::run([inputs = *inputs]() -> std::pair<std::optional<GenerationRequest>, QString> {
                         try {
                             return {makeRequest(inputs), QString()};
                         } catch (...) {
                             return {std::nullopt, describeError(std::current_exception())};
                         }
                     }),
                     &loop, [&](auto built) {
            const auto [request, requestError] = built.result();
            if (!request)
                return fail(requestError);
            backend = DevSettings::shared().makeBackend();
            whenFinished(backend->generate(*request, [&](const GenerationPhase &phase) { progress.show(phaseText(phase)); }),
                         &loop, [&](QFuture<GenerationResult> generated) {
                if (const std::exception_ptr generateError = errorOf(generated))
                    return fail(describeError(generateError));
                // A future can finish without a result and without an error. Calling result() on
                // it would be invalid, so this case must be handled first.
                if (generated.resultCount() == 0)
                    return fail(QStringLiteral("the render was cancelled"));
                const GenerationResult result = generated.result();
                progress.show(QStringLiteral("writing…"));
                try {
                    const QByteArray png = encodeImage(result.image, ImageFileType::png, 0.95);
                    // QSaveFile writes to a temporary file and replaces the target only on commit,
                    // so a failed or short write leaves an earlier output intact.
                    QSaveFile file(parsed.output);
                    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
                        return fail(QStringLiteral("cannot write %1: %2").arg(parsed.output, file.errorString()));
                } catch (...) {
                    return fail(describeError(std::current_exception()));
                }
                // Cleared before printing, so that the result does not land behind the progress
                // text on a terminal.
                progress.end();
                // One tab-separated line: path, size, seconds and label. An elapsed time of 12.34
                // prints as "12.3 s".
                cliPrint(QStringLiteral("%1\t%2x%3\t%4 s\t%5")
                             .arg(parsed.output)
                             .arg(result.image.width())
                             .arg(result.image.height())
                             .arg(result.elapsed, 0, 'f', 1)
                             .arg(inputs->label));
                status = 0;
                loop.quit();
            });
        });
    });
    loop.exec();
    // Needed for the failure paths, which quit the loop with a phase text still on the line.
    progress.end();
    if (status != 0)
        return cliFail(failure);
    return 0;
}

const CliCommandRegistration registration({
    QStringLiteral("render"),
    QStringLiteral("render sky|edit|upscale PHOTO … -o OUT.png"),
    QStringLiteral("render a photo through the render service (see render --help)"),
    render,
});

} // namespace
