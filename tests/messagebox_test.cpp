// The real message boxes: what they show of the text they are given.
#include "form_fixture.h"
#include "platform/boxes/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace platform;

namespace {

// Values copied out while the box is open, so the tests can compare them after it has closed. A
// box without the expected label leaves the defaults, and AutoText then fails the PlainText check.
struct SeenBox {
    QString caption;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Runs open(), which opens a box, and reads that box's caption and text; then closes the box.
SeenBox ReadTheBox(const std::function<void()>& open)
{
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the close, so no later tick acts on another box.
        poll.stop();
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            seen = {box->windowTitle(), label->text(), label->textFormat()};
        // Closed even when no label was found; otherwise a modal open() would keep waiting.
        box->close();
    });
    // Started before open(), because a modal box holds up the caller and the timer then fires from
    // the box's own event loop.
    poll.start();
    open();
    return seen;
}

} // namespace

TEST(MessageBoxes, ShowTheirTextAsPlainText)
{
    QtDialogs dialogs;
    // Markup would load the file, drop the blanks and make the rest bold.
    const QString text = QStringLiteral("<img src=\"/etc/hostname\"><b>x</b>  y &amp; z");
    const struct {
        const char* verb;
        std::function<void()> open;
        const char* caption;
    } cases[] = {
        {"ErrorBox", [&] { dialogs.ErrorBox(text); }, "Error"},
        {"ConfirmBox", [&] { dialogs.ConfirmBox(text); }, "Confirm"},
        {"PlainBox", [&] { dialogs.PlainBox("kyd32", text); }, "kyd32"},
        {"ExceptionBox", [&] { dialogs.ExceptionBox("Exit from Win-95", text); }, "Exit from Win-95"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        const SeenBox seen = ReadTheBox(c.open);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.text, text);
        // Checked apart from the text: QLabel::text() returns the string as set, so it would match
        // even if the label rendered the markup.
        EXPECT_EQ(seen.format, Qt::PlainText);
    }
}

TEST_F(Form1Test, TheErrorBoxShowsTheTypedTimerAsItWasTyped)
{
    QtDialogs real;
    app.SetTitle(QStringLiteral("Exit from Win-95"));
    // The form is built inside the callback because its constructor opens the box.
    const SeenBox seen = ReadTheBox([&] {
        form = std::make_unique<TForm1>(TForm1Services{clock, real, sessionEnd, permission, format},
                                        QStringList{"job=exit", "typedt=1", "dt=<b>12a"});
    });
    EXPECT_EQ(seen.caption, "Error");
    // The typed <b>12a is expected in upper case as <B>12A, with its tag still visible.
    EXPECT_EQ(seen.text, "Бестолочь! Это=\"<B>12A\"  НЕ число !");
    EXPECT_EQ(seen.format, Qt::PlainText);
}
