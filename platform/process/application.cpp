#include "platform/process/application.h"

#include <QApplication>
#include <cstdio>

namespace platform {

TApplication* Application = nullptr;

TApplication::TApplication(IExceptionDisplay& exceptions) : exceptions_(exceptions)
{
    Application = this;
}

TApplication::~TApplication()
{
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const QString& title)
{
    title_ = title;
    if (mainForm_)
        mainForm_->ApplicationTitleChanged();
}

void TApplication::SetMainForm(IMainWindow* form)
{
    mainForm_ = form;
    if (form)
        form->ApplicationTitleChanged();
}

int TApplication::Run()
{
    if (mainForm_ && !ran_)
        mainForm_->ShowFirstTime();
    ran_ = true;
    QApplication::exec();
    return 0;
}

QString TApplication::ErrorText(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

void TApplication::ShowException(const std::exception& error)
{
    exceptions_.ExceptionBox(title_, ErrorText(QString::fromUtf8(error.what())));
}

void Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
        else
            std::fprintf(stderr, "kyd32: %s\n", error.what());
    }
}

} // namespace platform
