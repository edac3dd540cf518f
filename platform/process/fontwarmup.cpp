#include "platform/process/fontwarmup.h"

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

QString FirstInstalledFamily(const QStringList& families)
{
    QString found;
    FcObjectSet* const fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    for (const QString& family : families) {
        FcPattern* const pattern = FcPatternCreate();
        const QByteArray name = family.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        FcFontSet* const fonts = FcFontList(nullptr, pattern, fields);
        const bool installed = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
        FcPatternDestroy(pattern);
        if (installed) {
            found = family;
            break;
        }
    }
    FcObjectSetDestroy(fields);
    return found;
}

} // namespace platform
