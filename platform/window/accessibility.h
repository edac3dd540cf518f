#pragma once
// What a screen reader learns of the windows beyond their captions: roles that the widget classes
// get wrong, mended in one place, and texts that follow the program's state. Nothing here changes
// what is shown.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace platform {

class TButton;
class TForm;
class TLabel;
class TRadioGroup;

// Forms as frames (dialog windows as dialogs), panels as plain panels: a screen reader takes the
// outermost frame for the window and speaks a focus move only inside the active one. Call once,
// before the first window is made.
void InstallAccessibleRoles();

// The field's description follows the group's choice: texts[i] while item i is selected.
void DescribeByChoice(QWidget* field, const TRadioGroup* group, const QStringList& texts);

// Tells the job's state as text: armed while Start is unavailable and Stop available, with the
// words that jobText gives then, otherwise idleText. The window's accessible name carries it after
// its caption (spoken when the window becomes active, and on a change where the toolkit reports it
// whole), the line's description too, and Stop's description while armed, which is spoken when
// the focus comes to Stop after Start. Settled once the handler that changed the buttons has
// returned, so that a stop-and-start inside one handler says nothing in between.
void ExposeJobState(TForm* window, TLabel* line, TButton* start, TButton* stop,
                    std::function<QString()> jobText, const QString& idleText);

} // namespace platform
