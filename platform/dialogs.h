#pragma once
// Modal message boxes, centred on the screen with their frame; each shows its text as plain text,
// exactly as built. Each opens a nested loop that still delivers timer ticks.
#include <QString>

namespace platform {

inline constexpr int kConfirmHoldMs = 1000;

class IDialogs {
public:
    virtual ~IDialogs() = default;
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
    virtual void ExceptionBox(const QString& caption, const QString& text) = 0;
    // Takes away the box opened last that is still open, as its close box would; a confirmation
    // taken away holds not. Nothing when no box is open.
    virtual void CloseBox() {}
};

class QtDialogs : public IDialogs {
public:
    void ErrorBox(const QString& text) override;
    void WarningBox(const QString& text) override;
    bool ConfirmBox(const QString& text) override;
    bool HeldConfirmBox(const QString& text) override;
    void PlainBox(const QString& caption, const QString& text) override;
    void ExceptionBox(const QString& caption, const QString& text) override;
    void CloseBox() override;
};

} // namespace platform
