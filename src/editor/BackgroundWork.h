#pragma once

#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <utility>

// Where a piece of background work stands in the queue: what the user is waiting
// for goes before what merely improves the picture.
enum class TaskPriority {
    utility = 0,
    userInitiated = 1,
};

// Runs the function on a worker of the pool; its values come back through the future
// (hand them to the main thread with QFuture::then(context, …)).
template <typename Function>
[[nodiscard]] auto runInBackground(QThreadPool *pool, TaskPriority priority, Function &&function)
{
    return QtConcurrent::task(std::forward<Function>(function))
        .onThreadPool(*pool)
        .withPriority(int(priority))
        .spawn();
}
