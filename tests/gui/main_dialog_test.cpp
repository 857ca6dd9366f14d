// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog as a fresh start shows it, its layout from the template, the About box and
// the two pickers.
#include "core/control/version.h"
#include "gui/about_box.h"
#include "gui/dialog_builder.h"
#include "gui/dialog_template.h"
#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/screen_placement.h"
#include "gui/window_app.h"
#include "tests/gui/gui_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Drives the main dialog through the shared fixture and compares what its widgets report with ids,
// texts and sizes written out in the tests. Controls are reached by numeric id, and one test
// builds the templates on a bare widget instead. Tests that open a further window arm a Repeatedly
// callback first and click afterwards. The callback returns false until the window is visible,
// then inspects it, closes it and returns true. The checks after the click rely on this having
// happened by the time Click returns.
class DialogTest : public WindowFixture {};

TEST_F(DialogTest, FreshStartShowsAnEmptyDialog) {
    WaitForAutoStart();
    EXPECT_EQ(Text(201), "");
    EXPECT_EQ(Text(202), "");
    EXPECT_FALSE(static_cast<QCheckBox*>(dialog->Control(301))->isChecked());
    EXPECT_FALSE(static_cast<QCheckBox*>(dialog->Control(302))->isChecked());
    auto* sizeBox = static_cast<QComboBox*>(dialog->Control(107));
    // Nothing is preselected although the list has ten entries: index -1 goes with an empty edit
    // text, so "Floppy" must not show up as a silent default.
    EXPECT_EQ(sizeBox->currentText(), "");
    EXPECT_EQ(sizeBox->currentIndex(), -1);
    QStringList entries;
    for (int i = 0; i < sizeBox->count(); ++i)
        entries << sizeBox->itemText(i);
    EXPECT_EQ(entries,
              QStringList({"Floppy", "1", "4", "8", "16", "64", "128", "512", "1024", "2048"}));
    EXPECT_EQ(Text(101), "&Split");
    EXPECT_EQ(Text(106), "&Merge");
    EXPECT_EQ(Text(102), "&About");
    EXPECT_EQ(Text(103), "&Quit");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Gauge(), 0);
    EXPECT_FALSE(Runner().Running());

    EXPECT_EQ(Caption(), "Ravelin");
    // Centred on the screen that holds the pointer, inside what its panels leave free.
    const QRect screen = PointerScreen()->availableGeometry();
    // frameGeometry() includes the window manager's frame while size() does not, so this also
    // covers the title bar and borders.
    EXPECT_TRUE(screen.contains(frame->frameGeometry())) << "the window runs off its screen";
    // It is placed before it has a frame, so its frame's width may shift it.
    const int border = (frame->frameGeometry().width() - frame->width()) / 2;
    // With a frame 408 wide around a 400 wide window, border is 4 and the centre may be off by up
    // to 5. The extra pixel absorbs the rounding of QRect::center(), which works in whole pixels.
    EXPECT_LE(std::abs(frame->frameGeometry().center().x() - screen.center().x()), border + 1);
    EXPECT_FALSE(frame->windowIcon().isNull());
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize()) << "the frame can be resized";
    EXPECT_EQ(frame->size(), dialog->size()) << "the frame does not take the dialog's size";
}

TEST_F(DialogTest, TextLimitsAndNoDefaultButton) {
    EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(201))->maxLength(), 1023);
    EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(202))->maxLength(), 1023);
    auto* sizeBox = static_cast<QComboBox*>(dialog->Control(107));
    // lineEdit() is null for a combo box that is not editable, so this line also depends on the
    // size box accepting typed text.
    EXPECT_EQ(sizeBox->lineEdit()->maxLength(), 6);
    // Both flags count: inside a QDialog a push button is autoDefault unless told otherwise, and
    // Enter could then press it even though isDefault() was never set.
    for (int id : {101, 102, 103, 104, 105, 106}) {
        auto* button = static_cast<QPushButton*>(dialog->Control(id));
        EXPECT_FALSE(button->isDefault()) << id;
        EXPECT_FALSE(button->autoDefault()) << id;
    }
}

// Every control of every template is where its dialog units put it, with its text.
TEST_F(DialogTest, BuilderPlacesEveryControlOfEveryTemplate) {
    for (int resource = 1; resource <= 6; ++resource) {
        const DialogTemplate& t = DialogResource(resource);
        QWidget host;
        const BuiltControls built = BuildControls(&host, t);
        // Must stop the test, not just report: the loop below indexes inOrder with the template's
        // positions, and a shorter list would be read past its end.
        ASSERT_EQ(built.inOrder.size(), t.controls.size()) << "resource " << resource;
        const DialogUnits& u = built.units;
        // With a width of zero the expected x would be 0 for every control, and the position
        // checks would pass on a dialog squeezed into one column.
        EXPECT_GT(u.CharWidth(), 0);
        for (std::size_t i = 0; i < t.controls.size(); ++i) {
            const ControlTemplate& c = t.controls[i];
            QWidget* w = built.inOrder[i];
            const std::string where =
                "resource " + std::to_string(resource) + " control " + std::to_string(i);
            // A horizontal unit is a quarter of the character width, a vertical one an eighth of
            // its height. Multiplying comes first because the division truncates: x = 7 with a
            // width of 6 gives 42 / 4 = 10, whereas 7 / 4 * 6 would give 6.
            EXPECT_EQ(w->x(), c.x * u.CharWidth() / 4) << where;
            EXPECT_EQ(w->y(), c.y * u.CharHeight() / 8) << where;
            if (c.kind == ControlKind::Label) {
                // one-line labels may widen to their text, never narrow
                EXPECT_GE(w->width(), c.width * u.CharWidth() / 4) << where;
                EXPECT_EQ(static_cast<QLabel*>(w)->text(), QString::fromUtf8(c.text)) << where;
            } else if (c.kind == ControlKind::PushButton ||
                       c.kind == ControlKind::DefaultPushButton) {
                EXPECT_EQ(w->size(), u.Size(c.width, c.height)) << where;
                auto* button = static_cast<QPushButton*>(w);
                EXPECT_EQ(button->text(), QString::fromUtf8(c.text)) << where;
                // Checked in both directions: a plain push button that became the default would
                // fail here just as a default one that lost the flag.
                EXPECT_EQ(button->isDefault(), c.kind == ControlKind::DefaultPushButton) << where;
            } else if (c.kind == ControlKind::Edit) {
                EXPECT_EQ(w->size(), u.Size(c.width, c.height)) << where;
            } else if (c.kind == ControlKind::CheckBox) {
                // a check box, too, may widen to its text, never narrow
                EXPECT_EQ(w->height(), u.Y(c.height)) << where;
                EXPECT_GE(w->width(), u.X(c.width)) << where;
                // The template's width alone may be too small for the font in use, so the width is
                // also held against what Qt itself asks for.
                EXPECT_GE(w->width(), w->sizeHint().width()) << where << ": its text is cut";
            }
            // Controls with a negative id are reachable only by their position in inOrder. For the
            // others the lookup must return this very widget, so two controls sharing an id in one
            // template would fail here.
            if (c.id >= 0) {
                EXPECT_EQ(built[c.id], w) << where;
            }
        }
    }
    // One past the last resource of the loop above: an unknown number must throw, not return some
    // template.
    EXPECT_THROW(DialogResource(7), std::out_of_range);
}

TEST_F(DialogTest, TabOrderFollowsTheTemplateAndMnemonicsFocusTheirControl) {
    const int order[] = {201, 104, 202, 105, 107, 301, 302, 101, 106, 108, 102, 103};
    // Twelve ids make eleven neighbouring pairs, from 201 to 104 up to 102 to 103. The wrap from
    // the last control back to the first is not checked.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* from = dialog->Control(order[i]);
        QWidget* next = from->nextInFocusChain();
        // labels stay out of the Tab key's way; a combo box chains through its line edit
        while (next && (!(next->focusPolicy() & Qt::TabFocus) || next->parentWidget() == from))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, dialog->Control(order[i + 1])) << "after " << order[i];
    }
    struct Mnemonic {
        const char* label;
        int buddy;
    };
    const Mnemonic mnemonics[] = {{"&Name of the file to split/merge:", 201},
                                  {"&Folder of file fragments:", 202},
                                  {"&KB in each fragment", 107}};
    for (const Mnemonic& m : mnemonics) {
        // Reset for each mnemonic, so a label that is missing cannot pass with the one found
        // before it.
        QLabel* found = nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == m.label) found = label;
        ASSERT_NE(found, nullptr) << m.label;
        // An ampersand in a QLabel works as a shortcut only when the label has a buddy, which is
        // the control that receives the focus.
        EXPECT_EQ(found->buddy(), dialog->Control(m.buddy)) << m.label;
    }
    // Alt+F puts the focus into the folder box.
    dialog->Control(201)->setFocus();
    // The key is sent to the file box, which was given the focus just before, so the folder box
    // can gain it only through the shortcut of "&Folder of file fragments:".
    QTest::keyClick(dialog->Control(201), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(dialog->Control(202)->hasFocus());
}

// The gauge spans the folder box plus one pixel and starts six pixels under the label.
TEST_F(DialogTest, GaugeIsPlacedFromTheFolderBoxAndTheLabel) {
    const QRect folder = dialog->Control(202)->geometry();
    const QRect label = dialog->Control(987)->geometry();
    const QRect gauge = dialog->Gauge()->geometry();
    EXPECT_EQ(gauge.left(), folder.left());
    EXPECT_EQ(gauge.width(), folder.width() + 1);
    EXPECT_EQ(gauge.height(), folder.height() + 1);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A label at top 100 with
    // height 20 has bottom 119, the first row below is 120, and the gauge starts at 126.
    EXPECT_EQ(gauge.top(), label.bottom() + 1 + 6);
    EXPECT_LT(gauge.bottom(), dialog->Control(401)->geometry().top());
    EXPECT_EQ(dialog->Gauge()->Text(), "0%");
    EXPECT_EQ(dialog->Gauge()->BarRole(), QPalette::Highlight);
    EXPECT_EQ(dialog->Gauge()->BackgroundRole(), QPalette::Button);
}

TEST_F(DialogTest, AboutBoxShowsTheBannerPixelForPixel) {
    WaitForAutoStart();
    // Set only once the callback has gone through its checks, so a box that never appeared cannot
    // pass unnoticed.
    bool checked = false;
    Repeatedly check("the About box", [&] {
        auto* about = VisibleTopLevel<AboutBox>();
        if (!about) return false;
        EXPECT_EQ(about->windowTitle(), "Ravelin version 2.0");
        // The package, --version and the man pages give the program's version too.
        EXPECT_STREQ(ProgramVersion(), "2.0");
        const QImage& banner = about->Banner();
        EXPECT_EQ(banner.size(), QSize(32, 276));
        // Compares what is really painted, not just the image handed over. RGB32 carries no alpha,
        // so pixel() gives opaque values for the grabbed side.
        const QImage shown =
            about->BannerControl()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GE(shown.width(), 32);
        EXPECT_GE(shown.height(), 276);
        // Counted, not asserted per pixel: a wrong banner gives one failure with a number instead
        // of up to 32 * 276 = 8832 messages.
        int differing = 0;
        // The size checks above do not stop the test, so the bounds keep pixel() inside a grab
        // that came out too small. In a larger one only the top left 32 by 276 pixels are
        // compared.
        for (int y = 0; y < std::min(276, shown.height()); ++y)
            for (int x = 0; x < std::min(32, shown.width()); ++x)
                differing += shown.pixel(x, y) != banner.pixel(x, y);
        EXPECT_EQ(differing, 0);
        checked = true;
        static_cast<QPushButton*>(about->findChild<QWidget*>("control1"))->click();
        return true;
    });
    Click(102);
    EXPECT_TRUE(checked);
    EXPECT_EQ(VisibleTopLevel<AboutBox>(), nullptr);
}

// Choosing a file changes only the file box; cancelling changes nothing.
TEST_F(DialogTest, BrowseFileTakesThePickedPathOnly) {
    // Fills the inputs with recognisable values first, so that a change to any of those checked
    // below would show.
    Fill("typed.zip", dir / "frag", "128", true, false);
    WriteFile(dir / "picked.zip", "x");
    // Cancelling has to come first: it expects "typed.zip" still in the file box, which the
    // accepting round replaces.
    for (bool accept : {false, true}) {
        Repeatedly pick("the file picker", [&] {
            auto* picker = VisibleTopLevel<QFileDialog>();
            if (!picker) return false;
            EXPECT_EQ(picker->windowTitle(), "Select the file to split/merge");
            if (accept)
                Pick(picker, dir / "picked.zip");
            else
                picker->reject();
            return true;
        });
        Click(104);
        EXPECT_TRUE(pick.Done());
        EXPECT_EQ(Text(201).toStdString(), accept ? (dir / "picked.zip").string() : "typed.zip");
        EXPECT_EQ(Text(202).toStdString(), (dir / "frag").string());
        EXPECT_EQ(Text(107), "128");
        EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(301))->isChecked());
    }
}

// The file picker's filters show their labels, the first one chosen; each lists the files its
// label promises, and "All files" every file, a name without a dot too.
TEST_F(DialogTest, BrowseFileFiltersKeepTheirLabelsAndAllFilesListsEveryFile) {
    WaitForAutoStart();
    // "readme" would be missed by a literal *.* pattern, and "b.tar.gz" belongs to neither of the
    // two narrower filters.
    const std::set<QString> all = {"readme", "a.zip", "tool.exe", "b.tar.gz"};
    for (const QString& name : all)
        WriteFile(dir / name.toStdString(), "x");
    struct Filter {
        const char* label;
        std::set<QString> listed;
    };
    const Filter filters[] = {
        {"All files (*.*)", all},
        {"ZIP archives (*.zip)", {"a.zip"}},
        {"Executable files (*.exe)", {"tool.exe"}},
    };
    bool looked = false;
    Repeatedly look("the file picker", [&] {
        auto* picker = VisibleTopLevel<QFileDialog>();
        if (!picker) return false;
        looked = true;
        auto* model = picker->findChild<QFileSystemModel*>();
        auto* types = picker->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (!model || !types) {
            // ADD_FAILURE with a return, because gtest's ASSERT macros need a function returning
            // void. The picker is rejected here too, so that it does not stay open after the
            // callback has finished.
            ADD_FAILURE() << "the picker has no file list or no filter box";
            picker->reject();
            return true;
        }
        const QString folder = QString::fromStdString(dir.string());
        bool loaded = false;
        // Connected before setDirectory() so the signal cannot be missed. Once true, loaded stays
        // true even if another folder reports later.
        const QMetaObject::Connection watch =
            QObject::connect(model, &QFileSystemModel::directoryLoaded, picker,
                             [&](const QString& path) { loaded = loaded || path == folder; });
        picker->setDirectory(folder);
        EXPECT_TRUE(SpinUntil("the picker to list the folder", [&] { return loaded; }));
        // The slot refers to loaded, a local of this callback, so it must not outlive it.
        QObject::disconnect(watch);
        EXPECT_EQ(types->count(), static_cast<int>(std::size(filters)));
        EXPECT_EQ(types->currentIndex(), 0);
        // What the user can pick: the files listed and not greyed out.
        const auto listed = [&] {
            const QModelIndex root = model->index(folder);
            std::set<QString> names;
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex item = model->index(row, 0, root);
                // Depending on the model's settings, a file the filter rejects is either left out
                // or kept as a disabled row. Testing the flag gives the same set in both cases.
                if (item.flags() & Qt::ItemIsEnabled) names.insert(item.data().toString());
            }
            return names;
        };
        for (int i = 0; i < static_cast<int>(std::size(filters)); ++i) {
            // value(i) yields an empty string where the picker has too few filters, so the label
            // check fails instead of the index running off the list.
            picker->selectNameFilter(picker->nameFilters().value(i));
            EXPECT_EQ(types->currentText(), filters[i].label);
            // The list follows a new filter from the event loop.
            if (!SpinUntil("the list to follow the filter",
                           [&] { return listed() == filters[i].listed; })) {
                // Read again for the message, so it names what was listed when the wait gave up.
                const std::set<QString> shown = listed();
                const QStringList names(shown.begin(), shown.end());
                ADD_FAILURE() << filters[i].label << " lists: " << names.join(", ").toStdString();
            }
        }
        picker->reject();
        return true;
    });
    Click(104);
    EXPECT_TRUE(looked);
    // The picker was rejected after switching filters, and neither may leave anything in the file
    // box.
    EXPECT_EQ(Text(201), "");
}

TEST_F(DialogTest, BrowseFolderTakesThePickedFolderOnly) {
    // The reverse of the file test: here the file name and the second check box are the values
    // that must survive.
    Fill("typed.zip", "typed-folder", "", false, true);
    fs::create_directory(dir / "chosen");
    Repeatedly pick("the folder picker", [&] {
        auto* picker = VisibleTopLevel<QFileDialog>();
        if (!picker) return false;
        EXPECT_EQ(picker->windowTitle(), "Select the file fragments folder");
        // Directory mode makes the picker return a folder, not a file inside it.
        EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
        Pick(picker, dir / "chosen");
        return true;
    });
    Click(105);
    EXPECT_TRUE(pick.Done());
    EXPECT_EQ(Text(202).toStdString(), (dir / "chosen").string());
    EXPECT_EQ(Text(201), "typed.zip");
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(302))->isChecked());
}

} // namespace
} // namespace ravelin::test
