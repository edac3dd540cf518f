#pragma once
// Modal message boxes, centred on the screen with their frame (on Wayland, the main window's own,
// above it); each shows its text as plain text, exactly as built. Each opens a nested loop that
// still delivers timer ticks.
#include "platform/process/application.h"

#include <QString>
#include <cstdint>

namespace platform {

inline constexpr int kConfirmHoldMs = 1000;

// Names one box: each box opened gets the next number.
using BoxId = std::uint64_t;

class IDialogs : public IExceptionDisplay {
public:
    ~IDialogs() override = default;
    // "Error", stop icon, one "OK" (Enter, Escape and the close box press it).
    virtual void ErrorBox(const QString& text) = 0;
    // "Warning", warning icon, one "OK" (Enter, Escape and the close box press it).
    virtual void WarningBox(const QString& text) = 0;
    // "Confirm", question icon, "OK" (default) and "Cancel"; true only for "OK".
    virtual bool ConfirmBox(const QString& text) = 0;
    // The same box for a question that comes unasked: for its first kConfirmHoldMs on the screen it
    // takes no answer (its buttons disabled, keys, clicks and the close box ignored), so that keys
    // meant for another window cannot answer it; then it is the box above.
    virtual bool HeldConfirmBox(const QString& text) { return ConfirmBox(text); }
    // No icon, one "OK".
    virtual void PlainBox(const QString& caption, const QString& text) = 0;
    // The default error display: stop icon, one "OK".
    void ExceptionBox(const QString& caption, const QString& text) override = 0;
    // The id that the next box to open will have.
    virtual BoxId NextBox() const { return 0; }
    // Takes away the box with this id if it is still open, as its close box would, whatever other
    // boxes were opened on top of it; a confirmation taken away holds not.
    virtual void CloseBox(BoxId) {}
};

class QtDialogs : public IDialogs {
public:
    void ErrorBox(const QString& text) override;
    void WarningBox(const QString& text) override;
    bool ConfirmBox(const QString& text) override;
    bool HeldConfirmBox(const QString& text) override;
    void PlainBox(const QString& caption, const QString& text) override;
    void ExceptionBox(const QString& caption, const QString& text) override;
    BoxId NextBox() const override;
    void CloseBox(BoxId box) override;
};

} // namespace platform
