#include "VipsRuntime.h"

#include <vips/vips8>

#include <array>
#include <mutex>

namespace {

// The file types a user opens as a photo, a sky or a reference, by the nickname
// prefix of their loaders. Class names differ between libvips versions and builds
// (GIF is read by "VipsForeignLoadNsgif" in 8.14), nicknames do not.
constexpr std::array<std::string_view, 6> kAllowedLoaderPrefixes = {
    "jpegload", "pngload", "webpload", "tiffload", "heifload", "gifload",
};

void *unblockAllowedLoader(GType type, void *)
{
    auto *objectClass = VIPS_OBJECT_CLASS(g_type_class_ref(type));
    if (objectClass->nickname != nullptr && isAllowedLoader(objectClass->nickname))
        vips_operation_block_set(g_type_name(type), FALSE);
    g_type_class_unref(objectClass);
    return nullptr;
}

void startVips()
{
    if (VIPS_INIT("velmora") != 0)
        vips_error_exit("unable to start libvips");

    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    vips_type_map_all(g_type_from_name("VipsForeignLoad"), unblockAllowedLoader, nullptr);

    // Images are decoded once and copied into QImage memory, so the operation cache
    // would only keep pixels alive, and could hand back a file's old pixels after
    // another program rewrote it under the same name.
    vips_cache_set_max(0);
}

} // namespace

bool isAllowedLoader(std::string_view nickname)
{
    for (std::string_view prefix : kAllowedLoaderPrefixes) {
        if (nickname.starts_with(prefix))
            return true;
    }
    return false;
}

void ensureVipsStarted()
{
    static std::once_flag started;
    std::call_once(started, startVips);
}
