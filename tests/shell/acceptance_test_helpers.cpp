// The acceptance walk's session and checks (see acceptance_test_helpers.h).
#include "acceptance_test_helpers.h"

#include "common/zip_test_helpers.h"
#include "uActionLog.h"
#include "uDmlData.h"
#include "uFraData.h"
#include "uFraDocPreview.h"
#include "uFraTableData.h"
#include "uFrmConfirm.h"
#include "uFrmExecuter.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uIdleHub.h"
#include "uPathService.h"
#include "uRecentFiles.h"
#include "uSGrid.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QTest>
#include <QWindow>

namespace acceptance {

// The path is fixed at compile time by joining literals, so TENVORA_SOURCE_DIR has to be defined
// as a string literal. The program under test then reads the data folder of the source tree.
QString ProgramDataFolder()
{
    return QStringLiteral(TENVORA_SOURCE_DIR "/data");
}

// The order matters here: the environment is moved into the temporary home first, then the machine
// ids, the log sender and the program folder are put in place, and only then is the main window
// built. Anything the window reads or logs while it is constructed therefore already meets the
// test's surroundings.
void AcceptanceSession::SetUp()
{
    ASSERT_TRUE(FHome.isValid());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        // qgetenv gives a null array for a variable that is not set, and TearDown relies on that
        // to tell unset from empty.
        FSavedEnv.emplace_back(name, qgetenv(name));
        // Each variable gets a folder of its own name, so TMPDIR points at the folder TMPDIR
        // inside the temporary home.
        const QString path = FHome.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
    }
    // The XDG rules ask for a runtime folder that only its owner can enter, and a plain mkpath may
    // leave it open to others.
    QFile::setPermissions(FHome.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Ids.network = QStringLiteral("00-16-3E-5A-7B-9C");
    Ids.processor = QStringLiteral("BFEBFBFF000906EA");
    Ids.disk = QStringLiteral("WD-ACCEPT-01");
    FScopedIds = std::make_unique<platform::ScopedMachineIds>(Ids);

    // The usage log goes to a fake cloud client with the built-in trace setting (logging on).
    TCloudClientSite site = TCloudClientSite::Default();
    // The fake client takes the socket path of the same site the sender is given below, so the two
    // meet there. The Start and Running replacements launch no process and report none as running.
    Cloud = std::make_unique<FakeCloudClient>(site.SocketPath, true);
    site.Start = [](const QString&, const QStringList&) { return qint64(0); };
    site.Running = [](qint64) { return false; };
    Sender = std::make_unique<TActionLogSender>(TActionLogSettings::BuiltIn(), site);
    // The sender is installed before the window exists because the walk expects OpenApp as the
    // first logged action.
    SetActionLogSender(Sender.get());

    TPathService::SetProgramFolder(ProgramDataFolder());
    Window = std::make_unique<TFrmJsbMain>();
    Window->resize(1280, 800);
    Window->show();
    QApplication::setActiveWindow(Window.get());
    Settle();
}

// The window goes first, while the sender, the client and the program folder it may still use are
// in place. The global sender pointer is cleared before the object behind it is destroyed, and the
// environment is restored last.
void AcceptanceSession::TearDown()
{
    QApplication::setActiveWindow(nullptr);
    Window.reset();
    SetActionLogSender(nullptr);
    Sender.reset();
    Cloud.reset();
    TPathService::SetProgramFolder(QString());
    FScopedIds.reset();
    for (const auto& [name, value] : FSavedEnv) {
        // A null value means the variable was not set before, so it is removed again. Putting back
        // an empty value instead would leave it defined.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

// Only the parent folder is created, not the file: "out/tender.pdf" makes "out" and answers the
// full path, ready for a save or an export.
QString AcceptanceSession::HomeFile(const QString& relative) const
{
    const QString path = FHome.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// A failed open is recorded but does not stop the test, and the path is answered all the same. The
// bytes are flushed when the local QFile is destroyed on return.
QString AcceptanceSession::WriteHomeFile(const QString& relative, const QByteArray& bytes)
{
    const QString path = HomeFile(relative);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

void AcceptanceSession::Settle()
{
    // Rounds repeat until the idle hub answers that nothing ran, since idle work can post events
    // and events can bring new idle work. The limit of 50 keeps a handler that always has work
    // from hanging the test.
    for (int round = 0; round < 50; ++round) {
        // processEvents does not deliver deferred deletes by itself, so objects released with
        // deleteLater would otherwise linger here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (!platform::IdleHub::instance().runIdle())
            break;
    }
    QApplication::processEvents();
}

// A missing action is recorded as a failure and null is still answered, so callers must check the
// pointer before using it.
QAction* AcceptanceSession::Act(const char* name) const
{
    QAction* action = Window->CommandAction(QLatin1String(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
}

QMenu* AcceptanceSession::Menu(const char* name) const
{
    QMenu* menu = Window->CommandMenu(QLatin1String(name));
    EXPECT_NE(menu, nullptr) << name;
    return menu;
}

// Commands run synchronously, so the answers for any dialog or message they open have to be queued
// in Dialogs before this call. The actions are refreshed first so that the enabled check reflects
// the present document.
void AcceptanceSession::Trigger(const char* name)
{
    Window->UpdateActions();
    QAction* action = Act(name);
    if (!action)
        return;
    EXPECT_TRUE(action->isEnabled()) << name << " is disabled";
    action->trigger();
    Settle();
}

TFrmJsbChild* AcceptanceSession::ActiveChild() const
{
    // currentSubWindow still answers when the application has no active window, where
    // activeSubWindow would give null.
    QMdiSubWindow* sub = Window->mdiArea()->currentSubWindow();
    return sub ? qobject_cast<TFrmJsbChild*>(sub->widget()) : nullptr;
}

int AcceptanceSession::DocumentCount() const
{
    return int(Window->mdiArea()->subWindowList().size());
}

void AcceptanceSession::Shot(const QString& name)
{
    Settle();
    testsupport::SaveScreenshot(*Window, QStringLiteral("acceptance/") + name);
}

// The picture is composed rather than taken from the screen: the window is grabbed, dimmed, and
// the dialog painted over it.
void AcceptanceSession::ShotDialog(QDialog& dialog, const QString& name)
{
    QApplication::processEvents();
    QPixmap shot = Window->grab();
    const QPixmap top = dialog.grab();
    QPainter painter(&shot);
    painter.fillRect(shot.rect(), QColor(0, 0, 0, 40));
    // The dialog is centred across and sits a third of the way down the spare height. In a window
    // of 1280 by 800, a dialog of 640 by 500 lands at 320, 100.
    painter.drawPixmap((shot.width() - top.width()) / 2, (shot.height() - top.height()) / 3, top);
    painter.end();
    const QString folder = testsupport::ArtifactFolder() + QStringLiteral("/acceptance");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + u'/' + name + QStringLiteral(".png")));
}

// The text goes through the pane's own edit handler and not through key events; TypeIntoItems
// covers real typing. A failed ASSERT leaves only this function, so the caller carries on and its
// own checks fail next.
void AcceptanceSession::FillItem(const QString& code, const QString& text)
{
    TFrmJsbChild* child = ActiveChild();
    ASSERT_NE(child, nullptr);
    panes::TFraData& pane = *child->DataPane();
    TSFRowItem* row = pane.Data()->FindPropRow(code);
    ASSERT_NE(row, nullptr) << code.toStdString();
    ASSERT_TRUE(pane.InnerLocateRow(row)) << code.toStdString();
    pane.SetFieldEditText(row, text); // answers false: the grid itself writes nothing
    Settle();
}

// Clicks and keys are sent to the native window, so they take the route of real input through
// focus, the grid and its cell editor.
void AcceptanceSession::TypeIntoItems(const std::vector<std::pair<QString, QString>>& items)
{
    TFrmJsbChild* child = ActiveChild();
    ASSERT_NE(child, nullptr);
    ASSERT_FALSE(items.empty());
    panes::TFraData& pane = *child->DataPane();
    std::vector<TSFRowItem*> rows;
    for (const auto& item : items) {
        TSFRowItem* row = pane.Data()->FindPropRow(item.first);
        ASSERT_NE(row, nullptr) << item.first.toStdString();
        rows.push_back(row);
    }
    // Their chapters open, the first item in view, as the user finds them.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        ASSERT_TRUE(pane.InnerLocateRow(*it));
    Settle();
    grid::TSGrid& grid = *pane.grdData;
    Window->activateWindow();
    QApplication::setActiveWindow(Window.get());
    QWindow* window = Window->windowHandle();
    // The cell's centre is mapped from the grid's viewport to the main window because the events
    // below are sent in window coordinates.
    const auto cellPoint = [&](TSFRowItem* row, int col) {
        const QRect cell = grid.CellRect(col, pane.GridRowOf(row));
        return grid.viewport()->mapTo(Window.get(), cell.center());
    };
    // Settle is deliberately absent between items, so this loop never runs the idle hub itself.
    // The point is computed anew for each item because an editor that grew over an earlier row can
    // have moved the later ones.
    for (size_t i = 0; i < items.size(); ++i) {
        const QPoint at = cellPoint(rows[i], grid.ColCount() - 1);
        ASSERT_TRUE(grid.viewport()->rect().contains(grid.viewport()->mapFrom(Window.get(), at)))
            << items[i].first.toStdString() << " is in view";
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        // Each character travels as the event's text with an unknown key code, which lets Chinese
        // characters be typed although no key stands for them.
        for (const QChar ch : items[i].second)
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Return, QString(), Qt::NoModifier);
    }
    QTest::mouseClick(window, Qt::LeftButton, {}, cellPoint(rows.front(), 1));
    Settle();
}

// The row is added from inside the table dialog, which ShowAsTable opens. The queued action
// captures locals by reference, so it must run before this function returns.
void AcceptanceSession::AddTableRow(
    const QString& tableCode, const std::vector<std::pair<QString, QString>>& values)
{
    TFrmJsbChild* child = ActiveChild();
    ASSERT_NE(child, nullptr);
    panes::TFraData& pane = *child->DataPane();
    TSFRowItem* row = pane.Data()->FindPropRow(tableCode);
    ASSERT_NE(row, nullptr) << tableCode.toStdString();
    ASSERT_TRUE(pane.InnerLocateRow(row));
    // This stays false if the dialog never opens, if an ASSERT leaves the action early, or if OK
    // does not close the dialog.
    bool filled = false;
    Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* table = dialog.findChild<panes::TFraTableData*>();
        ASSERT_NE(table, nullptr);
        TSFRowItem* added = table->TempData()->Root()->Add(table->TempData()->TempDef());
        for (const auto& [column, value] : values) {
            table->TempData()->WriteField(added, column, value);
            table->TempData()->SetAsManuValued(added, column);
        }
        ShotDialog(dialog, QStringLiteral("table_") + tableCode);
        PressOk(dialog);
        filled = !dialog.isVisible();
    });
    EXPECT_TRUE(pane.ShowAsTable(row)) << tableCode.toStdString();
    EXPECT_TRUE(filled) << "the table dialog closed with OK";
    Settle();
}

// Without an active document the answer is an empty string, the same as for an empty item, so a
// check for emptiness alone does not prove that a document is open.
QString AcceptanceSession::StoredValue(const QString& code) const
{
    TFrmJsbChild* child = ActiveChild();
    return child ? child->DataPane()->Data()->GetCodeValueStr(code) : QString();
}

// Objects are counted, not occurrences: one object holding the text twice adds 1, while a table
// band and a record list that both show it give 2. Text split over two objects is not found, and
// an empty text matches every object.
int AcceptanceSession::PreviewObjectsShowing(const QString& text) const
{
    TFrmJsbChild* child = ActiveChild();
    int count = 0;
    if (child)
        for (const auto& page : child->Preview()->Pages().Pages)
            for (const auto& object : page.Objects)
                count += object.Text.contains(text) ? 1 : 0;
    return count;
}

int AcceptanceSession::PreviewPageCount() const
{
    TFrmJsbChild* child = ActiveChild();
    return child ? child->DocPageCount() : 0;
}

void AcceptanceSession::SaveWithCtrlS(const QString& fileName)
{
    // An empty name queues no answer, which suits a document that already has its file. An unused
    // answer would stay in the queue and be taken by the next file dialog.
    if (!fileName.isEmpty())
        Dialogs.FileAnswers.push_back([fileName](ui::TFileRequest&, QStringList& files) {
            files = {fileName};
            return true;
        });
    // Shortcuts fire only in the active window and only for enabled actions, so both are brought
    // up to date before the key is sent.
    QApplication::setActiveWindow(Window.get());
    Window->UpdateActions();
    QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier);
    Settle();
}

void AcceptanceSession::CloseActive(int answer)
{
    QMdiSubWindow* sub = Window->mdiArea()->currentSubWindow();
    ASSERT_NE(sub, nullptr);
    // The answer is queued before close() because the question, if there is one, is asked within
    // that call.
    Dialogs.MessageAnswers.push_back(answer);
    sub->close();
    Settle();
    // An answer the window did not ask for is no answer to the next question.
    if (!Dialogs.MessageAnswers.empty() && Dialogs.MessageAnswers.back() == answer)
        Dialogs.MessageAnswers.pop_back();
}

QString AcceptanceSession::MessagesShown() const
{
    QStringList texts;
    for (const ui::TMessageRequest& message : Dialogs.Messages)
        texts << message.Title + u':' + message.Text;
    return texts.join(u'|');
}

// Captions are answered as the menu holds them, with an ampersand still doubled, whereas
// ReopenFromRecent undoes the doubling before it compares.
QStringList AcceptanceSession::RecentCaptions() const
{
    QStringList captions;
    for (QAction* action : Window->RecentFiles().FileMenu()->actions())
        if (!action->isSeparator())
            captions << action->text();
    return captions;
}

void AcceptanceSession::ReopenFromRecent(const QString& fileName)
{
    QMenu* recent = Window->RecentFiles().FileMenu();
    // The menu is never popped up here, so the signal is raised by hand to let whatever prepares
    // the menu on showing do its work.
    emit recent->aboutToShow();
    // Menu text doubles a literal ampersand, so a file "a&b.kjsb" appears as "a&&b.kjsb" and has
    // to be turned back to match.
    for (QAction* action : recent->actions())
        if (QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == fileName) {
            action->trigger();
            Settle();
            // Leaving at once also avoids touching the remaining actions, which opening a file may
            // have replaced.
            return;
        }
    ADD_FAILURE() << fileName.toStdString()
                  << " is not in the recent menu: " << RecentCaptions().join(u'|').toStdString();
}

// The page dialog and the file dialog are answered from separate queues, so only the order within
// each queue counts. Both must be filled before the command is triggered.
void AcceptanceSession::ExportPdf(const char* action, const QString& fileName)
{
    Dialogs.ModalActions.push_back([this, action](QDialog& dialog) {
        ShotDialog(dialog, QStringLiteral("pdf_pages_") + QLatin1String(action));
        PressOk(dialog);
    });
    Dialogs.FileAnswers.push_back([fileName](ui::TFileRequest&, QStringList& files) {
        files = {fileName};
        return true;
    });
    Trigger(action);
}

void AcceptanceSession::ExportPackage(const char* action, const std::function<void(QDialog&)>& fill)
{
    Dialogs.ModalActions.push_back(fill);
    // A document its own checks find fault with asks first; the walk exports it as it stands.
    QStringList problems;
    // The check is run here beforehand to learn whether the question will come. Queuing mrYes
    // without need would hand it to the folder question below, which is meant to get mrNo.
    if (TFrmJsbChild* child = ActiveChild(); child && child->FindProblems(1, problems) > 0)
        Dialogs.MessageAnswers.push_back(ui::mrYes);
    Dialogs.MessageAnswers.push_back(ui::mrNo); // open the folder?
    Trigger(action);
}

// Order and repeats are kept, so two saves show as two SaveFile entries; only the parameters are
// dropped.
QStringList AcceptanceSession::LoggedActionNames(size_t count, int ms)
{
    QStringList names;
    for (const auto& [name, param] : LoggedActions(*Cloud, count, ms))
        names << name;
    return names;
}

void PressOk(QDialog& dialog)
{
    // The OK button follows the fields at idle, as it does between a user's keystrokes.
    platform::IdleHub::instance().runIdle();
    // The program's own dialog classes are confirmed through their PressOk. Any other dialog is
    // simply accepted, without regard to the state of its buttons.
    if (auto* executer = dynamic_cast<ui::TFrmExecuter*>(&dialog))
        executer->PressOk();
    else if (auto* confirm = dynamic_cast<ui::TFrmConfirm*>(&dialog))
        confirm->PressOk();
    else
        dialog.accept();
}

// An empty string means the file passed; otherwise the answer is text fit for a failure message.
// Output and errors are merged so that nothing qpdf says is lost, and its exit code for mere
// warnings counts as a failure too.
QString QpdfCheck(const QString& fileName)
{
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), fileName});
    // This is also false when qpdf could not be started, so a missing tool gives the same message
    // as a run longer than 60 seconds.
    if (!qpdf.waitForFinished(60000))
        return QStringLiteral("qpdf did not finish");
    const QString output = QString::fromUtf8(qpdf.readAll());
    return qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0 ? QString() : output;
}

// A file that does not load answers -1, which can never equal a real page count, not even the 0
// that PreviewPageCount gives without a document.
int PdfPageCount(const QString& fileName)
{
    QPdfDocument document;
    return document.load(fileName) == QPdfDocument::Error::None ? document.pageCount() : -1;
}

QString PdfText(const QString& fileName)
{
    QPdfDocument document;
    if (document.load(fileName) != QPdfDocument::Error::None)
        return {};
    QString text;
    // Every page ends with a line break, so a phrase that runs from one page to the next is not
    // found as a whole.
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text() + u'\n';
    return text;
}

std::vector<TPackageEntry> PackageEntries(const QString& fileName, bool* broken)
{
    const QJsonObject read = ReadZipWithPython(fileName);
    // The package counts as broken if the reader answered nothing or if "bad" is anything but
    // null. A missing "bad" key is undefined rather than null, so it counts as broken as well.
    if (broken)
        *broken = read.isEmpty() || !read.value(QStringLiteral("bad")).isNull();
    std::vector<TPackageEntry> entries;
    for (const QJsonValue& each : read.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject entry = each.toObject();
        // The size is read as a double because toInt would fall back to 0 for values beyond the
        // int range.
        entries.push_back(
            {entry.value(QStringLiteral("name")).toString(), entry.value(QStringLiteral("flags")).toInt(),
                qint64(entry.value(QStringLiteral("size")).toDouble())});
    }
    return entries;
}

} // namespace acceptance
