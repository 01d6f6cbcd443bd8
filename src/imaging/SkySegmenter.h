#pragma once

#include "SkyMask.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The segmentation model's own errors have their own texts; these three are ours.
enum class SegmentationError {
    modelUnavailable, // "Segmentation model failed to load."
    noResult,         // "Segmentation returned no result."
    badOutput,        // "Unexpected segmentation output shape."
};

[[nodiscard]] QString description(SegmentationError error);

// Thrown by segmentation: one of our SegmentationError cases, or an error of the
// model runtime passed on with its own description.
class SegmentationException : public std::exception
{
public:
    explicit SegmentationException(SegmentationError error);
    explicit SegmentationException(QString runtimeDescription);

    [[nodiscard]] std::optional<SegmentationError> error() const { return m_error; }
    [[nodiscard]] const QString &description() const { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    std::optional<SegmentationError> m_error;
    QString m_description;
    QByteArray m_what;
};

// A model's per-pixel class output: an n-dimensional array whose last two
// dimensions are height and width, read through its strides (in elements).
struct LabelMap {
    enum class ElementType { float32, int32, float16, other };

    std::vector<qint64> shape;
    std::vector<qint64> strides;
    ElementType elementType = ElementType::int32;
    QByteArray bytes;

    // A dense row-major [height, width] map of 32-bit integer labels, all 0.
    [[nodiscard]] static LabelMap int32Plane(int height, int width)
    {
        LabelMap labels;
        labels.shape = {height, width};
        labels.strides = {width, 1};
        labels.elementType = ElementType::int32;
        labels.bytes = QByteArray(qsizetype(height) * width * qsizetype(sizeof(qint32)), '\0');
        return labels;
    }
    [[nodiscard]] qint32 *int32Values() { return reinterpret_cast<qint32 *>(bytes.data()); }
};

inline constexpr int kSkyClass = 187;

// The sky mask of a label map: 255 where the label is skyClass, with its coverage.
// Throws SegmentationException(badOutput) for fewer than two dimensions or an
// element type other than 32-bit float or integer.
[[nodiscard]] SkyMask skyMaskFromLabelMap(const LabelMap &labels, int skyClass = kSkyClass);

// A semantic-segmentation model: takes the photo stretched to its input size
// (aspect not kept, nothing cropped, orientation up) and returns its class map.
class SegmentationModel
{
public:
    virtual ~SegmentationModel() = default;
    [[nodiscard]] virtual QSize inputSize() const = 0;
    // Throws SegmentationException for the model runtime's own errors.
    [[nodiscard]] virtual LabelMap run(const QImage &input) = 0;
};

// The photo as a model sees it: stretched to the input size (aspect not kept, nothing
// cropped), Format_RGBX8888. A photo already at that size and format is returned as is.
[[nodiscard]] QImage stretchedToModelInput(const QImage &photo, QSize inputSize);

// Where the application's model description lives inside the resource folder.
inline constexpr char kModelDescriptionFile[] = "Models/sky-segmentation.json";

// Finds the sky in a photo. One segmentation at a time; it may run on any thread.
class SkySegmenter
{
public:
    explicit SkySegmenter(std::shared_ptr<SegmentationModel> model, int skyClass = kSkyClass,
                          QString loadError = {});

    // Loads the model described by the resource folder's model description. Every
    // load error is passed on as a SegmentationException with its own description:
    // the model runtime's for a missing or corrupt model file, modelUnavailable for
    // a missing or malformed description. A description that names a fallback
    // answers a model file that fails to load with a segmenter running the fallback,
    // whose loadError() keeps the runtime's description.
    [[nodiscard]] static std::unique_ptr<SkySegmenter> create(const QString &resourceDirectory);

    // Same as create() for a model description file anywhere (see ModelDescription.h).
    [[nodiscard]] static std::unique_ptr<SkySegmenter> fromDescription(const QString &descriptionFile);

    // Stretches the photo to the model's input size (aspect not kept), runs the model
    // and turns its class map into a mask. Throws SegmentationException: noResult
    // for a null photo or an empty output, badOutput, or the runtime's own error.
    [[nodiscard]] SkyMask segment(const QImage &photo);

    [[nodiscard]] QSize inputSize() const { return m_model->inputSize(); }

    // Why the described model could not be loaded and its fallback runs instead;
    // empty when the described model itself runs.
    [[nodiscard]] const QString &loadError() const { return m_loadError; }

private:
    std::shared_ptr<SegmentationModel> m_model;
    int m_skyClass;
    QString m_loadError;
    std::mutex m_running; // the model runtimes keep per-run state
};
