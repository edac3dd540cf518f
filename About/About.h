#pragma once
// The About window: the program's name and version, and the built-in help on its keys.
#include "platform/window/controls.h"
#include "platform/window/form.h"

#include <QStringList>

class TAboutBox : public platform::TForm {
public:
    TAboutBox();

    // Components, in their declared order.
    platform::TPanel* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    platform::TLabel* ProductName = nullptr;
    platform::TLabel* Version = nullptr;
    platform::TLabel* Copyright = nullptr;
    platform::TButton* OKButton = nullptr;
    platform::TLabel* Label1 = nullptr;
    platform::TLabel* Label2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    platform::TLabel* Label3 = nullptr;

    void OKButtonClick(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The help text, one entry a line (53 lines, the last one empty).
QStringList HelpLines();

// The program's picture: an alarm clock above the word "exit".
QPixmap ProgramPicture();
