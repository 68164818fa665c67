// The acceptance walk of the tender and bid chain as a new user takes it through the real main
// window: a plain tender made through the menu and its wizard, filled, saved, reopened from the
// recent list, exported to PDF and to its package; the package with its bill, ceiling price and
// attachments then feeds a bid, through the menu and by a drop on the window; the bid opens the
// stored tender PDF, extracts the bill, and is walked the same way.
#include "acceptance_test_helpers.h"
#include "uFraData.h"
#include "uFraExportTbFile.h"
#include "uFraExportZbFile.h"
#include "uFraNewTbFile.h"
#include "uFraNewZbFile.h"
#include "uFraSelectFiles.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QUrl>

using namespace acceptance;

namespace {

QString z(const char16_t* text)
{
    return QString::fromUtf16(text);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// What the walk does with one document: a text item, a number, a table row, its commands.
struct TDocumentSteps {
    QString Name; // for pictures and messages
    QString TextCode, Text;
    QString NumberCode, Number;
    QString TableCode;
    std::vector<std::pair<QString, QString>> TableRow;
    QString TableShown; // the row's value the preview shows
    const char* PdfAction;
};

class TenderBidWalk : public AcceptanceSession {
protected:
    // Item 3 of the walk on the active document: fill, watch the preview, Ctrl+S, close, reopen
    // from the recent menu, export the PDF. Answers the saved file.
    QString WalkDocument(const TDocumentSteps& steps)
    {
        SCOPED_TRACE(steps.Name.toStdString());
        TFrmJsbChild* child = ActiveChild();
        EXPECT_NE(child, nullptr);
        if (!child)
            return {};
        EXPECT_GT(PreviewPageCount(), 0) << "a new document shows its pages";
        Shot(steps.Name + QStringLiteral("_1_new"));

        EXPECT_FALSE(PreviewShows(steps.Text));
        FillItem(steps.TextCode, steps.Text);
        EXPECT_EQ(StoredValue(steps.TextCode), steps.Text);
        EXPECT_TRUE(PreviewShows(steps.Text)) << "the preview shows the typed text";
        FillItem(steps.NumberCode, steps.Number);
        EXPECT_TRUE(PreviewShows(steps.Number)) << "the preview shows the number";
        AddTableRow(steps.TableCode, steps.TableRow);
        EXPECT_TRUE(PreviewShows(steps.TableShown)) << "the preview shows the table row";
        // The selected item is the text item again, as a user leaves it.
        child->DataPane()->InnerLocateRow(child->DataPane()->Data()->FindPropRow(steps.TextCode));
        Settle();
        Shot(steps.Name + QStringLiteral("_2_filled"));
        const int pages = PreviewPageCount();

        const QString saved = HomeFile(QStringLiteral("docs/") + steps.Name + QStringLiteral(".kjsb"));
        SaveWithCtrlS(saved);
        EXPECT_TRUE(QFileInfo(saved).isFile()) << "Ctrl+S saved " << saved.toStdString();
        EXPECT_FALSE(ActiveChild() && ActiveChild()->DocEdited());
        Shot(steps.Name + QStringLiteral("_3_saved"));
        const int before = DocumentCount();
        CloseActive();
        EXPECT_EQ(DocumentCount(), before - 1);
        EXPECT_TRUE(Dialogs.Messages.empty()
            || Dialogs.Messages.back().Text != z(u"当前文件尚未保存，是否在关闭前先保存？"))
            << "a saved document closes without the question";

        ReopenFromRecent(saved);
        child = ActiveChild();
        EXPECT_NE(child, nullptr);
        if (!child)
            return saved;
        EXPECT_EQ(child->DocFileName(), saved);
        EXPECT_EQ(StoredValue(steps.TextCode), steps.Text);
        EXPECT_EQ(StoredValue(steps.NumberCode), steps.Number);
        EXPECT_EQ(child->DataPane()->CurrCode(), steps.TextCode) << "the selected item is back";
        EXPECT_FALSE(child->DocEdited()) << "a reopened document is not edited";
        EXPECT_TRUE(PreviewShows(steps.Text));
        EXPECT_TRUE(PreviewShows(steps.TableShown));
        EXPECT_EQ(PreviewPageCount(), pages);
        Shot(steps.Name + QStringLiteral("_4_reopened"));

        const QString pdf = HomeFile(QStringLiteral("out/") + steps.Name + QStringLiteral(".pdf"));
        ExportPdf(steps.PdfAction, pdf);
        EXPECT_TRUE(QFileInfo(pdf).isFile()) << "the PDF command wrote " << pdf.toStdString();
        EXPECT_EQ(QpdfCheck(pdf), QString());
        EXPECT_EQ(PdfPageCount(pdf), PreviewPageCount());
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains(steps.Text)) << text.left(400).toStdString();
        EXPECT_TRUE(text.contains(steps.TableShown)) << text.left(400).toStdString();
        return saved;
    }

    // The entry names of a package with its flags checked: UTF-8 names, nothing broken.
    QStringList CheckedPackageNames(const QString& package)
    {
        bool broken = true;
        QStringList names;
        for (const TPackageEntry& entry : PackageEntries(package, &broken)) {
            names << entry.Name;
            EXPECT_TRUE(entry.Flags & 0x800) << entry.Name.toStdString() << " is marked UTF-8";
        }
        EXPECT_FALSE(broken) << package.toStdString();
        return names;
    }

    QString ProjectCode() const { return QStringLiteral("SH2024") + QStringLiteral("BQ01"); }
};

const TDocumentSteps TenderSteps {QStringLiteral("tender"), QStringLiteral("CZ01000087"), z(u"滨江大桥工程"),
    QStringLiteral("CZ02000004"), QStringLiteral("1234567.89"), QStringLiteral("BD"),
    {{QStringLiteral("BDH"), QStringLiteral("2")}, {QStringLiteral("BDMC"), z(u"北岸引桥")},
        {QStringLiteral("XJ"), QStringLiteral("500000")}},
    z(u"北岸引桥"), "actExportAsZbPDF"};

const TDocumentSteps BidSteps {QStringLiteral("bid"), QStringLiteral("CT01000005"),
    z(u"申江路桥建设有限公司"), QStringLiteral("CT02000001"), QStringLiteral("1198000.5"),
    QStringLiteral("JXSB"),
    {{QStringLiteral("SBMC"), z(u"履带式起重机")}, {QStringLiteral("SL"), QStringLiteral("2")}},
    z(u"履带式起重机"), "actExportAsTbPDF"};

// The tender wizard with the plain option, confirmed.
void PlainTenderWizard(QDialog& dialog)
{
    auto* frame = dynamic_cast<TFraNewZbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraNewZbFile")));
    ASSERT_NE(frame, nullptr);
    frame->rbNoZgYs->setChecked(true);
    PressOk(dialog);
}

} // namespace

TEST_F(TenderBidWalk, StartThenNewPlainTenderShowsItsPages)
{
    EXPECT_EQ(LoggedActionNames(1, 10000), QStringList {QStringLiteral("OpenApp")});
    Shot(QStringLiteral("00_started"));
    Dialogs.ModalActions.push_back([this](QDialog& dialog) {
        ShotDialog(dialog, QStringLiteral("tender_0_wizard"));
        PlainTenderWizard(dialog);
    });
    Trigger("actNewZb");
    ASSERT_NE(ActiveChild(), nullptr);
    EXPECT_EQ(ActiveChild()->FileKind(), vfkZb);
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_GT(PreviewPageCount(), 0);
    Shot(QStringLiteral("tender_1_new"));
    EXPECT_EQ(
        LoggedActionNames(2, 10000), (QStringList {QStringLiteral("OpenApp"), QStringLiteral("NewZbFile")}));
}
