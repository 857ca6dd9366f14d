// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main_dialog.h"

#include "core/files/set_files.h"
#include "core/job/message_style.h"
#include "gui/about_box.h"
#include "gui/accessibility.h"
#include "gui/dialog_values.h"
#include "gui/picker_start.h"
#include "gui/progress_gauge.h"
#include "gui/translation.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ravelin {

namespace {
// The edit boxes hold at most 1,023 characters, the size box 6 typed ones.
constexpr int PathLimit = 1023;
constexpr int SizeLimit = 6;
} // namespace

MainDialog::MainDialog(OperationControl& jobs, CommandLine commandLine, QWidget* parent)
    : QFrame(parent), jobs_(jobs), commandLine_(std::move(commandLine)) {
    InstallAccessibility();
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    const DialogTemplate& resource = DialogResource(MainDialogResource);
    controls_ = BuildControls(this, resource, QPoint(lineWidth(), lineWidth()));
    setFixedSize(controls_.units.Size(resource.width, resource.height) +
                 QSize(2 * lineWidth(), 2 * lineWidth()));

    progressLabel_ = controls_.As<QLabel>(IdProgressLabel);
    gauge_ = new ProgressGauge(this, QStringLiteral("%d%%"), IdGauge, 28, 120, 350, 22, true, 2);
    gauge_->SetRange(0, 100);
    gauge_->SetColor(QPalette::Highlight);
    gauge_->SetBkgndColor(QPalette::Button);
    // A screen reader names the gauge by its label, as it names the boxes by theirs.
    progressLabel_->setBuddy(gauge_);

    fileBox_ = controls_.As<QLineEdit>(IdFileBox);
    folderBox_ = controls_.As<QLineEdit>(IdFolderBox);
    fileBox_->setMaxLength(PathLimit);
    folderBox_->setMaxLength(PathLimit);
    removeSource_ = controls_.As<QCheckBox>(IdRemoveSource);
    checksums_ = controls_.As<QCheckBox>(IdChecksums);
    status_ = controls_.As<QLabel>(IdStatus);
    status_->setProperty("statusLine", true);
    sizeBox_ = controls_.As<QComboBox>(IdSize);
    sizeBox_->lineEdit()->setMaxLength(SizeLimit);
    sizeBox_->setProperty("namedByLabel", true);
    browseFile_ = controls_.As<QPushButton>(IdBrowseFile);
    browseFolder_ = controls_.As<QPushButton>(IdBrowseFolder);
    about_ = controls_.As<QPushButton>(IdAbout);
    split_ = controls_.As<QPushButton>(IdSplit);
    merge_ = controls_.As<QPushButton>(IdMerge);
    verify_ = controls_.As<QPushButton>(IdVerify);
    // Both Browse buttons read "Browse..."; a screen reader, which reads one control at a
    // time, says which box each fills.
    browseFile_->setAccessibleName(Tr("Browse for the file to split or merge"));
    browseFolder_->setAccessibleName(Tr("Browse for the fragments folder"));
    setAccessibleName(QStringLiteral("Ravelin"));
    sizeLabel_ = static_cast<QLabel*>(
        *std::find_if(controls_.inOrder.begin(), controls_.inOrder.end(), [this](QWidget* w) {
            auto* label = qobject_cast<QLabel*>(w);
            return label && label->buddy() == sizeBox_;
        }));
    ShowSizeLabel();
    // A reader meets the progress and the status lines where they stand, between the folder
    // box and the size box, not after the buttons, which the template lists first.
    for (QWidget* widget : {static_cast<QWidget*>(progressLabel_), static_cast<QWidget*>(gauge_),
                            static_cast<QWidget*>(status_)})
        widget->stackUnder(sizeLabel_);
    FitSizeBox();
    connect(sizeBox_, &QComboBox::editTextChanged, this, [this] { ShowSizeLabel(); });
    sizeBox_->view()->window()->installEventFilter(this);
    // Paths dropped on the boxes come to the dialog, which tells a file from a folder.
    setAcceptDrops(true);
    fileBox_->setAcceptDrops(false);
    folderBox_->setAcceptDrops(false);
    for (int id : {IdSplit, IdMerge, IdVerify, IdAbout, IdQuit, IdBrowseFile, IdBrowseFolder}) {
        auto* button = controls_.As<QPushButton>(id);
        connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
    }
    SetupWindow();
}

MainDialog::~MainDialog() = default;

void MainDialog::SetupWindow() {
    Restore();
    PlaceGauge();
    for (const char* entry : SizeEntries)
        sizeBox_->addItem(QString::fromLatin1(entry));
    sizeBox_->setCurrentIndex(-1);
    sizeBox_->setEditText(QString());
}

// The command line goes in from the window thread once the window is up: from the event loop
// right after the first show, not after a fixed wait, and no widget is touched from another
// thread.
void MainDialog::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (autoStartScheduled_) return;
    autoStartScheduled_ = true;
    QTimer::singleShot(0, this, [this] { AutoStart(); });
}

// The gauge spans the folder box plus one pixel and starts six pixels below the "Progress:"
// label, whatever size the desktop's font gives them.
void MainDialog::PlaceGauge() {
    const QRect folder = folderBox_->geometry();
    const QRect label = progressLabel_->geometry();
    gauge_->setGeometry(folder.left(), label.bottom() + 1 + 6, folder.width() + 1,
                        folder.height() + 1);
}

// The size box's field holds its longest value whole, "Floppy" or the six digits it takes: the
// template's width was drawn for another font. The "KB in each fragment" label beside it moves
// along, its gap kept.
void MainDialog::FitSizeBox() {
    const QFontMetrics metrics(sizeBox_->font());
    int widest = metrics.horizontalAdvance(QStringLiteral("Floppy"));
    for (char digit = '0'; digit <= '9'; ++digit)
        widest =
            std::max(widest, metrics.horizontalAdvance(QString(SizeLimit, QLatin1Char(digit))));
    // A line edit keeps two pixels each side and one for the cursor.
    const int needed = widest + 5;
    const auto fieldWidth = [this](int boxWidth) {
        QStyleOptionComboBox option;
        option.initFrom(sizeBox_);
        option.editable = true;
        option.rect = QRect(0, 0, boxWidth, sizeBox_->height());
        return sizeBox_->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, sizeBox_)
            .width();
    };
    QRect box = sizeBox_->geometry();
    const int start = box.width();
    while (fieldWidth(box.width()) < needed && box.width() < start + 10 * needed)
        box.setWidth(box.width() + 1);
    const int grown = box.width() - start;
    if (grown == 0) return;
    sizeBox_->setGeometry(box);
    sizeLabel_->move(sizeLabel_->x() + grown, sizeLabel_->y());
}

// The label after the size box reads on from what the box holds: "Floppy" is no number of KB.
// It is compared as a job's start compares it, exactly, so that the label never promises disks
// to a text the job refuses. The box is named by the label, never by its value, which a reader
// says anyway.
void MainDialog::ShowSizeLabel() {
    const bool floppy = sizeBox_->currentText() == QStringLiteral("Floppy");
    sizeLabel_->setText(floppy ? Tr("fragments fill each dis&k") : Tr("&KB in each fragment"));
    sizeLabel_->resize(sizeLabel_->sizeHint().width(), sizeLabel_->height());
    sizeBox_->setAccessibleName(sizeLabel_->text().remove(QLatin1Char('&')));
    sizeBox_->setAccessibleDescription(
        Tr("A number of KB, or Floppy for fragments spread over removable disks"));
}

// The list drops down over the buttons below the size box, where a click meant for Split
// would pick a size; it opens above the box then, where only labels and the gauge stand.
bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched == sizeBox_->view()->window()) PlaceSizeList();
    return QFrame::eventFilter(watched, event);
}

void MainDialog::PlaceSizeList() {
    QWidget* list = sizeBox_->view()->window();
    QRect place = list->geometry();
    bool covers = false;
    for (QWidget* control : controls_.inOrder)
        if (qobject_cast<QPushButton*>(control) &&
            place.intersects(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())))
            covers = true;
    if (!covers) return;
    place.moveBottom(sizeBox_->mapToGlobal(QPoint(0, 0)).y() - 1);
    list->setGeometry(place);
}

namespace {
const char* const OwnChecksumSuffixes[] = {".tal", ".sha256", ".par2", ".crc",
                                           ".sfv", ".md5",    ".sha1", ".sha512"};

// The set whose checksum file, manifest or recovery file `path` is (NAME.tal, NAME.sha256,
// NAME.par2, NAME.volX+Y.par2, or another tool's checksum file: NAME.crc, .sfv, .md5, .sha1,
// .sha512), as a path beside it; empty for any other file. A fragment is
// none of these: a file called syslog.1 may be no set's fragment at all.
QString SetOfCompanionFile(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile()) return {};
    const QString name = file.fileName();
    QString set;
    for (const char* suffix : OwnChecksumSuffixes)
        if (name.endsWith(QLatin1String(suffix)) && name.size() > int(std::strlen(suffix)))
            set = name.chopped(int(std::strlen(suffix)));
    if (set.isEmpty()) return {};
    if (name.endsWith(QLatin1String(".par2"))) {
        static const QRegularExpression Volume(QStringLiteral("\\.vol[0-9]+\\+[0-9]+$"));
        set.remove(Volume);
    }
    return set.isEmpty() ? QString() : file.dir().filePath(set);
}

bool SetHasChecksums(const QString& folder, const QString& set) {
    const QDir dir(folder);
    for (const char* suffix : OwnChecksumSuffixes)
        if (std::strcmp(suffix, ".par2") != 0 &&
            QFileInfo(dir.filePath(set + QLatin1String(suffix))).isFile())
            return true;
    return false;
}
} // namespace

// A file manager opens a set by the file it shows for it, its checksum file above all: the
// boxes show that set at once, with checksums ticked where it has them, so that Merge and Verify
// need nothing more. Only a split takes the file as it is named.
void MainDialog::OpenCompanionFile() {
    if (commandLine_.autoStart == ravelin::AutoStart::Split) return;
    const QString set = SetOfCompanionFile(fileBox_->text());
    if (set.isEmpty()) return;
    const QFileInfo named(set);
    if (folderBox_->text().isEmpty()) folderBox_->setText(named.path());
    fileBox_->setText(set.left(PathLimit));
    if (SetHasChecksums(folderBox_->text(), named.fileName())) checksums_->setChecked(true);
}

void MainDialog::AutoStart() {
    fileBox_->setText(QString::fromStdString(commandLine_.file));
    folderBox_->setText(QString::fromStdString(commandLine_.folder));
    removeSource_->setChecked(commandLine_.remove);
    checksums_->setChecked(commandLine_.checksums);
    OpenCompanionFile();
    const std::string sizeText = SizeTextFromCommandLine(commandLine_);
    if (!sizeText.empty()) {
        sizeBox_->addItem(QString::fromStdString(sizeText));
        sizeBox_->setCurrentIndex(sizeBox_->count() - 1);
    }
    autoStartPending_ = false;
    // Taken once: the command line starts no second job.
    const ravelin::AutoStart start =
        std::exchange(commandLine_.autoStart, ravelin::AutoStart::None);
    if (start == ravelin::AutoStart::Split)
        StartSplit();
    else if (start == ravelin::AutoStart::Merge)
        StartMerge();
    else if (start == ravelin::AutoStart::Verify)
        StartVerify();
    commandLine_.recovery = 0;
}

void MainDialog::Command(int id) {
    switch (id) {
    case Answer::Ok:
        return; // Enter neither starts anything nor closes the window
    case Answer::Cancel:
        jobs_.ConfirmStop();
        return;
    case IdSplit:
        return StartSplit();
    case IdMerge:
        return StartMerge();
    case IdVerify:
        return StartVerify();
    case IdAbout:
        return ShowAbout();
    case IdQuit:
        return jobs_.ConfirmQuit();
    case IdBrowseFile:
        return BrowseFile();
    case IdBrowseFolder:
        return BrowseFolder();
    default:
        return;
    }
}

// The panel's outline in the palette's shadow colour: a plain frame would take the text
// colour, a white line round the window in a dark theme.
void MainDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {
// The first local path among a drag's URLs, or an empty string.
QString DroppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}
} // namespace

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (!jobs_.Running() && !DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainDialog::dropEvent(QDropEvent* event) {
    const QString path = DroppedPath(event->mimeData());
    if (jobs_.Running() || path.isEmpty()) return;
    QLineEdit* box = QFileInfo(path).isDir() ? folderBox_ : fileBox_;
    box->setText(path.left(PathLimit));
    box->setCursorPosition(0);
    event->acceptProposedAction();
}

void MainDialog::MarkInputError(InputField field) {
    inputError_ = field;
}

void MainDialog::FocusInputError() {
    if (!inputError_) return;
    QWidget* field = nullptr;
    switch (*inputError_) {
    case InputField::File:
        field = fileBox_;
        break;
    case InputField::Folder:
        field = folderBox_;
        break;
    case InputField::Size:
        field = sizeBox_;
        break;
    }
    inputError_.reset();
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    if (field == sizeBox_) sizeBox_->lineEdit()->selectAll();
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        return Command(Answer::Cancel);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Command(Answer::Ok);
    default:
        QFrame::keyPressEvent(event);
    }
}

bool MainDialog::CanClose() const {
    return !jobs_.Running();
}

void MainDialog::Capture() {
    DialogValues& record = TransferRecord;
    record.fileText = fileBox_->text().left(PathLimit).toStdString();
    record.folderText = folderBox_->text().left(PathLimit).toStdString();
    record.removeSource = removeSource_->isChecked() ? 1 : 0;
    record.calculateChecksums = checksums_->isChecked() ? 1 : 0;
    TComboBoxData& size = record.sizeBox;
    size.entries.clear();
    size.itemData.clear();
    for (int i = 0; i < sizeBox_->count(); ++i) {
        size.entries.push_back(sizeBox_->itemText(i).toStdString());
        size.itemData.push_back(0);
    }
    size.selection = sizeBox_->currentText().toStdString();
    const int index = sizeBox_->currentIndex();
    // A typed text that differs from the entry once picked is no selection of the list.
    size.selectedIndex =
        index >= 0 && sizeBox_->itemText(index) == sizeBox_->currentText() ? index : -1;
}

void MainDialog::Restore() {
    const DialogValues& record = TransferRecord;
    fileBox_->setText(QString::fromStdString(record.fileText));
    folderBox_->setText(QString::fromStdString(record.folderText));
    removeSource_->setChecked(record.removeSource != 0);
    checksums_->setChecked(record.calculateChecksums != 0);
    const TComboBoxData& size = record.sizeBox;
    sizeBox_->clear();
    for (const std::string& entry : size.entries)
        sizeBox_->addItem(QString::fromStdString(entry));
    sizeBox_->setCurrentIndex(size.selectedIndex);
    if (size.selectedIndex < 0) sizeBox_->setEditText(QString::fromStdString(size.selection));
}

DialogFields MainDialog::Fields() const {
    const DialogValues& record = TransferRecord;
    DialogFields fields;
    fields.fileText = record.fileText;
    fields.folderText = record.folderText;
    fields.sizeText = record.sizeBox.selection;
    fields.removeSource = record.removeSource != 0;
    fields.calculateChecksums = record.calculateChecksums != 0;
    // /RESUME on the command line: the window's jobs go on with an interrupted one. Without it,
    // the question about a target left at a gap offers Resume, as an interrupted merge's does.
    fields.resume = commandLine_.resume;
    fields.offerResumeAfterGap = true;
    fields.offerRepair = true;
    fields.fragmentWidth = namedWidth_;
    fields.exactWidth = namedExactWidth_;
    // The dialog has no box for it: /RECOVERY:K counts for the job the command line starts.
    fields.recoverySlices = commandLine_.recovery;
    fields.recoveryPercent = commandLine_.recoveryPercent;
    return fields;
}

// While a job runs the button reads "&Stop" and the core turns the press into the Stop
// question; the record then keeps the values the job was started with.
// A start refused on the spot (a wrong size) leaves the dialog idle without a job's end; the
// field at fault takes the focus here, else when the job ends.
void MainDialog::StartSplit() {
    if (!jobs_.Running()) {
        Capture();
        namedWidth_ = 0;
        namedExactWidth_ = false;
    }
    if (jobs_.StartSplit(Fields()) != StartResult::Started) FocusInputError();
}

// A merge or a verification named by any file of a set (a fragment, the checksum file or the
// manifest, as a file manager's Open With or a drop gives it) works on that set, and the boxes
// show the set so named. A split always takes the file as it is.
void MainDialog::OpenNamedSet() {
    const OpenedSet opened = SetOpenedBy(TransferRecord.fileText, TransferRecord.folderText);
    namedWidth_ = opened.fragmentWidth;
    namedExactWidth_ = opened.exactWidth;
    if (!opened.named) return;
    TransferRecord.fileText = opened.file.substr(0, PathLimit);
    TransferRecord.folderText = opened.folder.substr(0, PathLimit);
    fileBox_->setText(QString::fromStdString(TransferRecord.fileText));
    folderBox_->setText(QString::fromStdString(TransferRecord.folderText));
}

void MainDialog::StartMerge() {
    if (!jobs_.Running()) {
        Capture();
        OpenNamedSet();
    }
    if (jobs_.StartMerge(Fields()) != StartResult::Started) FocusInputError();
}

void MainDialog::StartVerify() {
    if (!jobs_.Running()) {
        Capture();
        OpenNamedSet();
    }
    if (jobs_.StartVerify(Fields()) != StartResult::Started) FocusInputError();
}

void MainDialog::SetBusy(bool busy) {
    fileBox_->setReadOnly(busy);
    folderBox_->setReadOnly(busy);
    for (QWidget* control : {static_cast<QWidget*>(sizeBox_), static_cast<QWidget*>(removeSource_),
                             static_cast<QWidget*>(checksums_), static_cast<QWidget*>(browseFile_),
                             static_cast<QWidget*>(browseFolder_), static_cast<QWidget*>(about_)})
        control->setEnabled(!busy);
    gauge_->SetColor(QPalette::Highlight);
    gauge_->SetBkgndColor(busy ? QPalette::Light : QPalette::Button);
    update();
    gauge_->update();
}

void MainDialog::ShowJobRunning(Direction direction) {
    QPushButton* const pressed = direction == Direction::Split   ? split_
                                 : direction == Direction::Merge ? merge_
                                                                 : verify_;
    for (QPushButton* other : {split_, merge_, verify_})
        if (other != pressed) other->setEnabled(false);
    pressed->setText(Tr("&Stop"));
}

void MainDialog::ShowIdle() {
    SetBusy(false);
    merge_->setText(Tr("&Merge"));
    split_->setText(Tr("&Split"));
    verify_->setText(Tr("&Verify"));
    merge_->setEnabled(true);
    split_->setEnabled(true);
    verify_->setEnabled(true);
    Restore();
    FocusInputError();
}

void MainDialog::SetStatusText(const QString& text) {
    status_->setText(text);
}

void MainDialog::ShowAbout() {
    if (jobs_.Running()) return;
    AboutBox about(this);
    about.exec();
}

void MainDialog::BrowseFile() {
    QFileDialog picker(this, Tr("Select the file to split/merge"));
    // Each filter is a label and its patterns. Qt reads the patterns from the last parentheses
    // and, with the details hidden, shows what stands before them: the label unchanged. "*.*"
    // would match only names with a dot, so "All files" matches with "*" and a file such as
    // "readme" can be picked.
    picker.setOption(QFileDialog::HideNameFilterDetails);
    picker.setNameFilters({Tr("All files (*.*)") + QStringLiteral(" (*)"),
                           Tr("ZIP archives (*.zip)") + QStringLiteral(" (*.zip)"),
                           Tr("Executable files (*.exe)") + QStringLiteral(" (*.exe)")});
    picker.setFileMode(QFileDialog::AnyFile); // the chosen file need not exist
    picker.setAcceptMode(QFileDialog::AcceptOpen);
    picker.setDirectory(PickerStartFolder(fileBox_->text(), false));
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return;
    Capture();
    TransferRecord.fileText = picker.selectedFiles().front().left(PathLimit).toStdString();
    TransferRecord.folderText = folderBox_->text().left(PathLimit).toStdString();
    Restore();
}

void MainDialog::BrowseFolder() {
    if (jobs_.Running()) return;
    QFileDialog picker(this, Tr("Select the file fragments folder"));
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    picker.setDirectory(PickerStartFolder(folderBox_->text(), true));
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return;
    Capture();
    TransferRecord.folderText = picker.selectedFiles().front().left(PathLimit).toStdString();
    TransferRecord.fileText = fileBox_->text().left(PathLimit).toStdString();
    Restore();
}

} // namespace ravelin
