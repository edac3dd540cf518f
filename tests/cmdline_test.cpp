// The command line: keys, a complete job, and the start that the program makes itself.
#include "form_fixture.h"

using namespace platform;

namespace {

// Passes argument lists to Make() and checks the form that results. A table row pairs arguments
// with the expected mode, job, field, confirmation, status and title, and one test walks all the
// rows. A complete job is started inside Make(), so the clock and any expected box must be set up
// before it. The other tests cover a time that cannot be read, odd arguments and a DT value too
// long for its field.
struct KeyCase {
    const char* name;
    QStringList arguments;
    // expected
    bool autoStart;
    // The item of RG1. A minus sign is dropped and larger numbers become 3: -2 gives 2, 7 gives 3,
    // and the most negative 32-bit number, which has no positive counterpart, also gives 3.
    int mode;
    // The item of RG2: 0 for exit, 1 for logon, 2 for reboot.
    int job;
    // TYPEDT writes a first text for its mode, so DT counts only after it: DT=17:00 before
    // TypeDT=0 ends as 0. In mode 2 the clock's time stays whatever DT says. Values are
    // upper-cased, 5pm to 5PM.
    const char* editDT;
    // Only FALSE turns this off, and only with a complete job: NO, an empty value, or Q=FALSE
    // without TYPEDT leaves it on.
    bool confirm;
    // An automatic start need not end armed: mode 3 stays idle, and so does a time that cannot be
    // read.
    Status status;
    // Mode 0 repeats the field's text, as in "Exit 0"; mode 1 shows the computed time, 16:42 plus
    // 30 minutes giving 17:12:00.
    const char* title;
    const char* box = ""; // the default error display's text, when it shows
};

// One case a line.
// clang-format off
const KeyCase kKeyCases[] = {
    {"no keys", {}, false, 3, 0, "17:01", true, Status::Idle, "Exit from Win-95"},
    {"first example", {"job=exit", "TypeDT=0", "DT=17:00", "Q=false"}, true, 0, 0, "17:00", false, Status::Armed, "Exit 17:00"},
    {"second example", {"job=logon", "TypeDT=1", "DT=30"}, true, 1, 1, "30", true, Status::Armed, "LogOn 17:12:00"},
    {"DT before TYPEDT", {"job=exit", "DT=17:00", "TypeDT=0", "Q=false"}, true, 0, 0, "0", false, Status::Armed, "Exit 0"},
    {"TYPEDT alone gives DT", {"job=reboot", "typedt=2"}, true, 2, 2, "16:42:13", true, Status::Armed, "ReBoot 16:42:13"},
    {"timer of one minute", {"job=exit", "typedt=1"}, true, 1, 0, "1", true, Status::Armed, "Exit 16:43:00"},
    {"job alone", {"JOB=REBOOT", "Q=FALSE"}, false, 3, 0, "17:01", true, Status::Idle, "Exit from Win-95"},
    {"key inside an argument", {"XJOB=EXIT", "typedt=0", "dt=18:00"}, true, 0, 0, "18:00", true, Status::Armed, "Exit 18:00"},
    {"JOB=EXIT=NOW", {"JOB=EXIT=NOW", "typedt=0", "dt=18:00"}, true, 0, 0, "18:00", true, Status::Armed, "Exit 18:00"},
    {"JOB=SHUTDOWN", {"JOB=SHUTDOWN", "typedt=0", "dt=18:00"}, false, 3, 0, "17:01", true, Status::Idle, "Exit from Win-95"},
    {"blank before =", {"job=exit", "typedt=0", "DT = 17:00"}, true, 0, 0, "0", true, Status::Armed, "Exit 0"},
    {"blank after =", {"job=exit", "typedt=0", "DT= 17:00"}, true, 0, 0, "17:00", true, Status::Armed, "Exit 17:00"},
    {"TYPEDT=-2", {"job=exit", "TYPEDT=-2"}, true, 2, 0, "16:42:13", true, Status::Armed, "Exit 16:42:13"},
    {"TYPEDT=7", {"job=exit", "TYPEDT=7", "dt=1"}, true, 3, 0, "1", true, Status::Idle, "Exit from Win-95"},
    {"TYPEDT=$2", {"job=exit", "TYPEDT=$2", "dt=1"}, true, 2, 0, "16:42:13", true, Status::Armed, "Exit 16:42:13"},
    {"TYPEDT most negative", {"job=exit", "TYPEDT=-2147483648", "dt=1"}, true, 3, 0, "1", true, Status::Idle, "Exit from Win-95"},
    {"TYPEDT=3", {"job=exit", "TYPEDT=3", "dt=1"}, true, 3, 0, "1", true, Status::Idle, "Exit from Win-95"},
    {"TYPEDT no integer", {"job=exit", "TYPEDT=1O", "dt=1"}, false, 3, 0, "17:01", true, Status::Idle, "Exit from Win-95"},
    {"Q=NO", {"job=exit", "typedt=0", "dt=18:00", "Q=NO"}, true, 0, 0, "18:00", true, Status::Armed, "Exit 18:00"},
    {"Q=", {"job=exit", "typedt=0", "dt=18:00", "Q="}, true, 0, 0, "18:00", true, Status::Armed, "Exit 18:00"},
    {"DT=5pm", {"job=exit", "typedt=0", "DT=5pm"}, true, 0, 0, "5PM", true, Status::Armed, "Exit 5PM"},
    {"DT equal to the stored text", {"job=exit", "typedt=0", "DT=17:01"}, true, 0, 0, "17:01", true, Status::Armed, "Exit 17:01"},
    {"Cyrillic is upper-cased", {"job=exit", "typedt=0", "dt=ж"}, true, 0, 0, "Ж", true, Status::Idle, "Exit from Win-95", "'Ж' is not a valid time."},
};
// clang-format on

} // namespace

TEST_F(Form1Test, CommandLineKeys)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // Modes 1 and 2 take their time from the clock during Make().
        clock.Set(16, 42, 13);
        if (*c.box != 0)
            dialogs.Expect(Box::Exception(QString::fromUtf8(c.box)));
        Make(c.arguments);
        dialogs.ExpectAllShown();
        EXPECT_EQ(form->AutoStart, c.autoStart ? 1 : 0);
        EXPECT_EQ(form->RG1->ItemIndex(), c.mode);
        EXPECT_EQ(form->RG2->ItemIndex(), c.job);
        EXPECT_EQ(form->EditDT->Text(), QString::fromUtf8(c.editDT));
        EXPECT_EQ(form->CheckBox1->Checked(), c.confirm);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(app.Title(), QString::fromUtf8(c.title));
        // Follows the automatic start, not the status, so a job that failed to arm is minimised
        // too.
        EXPECT_EQ(form->WindowState(), c.autoStart ? TWindowState::Minimized : TWindowState::Normal);
        EXPECT_TRUE(form->Timer1->Enabled());
    }
}

TEST_F(Form1Test, ClockTextThatCannotBeReadIsShownAndTheWindowStillStartsMinimised)
{
    dialogs.Expect(Box::Exception("'25:00' is not a valid time."));
    Make({"job=exit", "typedt=0", "dt=25:00"});
    dialogs.ExpectAllShown();
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_EQ(form->WindowState(), TWindowState::Minimized);
    EXPECT_EQ(form->Edit2->Text(), "25:00");
}

TEST_F(Form1Test, AnyArgumentIsReadWithoutHarm)
{
    const QString huge = QStringLiteral("DT=") + QString(100000, u'9');
    // None of these forms a complete job: there is an overlong DT, a job of unreadable bytes, a
    // TYPEDT holding a null character and a null string.
    Make({huge, QString::fromLocal8Bit("job=\xff\xfe\x80"), QStringLiteral("typedt=\u0000"), QString()});
    EXPECT_EQ(form->AutoStart, 0);
    EXPECT_EQ(status(), Status::Idle);
}

TEST_F(Form1Test, DTValueThatDoesNotFitTheFieldIsRefusedNeverCut)
{
    const QString tooLong =
        QStringLiteral("Текст не помещается в поле DT : допускается не более 32767 символов !");
    struct Case {
        int zeros;
        bool fits;
    };
    // MaxLength - 1 zeros and the final 5 fill the field exactly. With the 5 at the end, a cut
    // value would mean zero minutes instead of five.
    for (const Case c : {Case{TEdit::MaxLength - 1, true}, Case{40000, false}}) {
        SCOPED_TRACE(c.zeros);
        clock.Set(16, 42, 13);
        const QString dt = QStringLiteral("dt=") + QString(c.zeros, u'0') + u'5';
        if (!c.fits)
            dialogs.Expect(Box::Error(tooLong));
        Make({"job=exit", "typedt=1", "q=false", dt});
        if (c.fits) {
            EXPECT_EQ(status(), Status::Armed);
            EXPECT_EQ(app.Title(), "Exit 16:47:00"); // five minutes, not none
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            EXPECT_EQ(dialogs.shown, (std::vector<Box>{{"error", "Error", tooLong}}));
            EXPECT_EQ(status(), Status::Idle);
            EXPECT_EQ(form->WindowState(), TWindowState::Normal);
            EXPECT_EQ(form->EditDT->Text(), "17:01");
            // A job armed with a cut value would be due in this very minute, so the tick would
            // expose it.
            form->Timer1Timer(nullptr);
            EXPECT_TRUE(sessionEnd.requests.empty());
        }
        // The next round compares the whole list of boxes, so it must start empty.
        dialogs.shown.clear();
    }
}
