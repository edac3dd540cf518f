#pragma once
// The system's font configuration, read on a second thread while the display connection is being
// made: the main window measures its texts before its first show and would otherwise wait for it.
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

} // namespace platform
