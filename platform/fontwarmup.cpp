#include "platform/fontwarmup.h"

#include <fontconfig/fontconfig.h>

namespace platform {

// FcInit reads the same configuration that Qt's font database would read on its first use, and
// keeps it as the current one; Qt's own call then finds it there.
FontConfigWarmUp::FontConfigWarmUp() : reader_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp()
{
    Wait();
}

void FontConfigWarmUp::Wait()
{
    if (reader_.joinable())
        reader_.join();
}

} // namespace platform
