// The main window's stored layout: every component with its parent, place, size and look.
#include "kyd1/kyd1.h"

#include "platform/process/application.h"
#include "platform/window/accessibility.h"

using namespace platform;

namespace {

// Geometry is relative to the parent widget, so the columns in LoadLayout are not window
// coordinates: Edit2 at 376, 12 inside GroupBox2 at 1, 163 stands at 377, 175 in the window.
// Returns w in its own type, so that the result goes into the member without a cast.
template <class W> W* Place(W* w, int left, int top, int width, int height, bool bold)
{
    w->setGeometry(left, top, width, height);
    w->setFont(WindowFont(bold));
    return w;
}

// For a field that shows a time and takes no input. The colours are set for the Disabled group
// too, because Qt draws a disabled widget from that group and would otherwise grey the text.
void SilverTimeField(TEdit* edit)
{
    QPalette p = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, clSilver);
        p.setColor(group, QPalette::Text, clBlack);
    }
    edit->setPalette(p);
    edit->setReadOnly(true);
    edit->setEnabled(false);
}

} // namespace

// Builds the tree from the top down, since each constructor takes its parent: a panel or group box
// must exist before the controls on it. The constructor runs this before FormCreate, because the
// component pointers are null until then.
void TForm1::LoadLayout()
{
    constexpr bool Bold = true, Regular = false;
    // Lasts to the end of the function, so it covers the building of every control below.
    const ApplicationFontScope windowFont(WindowFont());
    SetCaption(QStringLiteral("Выход из Win-95"));
    SetClientSize(524, 237);
    // CustomizeWindowHint drops the default decorations and leaves just those listed. Maximize is
    // not among them: the places are fixed, so a larger window would only add empty space.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // clang-format off
    //                control                                                            left top  width height font
    Panel1    = Place(new TPanel(this, TBevel::Raised, TBevel::None),                      0,   0,  524, 237, Regular);
    // Three bands fill Panel1 from top to bottom without a gap: 1 + 162 = 163, where GroupBox2
    // starts, 163 + 39 = 202, where Panel2 starts, and 202 + 34 = 236 of the 237 pixels. A changed
    // height moves the bands below it.
    GroupBox1 = Place(new TGroupBox(Panel1, QStringLiteral("Настройка : ")),               1,   1,  522, 162, Bold);
    Panel2    = Place(new TPanel(Panel1, TBevel::Lowered, TBevel::Lowered),                1, 202,  522,  34, Regular);
    GroupBox2 = Place(new TGroupBox(Panel1, QStringLiteral("Выполнение : ")),              1, 163,  522,  39, Bold);
    Panel3    = Place(new TPanel(GroupBox1, TBevel::Raised, TBevel::Lowered),              2,  15,  518, 106, Bold);
    // The order of the items matters: the tab order and DescribeByChoice below go by their index.
    // The last argument picks the initial item, index 3, the freeze.
    RG1       = Place(new TRadioGroup(Panel3, QStringLiteral("Время : "),
                                      {QStringLiteral("Интерпретировать поле DT, как часы (чч:мм)"),
                                       QStringLiteral("Интерпретировать поле DT, как таймер (минуты)"),
                                       QStringLiteral("Выполнить сразу"),
                                       QStringLiteral("Заморозить")}, 3),                  2,   2,  311, 102, Regular);
    // Starts where RG1 ends, 2 + 311 = 313.
    RG2       = Place(new TRadioGroup(Panel3, QStringLiteral("Задание : "),
                                      {QStringLiteral("Выход из Windows"),
                                       QStringLiteral("Перезагрузка Windows"),
                                       QStringLiteral("Перезагрузка Компьютера")}, 0),     313,  2,  203, 102, Bold);
    CheckBox1 = Place(new TCheckBox(GroupBox1,
                          QStringLiteral("Делать запрос на подтверждение выхода из Win-95"), true),
                                                                                           8, 120,  313,  17, Regular);
    Label1    = Place(new TLabel(GroupBox1, QStringLiteral("DT = ")),                      8, 140,   33,  13, Bold);
    // The initial text is a clock time, the form that the first item of RG1 reads.
    EditDT    = Place(new TEdit(GroupBox1, QStringLiteral("17:01")),                      48, 136,   73,  21, Regular);
    Label3    = Place(new TLabel(GroupBox2, QStringLiteral("Старт : ")),                  16,  16,   47,  13, Bold);
    Edit1     = Place(new TEdit(GroupBox2),                                               80,  12,   65,  21, Bold);
    Label4    = Place(new TLabel(GroupBox2, QStringLiteral("Время выполнения : ")),      232,  16,  127,  13, Bold);
    Edit2     = Place(new TEdit(GroupBox2),                                              376,  12,   65,  21, Bold);
    Button1   = Place(new TButton(Panel2, QStringLiteral("Старт")),                        4,   4,   61,  25, Regular);
    Button2   = Place(new TButton(Panel2, kStopWord),                                     72,   4,   65,  25, Regular);
    Label2    = Place(new TLabel(Panel2, QStringLiteral("Сейчас : ")),                   144,   8,  177,  13, Regular);
    Button3   = Place(new TButton(Panel2, QStringLiteral("Закрыть программу")),          344,   4,  123,  25, Regular);
    Button4   = Place(new TButton(Panel2, QStringLiteral("?")),                          488,   4,   27,  25, Regular);
    // Ticks once a second. The timer gets the address of the clock that services_ refers to, so
    // services_ must be set before this runs and the clock must outlive the timer.
    Timer1    = new TTimer(this, 1000, &services_.clock);
    // clang-format on

    RG1->ArrangeItems();
    // The items are arranged after Place, when the groups have their final size and font.
    RG2->ArrangeItems();
    SilverTimeField(Edit1);
    SilverTimeField(Edit2);
    // Start enabled and Stop disabled is the idle state that Armed tests, so the window begins
    // with no job armed.
    Button2->SetEnabled(false);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->SetTransparent(false);
    // The hint of Start is kept but never shown; Close program shows its hint as a tooltip.
    Button1->setAccessibleDescription(QStringLiteral("Выполнить указанное в настрйке задание"));
    Button3->setToolTip(QStringLiteral("Прервать выполнение задания и  закрыть эту программу"));

    // Tab order: Close program comes before Stop although Stop stands to its left.
    QWidget* order[] = {CheckBox1,
                        EditDT,
                        RG1->ItemButton(0),
                        RG1->ItemButton(1),
                        RG1->ItemButton(2),
                        RG1->ItemButton(3),
                        RG2->ItemButton(0),
                        RG2->ItemButton(1),
                        RG2->ItemButton(2),
                        Button1,
                        Button3,
                        Button2,
                        Button4};
    // Links neighbours in pairs: 13 widgets give 12 links, and the bound i + 1 keeps order[i + 1]
    // inside the array. Edit1 and Edit2 are left out, being disabled.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    // The keyboard stays on the buttons that act: after Start on Stop, after Stop on Start.
    Button1->SetFocusHeir(Button2);
    // A disabled button cannot keep the focus, and arming or stopping a job disables one of the
    // two, so each names the other.
    Button2->SetFocusHeir(Button1);

    // What a screen reader says beyond the captions.
    Label1->setBuddy(EditDT);
    // The buddy gives the field its label's text as a spoken name. No caption here has an
    // ampersand, so no shortcut key comes with it.
    Label3->setBuddy(Edit1);
    Label4->setBuddy(Edit2);
    // The caption is a bare question mark, which tells a listener nothing.
    Button4->setAccessibleName(QStringLiteral("Справка"));
    // The two texts belong to items 0 and 1 of RG1, the ones that read EditDT; items 2 and 3 have
    // none.
    DescribeByChoice(EditDT, RG1, {QStringLiteral("чч:мм"), QStringLiteral("минуты")});
    // The title is read when the function is called, not now, so it is the one current then.
    // Application may be null, which gives an empty string.
    ExposeJobState(
        this, Label2, Button1, Button2, [] { return Application ? Application->Title() : QString(); },
        QStringLiteral("Задание не запущено"));
}
