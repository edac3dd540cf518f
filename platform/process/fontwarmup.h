#pragma once
// The system's font configuration, read on a second thread while the display connection is being
// made: the main window measures its texts before its first show and would otherwise wait for it.
#include <QStringList>
#include <thread>

namespace platform {

class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Returns once the configuration is read; call before the first text is measured, so that
    // the two threads never read it twice over.
    void Wait();

private:
    std::thread reader_;
};

// The first of the families that the system has fonts of, or an empty text. A font asked for by
// this one family picks the same face as one asked for by the whole list, and costs less: Qt sends a
// family it does not have on a fallback search through every font, and looks up the glyph fallbacks
// of a font with more families at once, where it otherwise waits for a glyph that the face lacks.
QString FirstInstalledFamily(const QStringList& families);

} // namespace platform
