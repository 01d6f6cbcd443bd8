#pragma once

// Small pieces for futures: a promise started on creation, finishing it with a value
// or an error, and continuations that run on a context object's thread once a future
// is over.
//
// Continuations go through a QFutureWatcher owned by the context rather than
// QFuture::then(context, ...): this Qt's then() reads its guard on the worker thread
// and posts to the context without holding anything, so a context deleted at that
// moment (a view item scrolled away, a screen closed) is posted to after its end.
// A watcher is disconnected from the future under the future's own lock.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

template <typename T>
[[nodiscard]] std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T, typename V>
void fulfil(QPromise<T> &promise, V &&value)
{
    promise.addResult(std::forward<V>(value));
    promise.finish();
}

inline void fulfil(QPromise<void> &promise)
{
    promise.finish();
}

template <typename T>
void reject(QPromise<T> &promise, std::exception_ptr error)
{
    promise.setException(std::move(error));
    promise.finish();
}

// Calls `handler(future)` on `context`'s thread once the future has finished or has
// been cancelled and finished. Nothing is called when the context is gone.
template <typename T, typename Handler>
void whenFinished(const QFuture<T> &future, QObject *context, Handler &&handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::forward<Handler>(handler)]() mutable {
                         watcher->deleteLater();
                         handler(watcher->future());
                     });
    watcher->setFuture(future);
}

// Calls `handler(result)` on `context`'s thread once the future has finished with a
// result; a future that was cancelled or failed calls nothing, and neither does one
// whose context is gone.
template <typename T, typename Handler>
void whenResult(const QFuture<T> &future, QObject *context, Handler &&handler)
{
    whenFinished(future, context, [handler = std::forward<Handler>(handler)](const QFuture<T> &done) mutable {
        if (!done.isCanceled() && done.resultCount() > 0)
            handler(done.result());
    });
}

// Calls `handler()` on `context`'s thread as soon as someone cancels the future (before
// it finishes), so that the work behind it can stop early.
template <typename T, typename Handler>
void whenCancelled(const QFuture<T> &future, QObject *context, Handler &&handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::canceled, context, std::forward<Handler>(handler));
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(future);
}

// Whether the finished future carries an error (and not a result or a cancellation).
template <typename T>
[[nodiscard]] std::exception_ptr errorOf(const QFuture<T> &future)
{
    if (future.isCanceled() && future.resultCount() == 0) {
        try {
            QFuture<T> copy = future;
            copy.waitForFinished(); // rethrows a stored error
        } catch (...) {
            return std::current_exception();
        }
    }
    return nullptr;
}
