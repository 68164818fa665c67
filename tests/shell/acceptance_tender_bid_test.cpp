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
        EXPECT_GE(PreviewObjectsShowing(steps.TableShown), 2)
            << "the table band and the record list show the row";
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

    void TakeProposedTemplate(const QString& picture);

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
    auto* frame = FrameOf<TFraNewZbFile>(dialog);
    ASSERT_NE(frame, nullptr);
    frame->rbNoZgYs->setChecked(true);
    PressOk(dialog);
}

} // namespace

// A kind with several page templates asks for one when its first document opens: the default
// one is proposed and taken.
void TenderBidWalk::TakeProposedTemplate(const QString& picture)
{
    Dialogs.ModalActions.push_back([this, picture](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), z(u"选择文档模板"));
        ShotDialog(dialog, picture);
        PressOk(dialog);
    });
}

TEST_F(TenderBidWalk, TenderPackageFeedsTheBid)
{
    EXPECT_EQ(LoggedActionNames(1, 10000), QStringList {QStringLiteral("OpenApp")});
    Shot(QStringLiteral("00_started"));

    // A plain tender through the menu and its wizard.
    Dialogs.ModalActions.push_back([this](QDialog& dialog) {
        ShotDialog(dialog, QStringLiteral("tender_0_wizard"));
        PlainTenderWizard(dialog);
    });
    Trigger("actNewZb");
    ASSERT_NE(ActiveChild(), nullptr);
    EXPECT_EQ(ActiveChild()->FileKind(), vfkZb);
    EXPECT_TRUE(Dialogs.Messages.empty());
    // The project code the package is named after.
    FillItem(QStringLiteral("CZ01010073"), QStringLiteral("SH2024"));
    FillItem(QStringLiteral("CZ01010074"), QStringLiteral("BQ01"));
    EXPECT_EQ(StoredValue(QStringLiteral("CZ01000088")), ProjectCode())
        << "the project number joins its parts";
    // A clerk typing at speed: click, text, Enter, the next click and its keys at once. A long
    // name wraps and its editor grows over the rows below; every text reaches its own item.
    const std::vector<std::pair<QString, QString>> typed {
        {QStringLiteral("CZ01000087"), z(u"钱江新城市政配套工程（一期）道路、桥梁、排水及综合管廊施工总承包")},
        {QStringLiteral("CZ01000089"), z(u"一标段")},
        {QStringLiteral("CZ01000090"), z(u"杭州市钱江新城建设管理委员会")}};
    TypeIntoItems(typed);
    Shot(QStringLiteral("tender_0_typed"));
    for (const auto& [itemCode, text] : typed)
        EXPECT_EQ(StoredValue(itemCode), text) << itemCode.toStdString();
    const QString tenderFile = WalkDocument(TenderSteps);

    // Its package with a bill, a ceiling-price PDF and two attachments.
    const QByteArray bill = z(u"<工程量清单><项目 名称=\"滨江大桥工程\"/></工程量清单>").toUtf8();
    const QString billFile = WriteHomeFile(QStringLiteral("in/bill.ZBQD"), bill);
    const QString ceiling = WriteHomeFile(QStringLiteral("in/ceiling.pdf"), "%PDF-1.4 ceiling price");
    const QStringList attachments = {WriteHomeFile(z(u"in/地质勘察报告.pdf"), "%PDF-1.4 survey"),
        WriteHomeFile(z(u"in/设计图纸.dwg"), "drawing")};
    const QString package = HomeFile(QStringLiteral("out/tender.CZB"));
    ExportPackage("actExportZbFile", [&](QDialog& dialog) {
        auto* frame = FrameOf<TFraExportZbFile>(dialog);
        ASSERT_NE(frame, nullptr);
        frame->edtFileName->setText(package);
        frame->edtZbQdFileName->setText(billFile);
        frame->edtZbZgXjPDFFileName->setText(ceiling);
        for (const QString& attachment : attachments) {
            Dialogs.FileAnswers.push_back([attachment](ui::TFileRequest&, QStringList& files) {
                files = {attachment};
                return true;
            });
            frame->FFraOtherFiles->btnAddClick();
        }
        ShotDialog(dialog, QStringLiteral("tender_5_package_wizard"));
        PressOk(dialog);
    });
    ASSERT_TRUE(QFileInfo(package).isFile());
    const QString code = ProjectCode();
    EXPECT_EQ(CheckedPackageNames(package),
        (QStringList {z(u"施工电子招标正文\\") + code + QStringLiteral("ZB.XML"),
            z(u"施工电子招标正文\\") + code + QStringLiteral("TBGS.XML"),
            z(u"施工电子招标正文\\") + code + QStringLiteral("ZB.PDF"),
            z(u"工程量清单\\") + code + QStringLiteral("ZBQD.XML"),
            z(u"最高投标限价文件\\") + code + QStringLiteral("ZGXJ.PDF"),
            z(u"其他附件资料文件\\地质勘察报告.pdf"), z(u"其他附件资料文件\\设计图纸.dwg")}));
    CloseActive();

    // The bid through the menu and its wizard, from the package.
    Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = FrameOf<TFraNewTbFile>(dialog);
        ASSERT_NE(frame, nullptr);
        frame->cmbZbFileName->setEditText(package);
        ShotDialog(dialog, QStringLiteral("bid_0_wizard"));
        PressOk(dialog);
    });
    TakeProposedTemplate(QStringLiteral("bid_0_template"));
    Dialogs.Messages.clear();
    Trigger("actNewTb");
    ASSERT_NE(ActiveChild(), nullptr) << MessagesShown().toStdString();
    EXPECT_EQ(ActiveChild()->FileKind(), vfkTb);
    EXPECT_EQ(StoredValue(QStringLiteral("CT01000003")), TenderSteps.Text) << "the tender's project name";
    EXPECT_EQ(StoredValue(QStringLiteral("CT01000004")), ProjectCode()) << "computed from the imported parts";
    EXPECT_TRUE(Dialogs.Messages.empty()) << MessagesShown().toStdString();
    EXPECT_TRUE(Dialogs.ModalActions.empty()) << "the wizard and the template choice were shown";

    // The stored tender PDF opens; the bill is extracted whole.
    Trigger("actOpenZbPDF");
    ASSERT_FALSE(Desktop.requests.empty());
    const QString tenderPdf = Desktop.requests.back().target;
    EXPECT_EQ(QpdfCheck(tenderPdf), QString());
    EXPECT_TRUE(PdfText(tenderPdf).contains(TenderSteps.Text));
    const QString extracted = HomeFile(QStringLiteral("out/bill.xml"));
    Dialogs.FileAnswers.push_back([&](ui::TFileRequest&, QStringList& files) {
        files = {extracted};
        return true;
    });
    Dialogs.MessageAnswers.push_back(ui::mrNo); // open the folder?
    Trigger("actExtractZBQD");
    EXPECT_EQ(ReadBytes(extracted), bill);

    const QString bidFile = WalkDocument(BidSteps);
    const QString bidBill = WriteHomeFile(QStringLiteral("in/bid.TBQD"), "<bill>TBQD</bill>");
    const QString bidPackage = HomeFile(QStringLiteral("out/bid.CTB"));
    ExportPackage("actExportTbFile", [&](QDialog& dialog) {
        auto* frame = FrameOf<TFraExportTbFile>(dialog);
        ASSERT_NE(frame, nullptr);
        frame->edtFileName->setText(bidPackage);
        frame->edtTbQdFileName->setText(bidBill);
        ShotDialog(dialog, QStringLiteral("bid_5_package_wizard"));
        PressOk(dialog);
    });
    ASSERT_TRUE(QFileInfo(bidPackage).isFile());
    EXPECT_EQ(CheckedPackageNames(bidPackage),
        (QStringList {z(u"施工电子投标正文\\") + code + QStringLiteral("TB.XML"),
            z(u"施工电子投标正文\\") + code + QStringLiteral("TB.PDF"),
            z(u"工程量清单\\") + code + QStringLiteral("TBQD.XML")}));

    // The same package dropped on the main window starts a second bid.
    Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = FrameOf<TFraNewTbFile>(dialog);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->cmbZbFileName->currentText(), package) << "the dropped package is chosen";
        PressOk(dialog);
    });
    TakeProposedTemplate(QStringLiteral("bid_6_template"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(package)});
    const QPoint at = Window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &drop);
    Settle();
    ASSERT_NE(ActiveChild(), nullptr);
    EXPECT_EQ(ActiveChild()->FileKind(), vfkTb);
    EXPECT_NE(ActiveChild()->DocFileName(), bidFile);
    EXPECT_EQ(StoredValue(QStringLiteral("CT01000003")), TenderSteps.Text);
    EXPECT_GT(PreviewPageCount(), 0);
    Shot(QStringLiteral("bid_6_dropped"));

    // Every action the user took reached the cloud client, in order.
    const QStringList expected = {QStringLiteral("OpenApp"), QStringLiteral("NewZbFile"),
        QStringLiteral("SaveFile"), QStringLiteral("OpenFile"), QStringLiteral("ExportZbFile"),
        QStringLiteral("NewTbFile"), QStringLiteral("SaveFile"), QStringLiteral("OpenFile"),
        QStringLiteral("ExportTbFile"), QStringLiteral("NewTbFile")};
    EXPECT_EQ(LoggedActionNames(size_t(expected.size()), 10000), expected);
    (void)tenderFile;
}
