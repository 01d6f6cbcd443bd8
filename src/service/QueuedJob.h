#pragma once

// The bytes of a render job as it waits in the shared queue: the decoded call,
// written by the API process that received it and read by the worker that claims it.

#include "engines/Engine.h"

#include <QByteArray>

#include <optional>

namespace Velmora::Service {

[[nodiscard]] QByteArray encodeQueuedJob(const Engines::EngineJob &job);
// Nothing when the bytes are not a job this build can read.
[[nodiscard]] std::optional<Engines::EngineJob> decodeQueuedJob(const QByteArray &bytes);

// Names shared by the two sides of the queue.
inline constexpr const char *kJobQueuedChannel = "velmora_job_queued";
inline constexpr const char *kJobDoneChannel = "velmora_job_done";

} // namespace Velmora::Service
