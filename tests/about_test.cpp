// The About window: help text, labels, and showing and hiding it from the main window.
#include "About/About.h"
#include "form_fixture.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <memory>

using namespace platform;

// HelpLines() is the one source checked twice here: against the stored bytes, then against what
// the memo shows.
TEST(AboutBox, HelpTextIsExactToTheByte)
{
    QFile fixture(QStringLiteral(KYD32_TEST_FIXTURES "/helptext.txt"));
    // Opened without QIODevice::Text, so line ends are not translated and a carriage return in the
    // file would fail the comparison.
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray expected = fixture.readAll();
    EXPECT_EQ(HelpLines().size(), 53);
    // join() puts newlines only between lines, 52 for 53 lines; the added one ends the last line,
    // as in the file.
    EXPECT_EQ((HelpLines().join(u'\n') + u'\n').toUtf8(), expected);

    TAboutBox about;
    EXPECT_EQ(about.Memo1->toPlainText(), HelpLines().join(u'\n'));
    EXPECT_EQ(about.Memo1->document()->blockCount(), 53); // the empty last line included
}

TEST(AboutBox, LayoutAndPaintOrder)
{
    TAboutBox about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(367, 297));
    // Equal minimum and maximum sizes are what setFixedSize() leaves, so the user cannot resize
    // the window.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    const struct {
        QWidget* control;
        QRect place;
        const char* text;
        bool bold;
        QColor colour;
    } labels[] = {
        {about.ProductName, {88, 16, 119, 13}, "Программа  KYD32", true, clWhite},
        {about.Version, {88, 40, 138, 13}, "Версия 1.00  от  16.09.1999", false, clBlack},
        {about.Copyright, {8, 72, 239, 13}, nullptr, true, clGray},
        {about.Label1, {8, 88, 127, 13}, nullptr, false, clBlack},
        {about.Label2, {7, 71, 239, 13}, nullptr, true, clBlack},
        {about.Label3, {87, 15, 119, 13}, "Программа  KYD32", true, clBlack},
    };
    // Painted in this order, each over the ones before it.
    const QObjectList children = about.Panel1->children();
    // Starts at -1 so that index 0 passes. indexOf() also gives -1 for a label that is not a
    // direct child of Panel1, which then fails the order check.
    qsizetype previous = -1;
    for (const auto& l : labels) {
        // The cast is unchecked: a control added to the table must be a TLabel.
        auto* label = static_cast<TLabel*>(l.control);
        SCOPED_TRACE(label->text().toStdString());
        // Sized to the text: the place and height bind, the width is at least the given one.
        EXPECT_EQ(label->pos(), l.place.topLeft());
        EXPECT_EQ(label->height(), l.place.height());
        EXPECT_GE(label->width(), l.place.width());
        EXPECT_GE(label->width(), label->sizeHint().width());
        // A null text in the table leaves the wording unchecked; the two credit labels are
        // compared with each other below.
        if (l.text) {
            EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
        }
        EXPECT_EQ(label->font().bold(), l.bold);
        EXPECT_EQ(label->FontColor(), l.colour);
        EXPECT_GT(children.indexOf(label), previous);
        previous = children.indexOf(label);
    }
    EXPECT_EQ(about.Copyright->text(), about.Label2->text()); // one credit text in both
    EXPECT_FALSE(about.Copyright->autoFillBackground());
    EXPECT_EQ(about.ProgramIcon->geometry(), QRect(8, 8, 65, 57));
    // The picture is 32 by 32 and the label 65 by 57, so it fills the label only when scaled.
    EXPECT_TRUE(about.ProgramIcon->hasScaledContents());
    EXPECT_EQ(ProgramPicture().size(), QSize(32, 32));
    EXPECT_EQ(about.Memo1->geometry(), QRect(8, 104, 337, 137));
    EXPECT_EQ(about.OKButton->geometry(), QRect(151, 268, 75, 25));
    EXPECT_TRUE(about.OKButton->isDefault());
}

TEST(AboutBox, HelpTextCanBeSelectedButNotChanged)
{
    TAboutBox about;
    about.show();
    about.Memo1->setFocus();
    QTest::keyClicks(about.Memo1, "xyz");
    QTest::keyClick(about.Memo1, Qt::Key_Return); // the text's, not OK's
    EXPECT_EQ(about.Memo1->toPlainText(), HelpLines().join(u'\n'));
    EXPECT_TRUE(about.isVisible());
    EXPECT_TRUE(about.Memo1->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(Form1Test, QuestionMarkShowsOneAboutWindowWhereItWasLeft)
{
    Make();
    form->show();
    TAboutBox about;
    form->AboutBox = &about;

    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_TRUE(about.isVisible());
    EXPECT_EQ(about.FormStyle(), TFormStyle::Normal); // in front once, then an ordinary window
    // Activation arrives through the event loop, and focusWidget() is null until a window of the
    // program is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    EXPECT_EQ(QApplication::focusWidget(), about.Memo1);
    QTest::keyClick(about.Memo1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), about.OKButton);

    // A place of the test's own choosing: TForm centres a window only at its first Show(), so the
    // next showing must leave it at (40, 30).
    about.move(40, 30);
    QTest::keyClick(about.OKButton, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.pos(), QPoint(40, 30));
    QTest::mouseClick(form->Button4, Qt::LeftButton); // again: the same window, still shown
    EXPECT_TRUE(about.isVisible());

    // Counts by type over the top-level windows, hidden ones too, so a second About window made by
    // a click would give 2.
    int aboutBoxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        aboutBoxes += dynamic_cast<TAboutBox*>(w) != nullptr;
    EXPECT_EQ(aboutBoxes, 1);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->isEnabled()); // modeless
}

// Exercises TForm::changeEvent(): the main form, when minimised, hides the program's other visible
// forms and remembers them, then shows those again when restored.
TEST_F(Form1Test, AboutWindowGoesToTheTaskbarWithTheMainWindowAndComesBack)
{
    Make();
    form->show();
    TAboutBox about;
    form->AboutBox = &about;
    form->Button4Click(nullptr);
    // Only a visible window is taken along, so without this the checks below would prove nothing.
    ASSERT_TRUE(about.isVisible());
    form->showMinimized();
    EXPECT_FALSE(about.isVisible());
    form->showNormal();
    EXPECT_TRUE(about.isVisible());
}

TEST(AboutBox, OkStaysTheDefaultAndEnterPressesItOnlyFromOk)
{
    TAboutBox about;
    about.show();
    ASSERT_TRUE(Activate(&about));
    ASSERT_EQ(QApplication::focusWidget(), about.Memo1);
    // Through the window, as the keyboard does: to OK and back leaves OK the default button.
    QTest::keyClick(about.windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about.OKButton);
    QTest::keyClick(about.windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about.Memo1);
    EXPECT_TRUE(about.OKButton->isDefault());
    // The focus is on the memo here, so none of these keys may reach OK, although it is the
    // default button.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(about.windowHandle(), key);
        EXPECT_TRUE(about.isVisible()) << key;
    }
    QTest::keyClick(about.windowHandle(), Qt::Key_Tab);
    QTest::keyClick(about.windowHandle(), Qt::Key_Enter);
    EXPECT_FALSE(about.isVisible());
}

// The form gets its About window from CreateAboutBox on demand and keeps the pointer; the test's
// unique_ptr owns the window.
TEST_F(Form1Test, AboutWindowIsBuiltByTheFirstQuestionMarkOnly)
{
    Make();
    form->show();
    std::unique_ptr<TAboutBox> built;
    int builds = 0;
    form->CreateAboutBox = [&] {
        ++builds;
        built = std::make_unique<TAboutBox>();
        return built.get();
    };
    EXPECT_EQ(form->AboutBox, nullptr);

    // The first pass builds the window; the second must reuse it, or builds would reach 2.
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        ASSERT_NE(form->AboutBox, nullptr);
        EXPECT_EQ(form->AboutBox, built.get());
        EXPECT_TRUE(built->isVisible());
        // Closes the window through OnClick, so the next pass has to show it again.
        built->OKButton->Click();
    }
    EXPECT_EQ(builds, 1);
}
