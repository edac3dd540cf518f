#pragma once
// A main window wired to fakes: a settable clock, scripted boxes, a recording requester, a
// recording notification, a clock gap on demand, a recording status icon and a recording inhibitor.
#include "fakes.h"
#include "kyd1/kyd1.h"
#include "platform/process/application.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Makes a shown window the active one, as a click on it does, and waits until it is.
[[nodiscard]] inline bool Activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

enum class Status { Idle, Armed, Frozen, Both };

class Form1Test : public ::testing::Test {
protected:
    FakeClock clock;
    FakeDialogs dialogs;
    RecordingSessionEnd sessionEnd;
    FakePermissionCheck permission;
    RecordingNotification notification;
    FakeClockGap clockGap;
    RecordingStatusIcon statusIcon;
    RecordingInhibitor inhibitor;
    platform::TApplication app{dialogs};
    platform::TimeFormat format = TwentyFourHour();
    // Declared last, so it is destroyed before the fakes and the application it was built with.
    std::unique_ptr<TForm1> form;

    static platform::TimeFormat TwentyFourHour()
    {
        platform::TimeFormat f;
        f.twelveHour = false;
        f.hourLeadingZero = true;
        f.shortDate = QStringLiteral("dd/mm/yyyy");
        f.dateSeparator = QStringLiteral(".");
        return f;
    }

    TForm1& Make(const QStringList& arguments = {})
    {
        app.SetTitle(QStringLiteral("Exit from Win-95"));
        form = std::make_unique<TForm1>(TForm1Services{clock, dialogs, sessionEnd, permission, format,
                                                       notification, clockGap, statusIcon, inhibitor},
                                        arguments);
        app.SetMainForm(form.get());
        return *form;
    }

    Status status() const
    {
        const bool start = form->Button1->Enabled(), stop = form->Button2->Enabled();
        if (start && stop)
            return Status::Both;
        if (start)
            return Status::Idle;
        return stop ? Status::Armed : Status::Frozen;
    }

    bool armedLook() const
    {
        return form->Label2->Color() == platform::clRed && form->Label2->FontColor() == platform::clWhite;
    }
    bool idleLook() const
    {
        return form->Label2->Color() == platform::clBtnFace && form->Label2->FontColor() == platform::clBlack;
    }

    // Start as a user's click: an error escaping it reaches the default error display.
    void PressStart()
    {
        platform::Guarded([this] { form->Button1->Click(); });
    }

    // The settings go in before Start because changing one afterwards disarms the job. A failed
    // ASSERT_EQ leaves this helper alone; the calling test runs on.
    void Arm(int mode, const QString& text, int job = 0)
    {
        form->RG1->SetItemIndex(mode);
        form->RG2->SetItemIndex(job);
        form->EditDT->SetText(text);
        PressStart();
        ASSERT_EQ(status(), Status::Armed);
        dialogs.shown.clear();
    }
};
