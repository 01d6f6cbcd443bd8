#include "VipsRuntime.h"

#include <vips/vips8>

#include <cstdlib>
#include <mutex>

namespace {

// The loaders of the file types a user opens as a photo, a sky or a reference.
constexpr const char *kAllowedLoaders[] = {
    "VipsForeignLoadJpeg",
    "VipsForeignLoadPng",
    "VipsForeignLoadHeif",
    "VipsForeignLoadTiff",
    "VipsForeignLoadWebp",
    "VipsForeignLoadGif",
};

void startVips()
{
    if (VIPS_INIT("velmora") != 0)
        vips_error_exit("unable to start libvips");

    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char *loader : kAllowedLoaders)
        vips_operation_block_set(loader, FALSE);

    // Images are decoded once and copied into QImage memory, so the operation cache
    // would only keep pixels alive, and could hand back a file's old pixels after
    // another program rewrote it under the same name.
    vips_cache_set_max(0);
}

} // namespace

void ensureVipsStarted()
{
    static std::once_flag started;
    std::call_once(started, startVips);
}
