/*
 * Hands the loader a table of pointers to the image file functions linked into this module.
 */
#include "ImageIoModule.h"

// C linkage keeps the name unmangled, so that dlsym() finds it under kImageIoEntryPoint; the two
// must stay equal.
extern "C" __attribute__((visibility("default"))) const ImageIoFunctions *velmoraImageIoFunctions()
{
    // Built once, on the first call, and static, so the returned pointer outlives it. A member
    // left out here would stay null and crash its caller.
    static const ImageIoFunctions functions = [] {
        ImageIoFunctions table;
        table.encodeImage = &::encodeImage;
        table.downsampledJPEG = &::downsampledJPEG;
        table.mirroredJPEG = &::mirroredJPEG;
        table.orientedPixelSize = &::orientedPixelSize;
        table.readOrientedPixelSize = &::readOrientedPixelSize;
        table.readThumbnail = &::readThumbnail;
        table.decodeThumbnail = &::decodeThumbnail;
        table.setImageDecodesAbandoned = &::setImageDecodesAbandoned;
        table.readPreview = &::readPreview;
        table.decodePreview = &::decodePreview;
        table.readImage = &::readImage;
        table.decodeImage = &::decodeImage;
        table.decodeImageData = &::decodeImageData;
        table.inspectImageData = &::inspectImageData;
        table.prepareImageFiles = &::prepareImageFiles;
        return table;
    }();
    return &functions;
}
