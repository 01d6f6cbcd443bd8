#pragma once

#include "core/GenerationTypes.h"

#include <QException>
#include <QFuture>
#include <QString>

#include <functional>

// What stands between the editor and whatever makes finished images.
class GenerationBackend
{
public:
    using ProgressHandler = std::function<void(const GenerationPhase &)>;

    virtual ~GenerationBackend() = default;

    // Turns the request into a finished image. `progress` is called on the main thread
    // with the phases the backend goes through. The future fails with GenerationError or
    // the error of a lower layer, passed on unchanged; cancelling it stops the work and
    // leaves it cancelled.
    [[nodiscard]] virtual QFuture<GenerationResult> generate(const GenerationRequest &request,
                                                             ProgressHandler progress) = 0;
};

// A generation failure in the words the user is shown.
class GenerationError : public QException
{
public:
    enum class Kind { server, notSignedIn };

    [[nodiscard]] static GenerationError server(QString message) { return {Kind::server, std::move(message)}; }
    [[nodiscard]] static GenerationError notSignedIn() { return {Kind::notSignedIn, {}}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString description() const;

    void raise() const override { throw *this; }
    [[nodiscard]] GenerationError *clone() const override { return new GenerationError(*this); }
    [[nodiscard]] const char *what() const noexcept override { return "generation failed"; }

    friend bool operator==(const GenerationError &a, const GenerationError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    GenerationError(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    QString m_message;
};

// A failure of the network below the backend (the result download), passed on with the
// network's own words.
class TransportError : public QException
{
public:
    explicit TransportError(QString description) : m_description(std::move(description)) {}
    [[nodiscard]] const QString &description() const { return m_description; }

    void raise() const override { throw *this; }
    [[nodiscard]] TransportError *clone() const override { return new TransportError(*this); }
    [[nodiscard]] const char *what() const noexcept override { return "transport failed"; }

private:
    QString m_description;
};
