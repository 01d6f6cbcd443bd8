#pragma once

// A renderer behind the render service: it turns one decoded, validated call into one
// finished image. The local sky and upscale renderers and the image-model provider
// adapter all implement it; the service picks one per task and runs it on a worker.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

namespace Velmora::Engines {

// Encoded image bytes as they arrived in the call ("image/jpeg", "image/png", …).
struct EncodedInput {
    QByteArray bytes;
    QString mime;
};

// One call's inputs, already Base64-decoded and checked by the service.
struct EngineJob {
    QString task; // "sky", "edit" or "upscale"
    EncodedInput photo;
    std::optional<EncodedInput> sky; // sky task
    QString prompt;                  // edit task
    QString notes;                   // sky task; empty when none were sent
    QString aspectRatio;             // "16:9", …
    QString resolution;              // "0.5K", "1K", "2K" or "4K"
    QList<EncodedInput> references;  // edit task, at most four
    QString upscaleModel;            // upscale task: "Standard MAX", "Recover 3", "Wonder 3.5", "Redefine"
    double upscaleFactor = 2.0;      // upscale task
    std::optional<QString> model;    // the caller's choice of provider model, if any
};

// The finished image, encoded, ready to be stored under a result URL.
struct EngineOutput {
    QByteArray bytes;
    QString mime; // "image/png" or "image/jpeg"
};

// A failure with the protocol's status name ("INVALID_ARGUMENT", "FAILED_PRECONDITION",
// "UNAVAILABLE", "INTERNAL", "CANCELLED", …) and a message the caller may show.
class EngineError : public std::exception
{
public:
    EngineError(QString status, QString message)
        : m_status(std::move(status)), m_message(std::move(message)), m_what(m_message.toUtf8())
    {
    }
    [[nodiscard]] const QString &status() const { return m_status; }
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_status;
    QString m_message;
    QByteArray m_what;
};

// What a running job can ask of its caller: whether to stop, and where to report progress.
struct EngineContext {
    const std::atomic<bool> *cancelled = nullptr;
    std::function<void(double fraction)> progress; // 0…1, may be empty

    [[nodiscard]] bool isCancelled() const
    {
        return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
    }
    // Throws EngineError("CANCELLED", …) when the caller has gone away.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw EngineError(QStringLiteral("CANCELLED"), QStringLiteral("The call was cancelled."));
    }
    void report(double fraction) const
    {
        if (progress)
            progress(fraction);
    }
};

class Engine
{
public:
    virtual ~Engine() = default;
    // Runs on a worker thread; may be called from several workers at once.
    // Returns the finished image or throws EngineError.
    [[nodiscard]] virtual EngineOutput run(const EngineJob &job, const EngineContext &context) = 0;
};

} // namespace Velmora::Engines
