// SPDX-License-Identifier: GPL-3.0-or-later
// The window in German: started under a German locale, its own texts, the core's messages and
// progress (each template translated before its values go in), a prompt and Qt's own buttons
// are German; under any other locale the texts stay exactly as they are.
#include "core/job/ask_user.h"
#include "core/job/message_style.h"
#include "core/split/split_to_folder.h"
#include "gui/answer_dialog.h"
#include "gui/dialog_template.h"
#include "gui/prompt_dialog.h"
#include "gui/translation.h"
#include "tests/gui/gui_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

TEST(Translation, TheWindowStartedUnderAGermanLocaleSpeaksGerman) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GermanChild.*")});
    ASSERT_TRUE(child.waitForFinished(static_cast<int>(WaitLimit.count())))
        << "the German window did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
}

// A template filled with its values, as the translated one is filled.
TEST(Translation, ATemplateTakesItsValuesInOrder) {
    EXPECT_EQ(
        FillTemplate(QStringLiteral("Gesamt:  %llu KB, %s: %5zu %%"), {"320", "a %s", "   42"}),
        QStringLiteral("Gesamt:  320 KB, a %s:    42 %"));
    // Without a translation the core's text stays as it was made.
    const std::string made = Format("   All %llu fragments are present and intact. \t", 6ULL);
    EXPECT_EQ(TranslatedText(made), made);
}

// Run only as the child above, under the German locale: the program's start (window_main.cpp)
// loads the translations the same way.
class GermanChild : public WindowFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance()))
            << "no German translation for " << QLocale().name().toStdString();
        WindowFixture::SetUp();
    }
    BoxAnswerer boxes;
};

TEST_F(GermanChild, WindowMessagesProgressAndPromptsAreGerman) {
    // The window's own texts.
    EXPECT_EQ(Text(IdSplit), "&Teilen");
    EXPECT_EQ(Text(IdMerge), "&Verbinden");
    EXPECT_EQ(Text(IdQuit), "B&eenden");
    EXPECT_EQ(dialog->Control(IdBrowseFolder)->accessibleName(), "Den Ordner der Fragmente suchen");
    // German runs longer than English: no button or check box cuts its text.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    bool labelled = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        labelled |= label->text() == "&Name der Datei zum Teilen/Zusammenfügen:";
    EXPECT_TRUE(labelled);

    // A job's progress, made by the core from German templates.
    const fs::path source = MakeSource(5 * 65536 + 100);
    Fill(source, dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  3");
    Click(IdSplit);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    ExpectShown("Gesamt:  320 KB    Verarbeitet: 192 KB\nAktuelles Fragment  3   von  6",
                "Ravelin  -  59 %", 59);
    EXPECT_EQ(Text(IdSplit), "&Stopp");
    // The core's question, with Qt's own buttons in German too.
    QStringList buttons;
    boxes.AnswerWith(Answer::No, [&] {
        if (QMessageBox* box = VisibleMessageBox())
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
    });
    Press(Qt::Key_Escape, dialog->Control(IdFileBox));
    holding.Release();
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "    Möchten Sie diesen Vorgang abbrechen? \t");
    EXPECT_EQ(boxes.Seen()[0].caption, "Stopp - Ravelin");
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"&Ja", "&Nein"}));

    // An error message with values, and a prompt with a line the core made.
    boxes.AnswerWith(Answer::Ok);
    Fill(dir / "missing.zip", dir / "frag", "64");
    Click(IdSplit);
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(boxes.Seen()[1].caption, "Fehler  - Ravelin");
    EXPECT_EQ(boxes.Seen()[1].text.rfind("   Fehler beim Öffnen der Quelldatei: \t\n   ", 0), 0u)
        << boxes.Seen()[1].text;

    PromptRequest prompt;
    prompt.kind = PromptKind::ChangeDisk;
    prompt.folder = dir.string() + "/";
    prompt.name = "big.zip.2";
    QString title;
    QString line;
    QStringList promptButtons;
    boxes.AnswerPrompt(static_cast<int>(PromptKind::ChangeDisk), 2, [&] {
        auto* ask = VisibleTopLevel<PromptDialog>();
        if (!ask) return;
        title = ask->windowTitle();
        line = ask->Line(1)->text();
        for (QAbstractButton* button : ask->findChildren<QAbstractButton*>())
            promptButtons << button->text();
    });
    PromptReply reply;
    TestThread worker([&] {
        prompt.line1 = Format("Disk number  %lld  is full, current fragment is saved.", 2LL);
        reply = Window().RunPrompt(prompt);
    });
    worker.Join("the prompt from the worker", WaitLimit, SpinOnce);
    EXPECT_EQ(title, "Datenträger wechseln - Ravelin");
    EXPECT_EQ(line, "Datenträger Nummer  2  ist voll, das aktuelle Fragment ist gespeichert.");
    EXPECT_TRUE(promptButtons.contains("Abbrechen")) << promptButtons.join(", ").toStdString();
    EXPECT_TRUE(promptButtons.contains("&Fragmentname..."))
        << promptButtons.join(", ").toStdString();
    EXPECT_EQ(reply.button, PromptButton::Other);
}

// The size list's "Floppy" is a value the job compares, never translated; the label beside the
// box and the box's description are, and the German label keeps clear of the check boxes.
TEST_F(GermanChild, FloppyStaysWhileTheSizeBoxLabelIsGerman) {
    auto* size = static_cast<QComboBox*>(dialog->Control(IdSize));
    QLabel* label = nullptr;
    for (QLabel* each : dialog->findChildren<QLabel*>())
        if (each->buddy() == size) label = each;
    ASSERT_NE(label, nullptr);
    Fill("", "", "Floppy");
    EXPECT_EQ(size->itemText(0), "Floppy");
    EXPECT_EQ(label->text(), "Fragment je Dis&kette");
    EXPECT_EQ(size->accessibleName(), "Fragment je Diskette");
    EXPECT_EQ(size->accessibleDescription(),
              "Eine Zahl von KB, oder Floppy für Fragmente, die über Wechseldatenträger verteilt "
              "werden");
    EXPECT_LT(label->geometry().right(), dialog->Control(IdRemoveSource)->geometry().left());
    EXPECT_LE(label->sizeHint().width(), label->width());
    Fill("", "", "64");
    EXPECT_EQ(label->text(), "&KB je Fragment");
}

// Verify's box: the core's verdict lines, its faults and the recovery data's summary, each
// template translated with its values, and the box's own Repair.
TEST_F(GermanChild, VerifysFaultsAndRecoveryLinesAreGerman) {
    const fs::path source = MakeSource(4 * 65536 + 1000);
    description.kind = Direction::Split;
    description.recoverySlices = 2;
    ASSERT_TRUE(Run(SplitToFolder, source, dir / "frag", 65536, false, true).Succeeded());
    fs::remove(source);
    fs::remove(dir / "frag" / "big.zip.2");
    std::string bytes = ReadFile(dir / "frag" / "big.zip.4");
    bytes[10] ^= 0x20;
    WriteFile(dir / "frag" / "big.zip.4", bytes);

    Fill(source, dir / "frag", "", false, true);
    QStringList buttons;
    boxes.AnswerWith(Answer::Ok, [&] {
        if (auto* box = VisibleTopLevel<AnswerDialog>())
            for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
                buttons << button->text();
    });
    Click(IdVerify);
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text,
              "   Ravelin hat Fehler im Satz der Fragmente gefunden: \t\n   Nr.  2: fehlt \t\n   "
              "Nr.  4: Prüfsummenpaar weicht ab, SHA-256 weicht ab \t\n   "
              "Wiederherstellungsdaten: fehlend: Fragment 2, beschädigt: Fragment 4; reparierbar "
              "mit 2 der 2 Wiederherstellungsblöcke. \t");
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"&Reparieren", "OK"}));

    // A value made of the core's templates is translated; a name that holds one is not.
    const std::string fault = Format("missing");
    EXPECT_EQ(TranslatedText(Format("\n   No  %llu: %s \t", 2ULL, fault.c_str())),
              "\n   Nr.  2: fehlt \t");
    EXPECT_EQ(TranslatedText(Format("   Rebuilt from the recovery data: %s. \t", "a.missing")),
              "   Aus den Wiederherstellungsdaten neu erstellt: a.missing. \t");
}

} // namespace
} // namespace ravelin::test
