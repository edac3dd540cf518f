/*
 * Shows modal Qt message boxes: the one-button kinds share OkBox and differ in icon and caption,
 * while ConfirmBox adds Cancel and returns the answer.
 */
#include "platform/dialogs.h"

#include <QMessageBox>

namespace platform {

namespace {

// A box with one "OK" that Enter, Escape and the close box all press.
void OkBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    // The box lives on the stack, and exec returns only once it has closed, so the caller waits
    // here.
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("kyd32box"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void QtDialogs::ErrorBox(const QString& text)
{
    OkBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void QtDialogs::WarningBox(const QString& text)
{
    OkBox(QMessageBox::Warning, QStringLiteral("Warning"), text);
}

bool QtDialogs::ConfirmBox(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setObjectName(QStringLiteral("kyd32box"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // Escape and the close box press Cancel through setEscapeButton, so only a press of the OK
    // button itself gives true.
    return box.clickedButton() == box.button(QMessageBox::Ok);
}

void QtDialogs::PlainBox(const QString& caption, const QString& text)
{
    OkBox(QMessageBox::NoIcon, caption, text);
}

void QtDialogs::ExceptionBox(const QString& caption, const QString& text)
{
    OkBox(QMessageBox::Critical, caption, text);
}

} // namespace platform
