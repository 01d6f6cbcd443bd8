#pragma once

#include "engines/Engine.h"
#include "SkyRelight.h"

#include <QString>

#include <memory>
#include <mutex>

class SkySegmenter;

namespace Velmora::Engines {

// The local sky renderer: finds the photo's sky, refines its edge at full size, and puts
// the sent sky in its place with the land relit to match. The call's notes are not read
// (they are instructions for a generative provider). Output: PNG at the photo's size.
class SkyEngine : public Engine
{
public:
    explicit SkyEngine(QString resourceDirectory);
    ~SkyEngine() override;

    [[nodiscard]] EngineOutput run(const EngineJob &job, const EngineContext &context) override;

private:
    SkySegmenter &segmenter();

    QString m_resourceDirectory;
    std::once_flag m_loaded;
    std::unique_ptr<SkySegmenter> m_segmenter;
    QString m_loadError;
    SkyLookSettings m_look;
};

} // namespace Velmora::Engines
