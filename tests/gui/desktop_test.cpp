// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a desktop user meets it: the desktop's font in every dialog, the About box's
// banner over its whole control, "Floppy" whole in its box, the focus back on the field at
// fault after an input error, dropped files and folders, and where the pickers open.
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "gui/about_box.h"
#include "gui/dialog_template.h"
#include "gui/main_dialog.h"
#include "gui/prompt_dialog.h"
#include "tests/gui/gui_support.h"

#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// The desktop's font for as long as it lives, then the one before.
class DesktopFont {
  public:
    explicit DesktopFont(int points) : saved_(QApplication::font()) {
        QFont font = saved_;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(saved_); }

  private:
    QFont saved_;
};

class DesktopTest : public WindowFixture {};

TEST_F(DesktopTest, TheDesktopFontReachesTheWindowTheAboutBoxAndThePrompts) {
    const QSize usual = MainDialog(jobs).size();
    const DesktopFont large(14);
    MainDialog main(jobs);
    AboutBox about(&main);
    EXPECT_EQ(main.font().pointSize(), 14);
    EXPECT_EQ(about.font().pointSize(), 14);
    EXPECT_EQ(main.Control(IdFileBox)->font().pointSize(), 14);
    for (PromptKind kind :
         {PromptKind::ChangeDisk, PromptKind::InsertDisk, PromptKind::LoadChecksums}) {
        PromptRequest request;
        request.kind = kind;
        PromptDialog prompt(&main, request);
        EXPECT_EQ(prompt.font().pointSize(), 14) << static_cast<int>(kind);
        EXPECT_EQ(prompt.NameField()->font().pointSize(), 14) << static_cast<int>(kind);
    }
    // The layout grows with the font instead of cutting it.
    EXPECT_GT(main.width(), usual.width());
    EXPECT_GT(main.height(), usual.height());
}

// Every pixel of the banner's control comes from the banner: the picture one to one, and below
// and beside it the picture's last row and column carried on; nothing black, nothing unpainted.
TEST_F(DesktopTest, TheBannerFillsItsWholeControl) {
    const DesktopFont large(14);
    AboutBox about(dialog);
    about.show();
    Settle();
    StaticBitmap* control = about.BannerControl();
    const QImage banner = about.Banner().convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(control->height(), banner.height()) << "the control is no taller than the picture";
    const QImage shown = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), control->size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb expected =
                banner.pixel(std::min(x, banner.width() - 1), std::min(y, banner.height() - 1));
            differing += shown.pixel(x, y) != expected;
        }
    EXPECT_EQ(differing, 0);
}

// At twice the density the sharp picture is drawn, pixel for pixel, not the plain one doubled.
TEST_F(DesktopTest, TheBannerIsSharpAtTwiceTheDensity) {
    AboutBox about(dialog);
    StaticBitmap* control = about.BannerControl();
    QImage rendered(control->size() * 2, QImage::Format_RGB32);
    rendered.setDevicePixelRatio(2);
    rendered.fill(Qt::black);
    control->render(&rendered);
    const QImage sharp = LoadSharpBanner().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sharp.size(), QSize(64, 552));
    int differing = 0;
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x)
            differing += rendered.pixel(x, y) != sharp.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// The text field of the size box, as its style lays it out.
QRect SizeField(QComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        box);
}

// Its longest values: "Floppy" and the six digits it takes, which in most fonts run wider.
TEST_F(DesktopTest, TheSizeBoxShowsItsLongestValueWholeAtEveryFontSize) {
    for (int points : {8, 9, 12, 14, 20}) {
        const DesktopFont font(points);
        MainDialog main(jobs);
        auto* box = static_cast<QComboBox*>(main.Control(IdSize));
        const QFontMetrics metrics(box->font());
        for (const char* digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
            for (const QString& value : {QStringLiteral("Floppy"), QString(6, *digit)}) {
                // A line edit keeps two pixels of margin each side and one for the cursor.
                EXPECT_GE(SizeField(box).width() - 5, metrics.horizontalAdvance(value))
                    << points << " points: " << value.toStdString() << " is cut";
            }
        QLabel* label = nullptr;
        for (QLabel* l : main.findChildren<QLabel*>())
            if (l->buddy() == box) label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_GT(label->geometry().left(), box->geometry().right())
            << points << " points: the size box runs under its label";
    }
}

// After each kind of wrong input, once its message is answered, the focus is on the field at
// fault, not on the button that was pressed.
struct InputErrorCase {
    const char* name;
    int button; // Split or Merge
    const char* file;
    const char* folder;
    const char* size;
    std::size_t sourceSize; // 0: no source file
    int field;
    const char* message; // how the message starts
};

void PrintTo(const InputErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class InputErrorTest : public WindowFixture, public ::testing::WithParamInterface<InputErrorCase> {
  protected:
    BoxAnswerer boxes;
};

TEST_P(InputErrorTest, FocusGoesBackToTheFieldAtFault) {
    const InputErrorCase& c = GetParam();
    if (c.sourceSize) MakeSource(c.sourceSize);
    const auto inDir = [this](const char* name) {
        return *name ? (dir / name).string() : std::string();
    };
    Fill(inDir(c.file), inDir(c.folder), c.size);
    auto* button = static_cast<QPushButton*>(dialog->Control(c.button));
    button->setFocus(); // as a mouse click leaves it
    boxes.AnswerWith(Answer::Ok);
    Click(c.button);
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_THAT(boxes.Seen()[0].text, ::testing::StartsWith(c.message));
    QWidget* focused = frame->focusWidget();
    QWidget* expected = dialog->Control(c.field);
    EXPECT_TRUE(focused == expected || (focused && focused->parentWidget() == expected))
        << "focus on " << (focused ? focused->objectName().toStdString() : "nothing");
    EXPECT_EQ(boxes.Unexpected(), 0);
}

const InputErrorCase InputErrorCases[] = {
    {"WrongSize", IdSplit, "big.zip", "frag", "abc", 1000, IdSize, "     Incorrect  fragment"},
    {"NoFolder", IdSplit, "big.zip", "", "64", 1000, IdFolderBox, "    The name of the file fr"},
    {"NoFile", IdMerge, "", "frag", "64", 0, IdFileBox, "    The name of the file to"},
    {"DeviceName", IdSplit, "aux.zip", "frag", "64", 0, IdFileBox, "     Ports  logical"},
    {"MissingSource", IdSplit, "missing.zip", "frag", "64", 0, IdFileBox, "   Error opening"},
    {"MissingFolderInAMerge", IdMerge, "big.zip", "nowhere", "64", 0, IdFolderBox,
     "     Can't find the file fragments folder"},
    {"FolderWithoutParent", IdSplit, "big.zip", "no/such", "64", 1000, IdFolderBox,
     "     Can't find the file fragments folder"},
    {"SourceNoLargerThanAFragment", IdSplit, "big.zip", "frag", "64", 1000, IdSize,
     "   Nothing to do"},
    {"NoFirstFragment", IdMerge, "big.zip", ".", "64", 0, IdFileBox,
     "    Can't find the first fragment"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputErrorTest, ::testing::ValuesIn(InputErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends a drag that enters the dialog and is dropped there, as a file manager's would.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(DesktopTest, ADroppedFileFillsTheFileBoxAndAFolderTheFolderBox) {
    Fill("typed.zip", dir / "typed", "64");
    WriteFile(dir / "dropped.zip", "x");
    fs::create_directory(dir / "fragments");
    const auto url = [](const fs::path& p) {
        return QUrl::fromLocalFile(QString::fromStdString(p.string()));
    };
    EXPECT_TRUE(Drop(dialog, {url(dir / "dropped.zip")}));
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "dropped.zip").string());
    EXPECT_EQ(Text(IdFolderBox).toStdString(), (dir / "typed").string());
    EXPECT_TRUE(Drop(dialog, {url(dir / "fragments")}));
    EXPECT_EQ(Text(IdFolderBox).toStdString(), (dir / "fragments").string());
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "dropped.zip").string());
    // A drop on the file box itself is the dialog's too, not text pasted into the box.
    EXPECT_TRUE(Drop(dialog->Control(IdFileBox), {url(dir / "fragments")}));
    EXPECT_EQ(Text(IdFolderBox).toStdString(), (dir / "fragments").string());
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "dropped.zip").string());
    // What is not a local path is refused.
    EXPECT_FALSE(Drop(dialog, {QUrl(QStringLiteral("https://example.org/big.zip"))}));
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "dropped.zip").string());
}

// The folder a Browse picker shows when it opens, for what the box holds.
struct PickerCase {
    const char* name;
    int browse; // the Browse button of the file box or of the folder box
    const char* typed;
    const char* opensIn; // relative to the test's folder; "~" for the home folder
};

void PrintTo(const PickerCase& c, std::ostream* os) {
    *os << c.name;
}

class PickerStartTest : public WindowFixture, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(PickerStartTest, OpensInTheTypedPathsFolder) {
    const PickerCase& c = GetParam();
    fs::create_directories(dir / "data" / "frag");
    WriteFile(dir / "data" / "big.zip", "x");
    const std::string savedStart = StartDirectory;
    StartDirectory = dir.string(); // relative paths are the user's, from where the program started
    const bool fileBox = c.browse == IdBrowseFile;
    const std::string typed = *c.typed == '/' ? (dir / (c.typed + 1)).string() : c.typed;
    if (fileBox)
        Fill(typed, "", "64");
    else
        Fill("", typed, "64");
    std::string shown;
    Repeatedly cancel("the picker", [&] {
        auto* picker = VisibleTopLevel<QFileDialog>();
        if (!picker) return false;
        shown = picker->directory().absolutePath().toStdString();
        picker->reject();
        return true;
    });
    Click(c.browse);
    StartDirectory = savedStart;
    const std::string expected =
        std::string(c.opensIn) == "~" ? QDir::homePath().toStdString() : (dir / c.opensIn).string();
    EXPECT_EQ(fs::path(shown), fs::path(expected));
}

const PickerCase PickerCases[] = {
    {"AbsoluteFile", IdBrowseFile, "/data/big.zip", "data"},
    {"RelativeFile", IdBrowseFile, "data/big.zip", "data"},
    {"FileStillToBeMade", IdBrowseFile, "data/new.zip", "data"},
    {"FileInAMissingFolder", IdBrowseFile, "nowhere/big.zip", "~"},
    {"EmptyFileBox", IdBrowseFile, "", "~"},
    {"ExistingFolder", IdBrowseFolder, "data/frag", "data/frag"},
    {"FolderStillToBeMade", IdBrowseFolder, "/data/new", "data"},
    {"EmptyFolderBox", IdBrowseFolder, "", "~"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PickerStartTest, ::testing::ValuesIn(PickerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ravelin::test
