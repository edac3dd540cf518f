#pragma once
// An end that an application called off while the desktop's own end-of-session dialog showed it:
// that dialog is modal and counts on, and a box of the program's opened meanwhile stays under it,
// unread, until the end it speaks of has come. So what came of the request is held until the
// dialog has gone, or until no dialog can still be counting.
#include "platform/desktop/desktop.h"
#include "platform/end/replywait.h"

#include <QObject>
#include <memory>
#include <vector>

namespace platform {

class DialogWait : public QObject {
public:
    explicit DialogWait(int boundMs = BoundMs);
    ~DialogWait() override;
    DialogWait(const DialogWait&) = delete;
    DialogWait& operator=(const DialogWait&) = delete;

    // Taken when the request is sent: what the dialog does from then on counts for it.
    int Mark() const { return static_cast<int>(went_.size()); }

    // done runs once, from the event loop, with what came of an end called off by an application
    // (refusal, the answer to a request sent at mark), its words kept: a plain cancel when the user pressed
    // Cancel in the dialog; "called off by an application" when the dialog was taken off the screen, as its
    // count runs on; done when it went on with the end; a plain cancel too when the bound passes without a
    // word of the dialog, which then never opened (an application that refused at once).
    void CalledOff(int mark, const RequestOutcome& refusal, OnOutcome done);

    // The dialog went, as its shell says.
    void Went(DialogWent how);

    // gnome-session asks GNOME Shell to count 60 s, from the dialog's opening, which comes before the
    // refusal; the margin is for a shell that opens it late.
    static constexpr int BoundMs = (60 + 15) * 1000;

private:
    struct Waiting;
    void Answer(Waiting* waiting, RequestOutcome::Kind kind);

    int boundMs_;
    std::vector<DialogWent> went_;
    std::vector<std::unique_ptr<Waiting>> waiting_;
};

} // namespace platform
