#include "About/About.h"

#include "app/kyd32.xpm"

#include <QKeyEvent>
#include <algorithm>

using namespace platform;

QPixmap ProgramPicture()
{
    return QPixmap(kyd32_xpm);
}

namespace {

TLabel* NameLabel(QWidget* parent, const QString& text, int left, int top, int width, bool bold,
                  const QColor& colour)
{
    auto* label = new TLabel(parent, text);
    // Labels size themselves to their text; the width given is the narrowest they get.
    label->setFont(WindowFont(bold));
    label->setGeometry(left, top, std::max(width, label->sizeHint().width()), 13);
    label->SetFontColor(colour);
    label->SetTransparent(true);
    return label;
}

} // namespace

TAboutBox::TAboutBox()
{
    SetCaption(QStringLiteral("About"));
    SetClientSize(367, 297);
    // A dialog frame: fixed size, a close box only, no icon.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Panel1 = new TPanel(this, TBevel::Lowered, TBevel::Raised);
    Panel1->setGeometry(8, 8, 353, 249);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(ProgramPicture());

    const QString name = QStringLiteral("Программа  KYD32");
    const QString credit = QStringLiteral("Свободная программа kyd32");
    // Painted in this order: each later label lies over the earlier ones, so the black copies
    // show their white edge and grey shadow one pixel to the right and below.
    ProductName = NameLabel(Panel1, name, 88, 16, 119, true, clWhite);
    Version = NameLabel(Panel1, QStringLiteral("Версия 1.00  от  16.09.1999"), 88, 40, 138, false, clBlack);
    Copyright = NameLabel(Panel1, credit, 8, 72, 239, true, clGray);
    Label1 = NameLabel(Panel1, QStringLiteral("Исходный код — проект kyd32"), 8, 88, 127, false, clBlack);
    Label2 = NameLabel(Panel1, credit, 7, 71, 239, true, clBlack);
    Label3 = NameLabel(Panel1, name, 87, 15, 119, true, clBlack);

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setGeometry(8, 104, 337, 137);
    Memo1->setFont(WindowFont());
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(HelpLines().join(u'\n'));
    Memo1->setAccessibleName(QStringLiteral("Справка"));

    OKButton = new TButton(this, QStringLiteral("OK"));
    OKButton->setGeometry(151, 268, 75, 25);
    // The default button, also while the focus is in the help text.
    OKButton->setAutoDefault(false);
    OKButton->setDefault(true);
    OKButton->OnClick = [this](QObject* s) { OKButtonClick(s); };

    Memo1->setTabChangesFocus(true);
    QWidget::setTabOrder(Memo1, OKButton);
}

void TAboutBox::OKButtonClick(QObject*)
{
    hide();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    Memo1->setFocus(Qt::ActiveWindowFocusReason);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // Enter belongs to the help text while it has the focus; elsewhere it presses the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Memo1->hasFocus())
        return;
    if (event->key() == Qt::Key_Escape)
        return;
    TForm::keyPressEvent(event);
}
