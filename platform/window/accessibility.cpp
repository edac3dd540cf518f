#include "platform/window/accessibility.h"

#include "platform/window/controls.h"
#include "platform/window/form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QTimer>

namespace platform {

namespace {

// A form's role is read from its window type whenever asked: Qt makes and keeps the interface as
// early as the first caption (6.8 does at setWindowTitle), which may come before the form is made
// a dialog.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm* form) : QAccessibleWidget(form, QAccessible::Window) {}
    QAccessible::Role role() const override
    {
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
};

// Asked for every class of an object's ancestry, most derived first; answers for our own kinds only.
QAccessibleInterface* MendedRole(const QString&, QObject* object)
{
    if (auto* form = dynamic_cast<TForm*>(object))
        return new FormAccessible(form);
    if (auto* panel = dynamic_cast<TPanel*>(object))
        return new QAccessibleWidget(panel, QAccessible::Pane);
    return nullptr;
}

class JobState : public QObject {
public:
    JobState(TForm* window, TLabel* line, TButton* start, TButton* stop, std::function<QString()> jobText,
             const QString& idleText)
        : QObject(window), window_(window), line_(line), start_(start), stop_(stop),
          jobText_(std::move(jobText)), idleText_(idleText)
    {
        start->installEventFilter(this);
        stop->installEventFilter(this);
        Settle();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] { Settle(); });
        }
        return false;
    }

private:
    void Settle()
    {
        pending_ = false;
        const bool armed = !start_->isEnabled() && stop_->isEnabled();
        const QString state = armed ? jobText_() : idleText_;
        line_->setAccessibleDescription(state);
        // Where the focus goes after Start: screen readers speak a focused button's description.
        stop_->setAccessibleDescription(armed ? state : QString());
        const QString name = window_->Caption() + QStringLiteral(" : ") + state;
        if (window_->accessibleName() != name)
            window_->setAccessibleName(name);
    }

    TForm* window_;
    TLabel* line_;
    TButton* start_;
    TButton* stop_;
    std::function<QString()> jobText_;
    QString idleText_;
    bool pending_ = false;
};

} // namespace

void InstallAccessibleRoles()
{
    QAccessible::installFactory(MendedRole);
}

void DescribeByChoice(QWidget* field, const TRadioGroup* group, const QStringList& texts)
{
    // By the checked item: the group learns of a user's choice only after its items have.
    auto follow = [field, group, texts] {
        QString text;
        for (int i = 0; i < group->Count() && i < texts.size(); ++i)
            if (group->ItemButton(i)->isChecked())
                text = texts[i];
        field->setAccessibleDescription(text);
    };
    for (int i = 0; i < group->Count(); ++i)
        QObject::connect(group->ItemButton(i), &QAbstractButton::toggled, field, follow);
    follow();
}

void ExposeJobState(TForm* window, TLabel* line, TButton* start, TButton* stop,
                    std::function<QString()> jobText, const QString& idleText)
{
    new JobState(window, line, start, stop, std::move(jobText), idleText);
}

} // namespace platform
