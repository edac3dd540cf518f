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

// Those of the families that the system has fonts of, in the order given. Asking Qt for a family it
// does not have sends it on a fallback search through every font, once for each font and script it
// loads; leaving the missing ones out of a font's list spares that and picks the same font.
QStringList InstalledFamilies(const QStringList& families);

} // namespace platform
