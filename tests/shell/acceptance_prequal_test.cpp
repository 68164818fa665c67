// The prequalification chain walked as a new user walks it, in the real main window: a
// prequalification document made through its menu command, filled, saved, reopened and exported;
// its ".CZY" then feeds a new application and a new tender after prequalification, each filled,
// saved, reopened and exported in turn. Every PDF and package is checked with outside tools.
#include "acceptance_test_helpers.h"
#include "menu_shot_helpers.h"

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFraData.h"
#include "uFraExportZbFile.h"
#include "uFraExportZgYsFile.h"
#include "uFraExportZgYsSqFile.h"
#include "uFraNewTbFile.h"
#include "uFraNewZbFile.h"
#include "uFrmExecuter.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

using namespace acceptance;

namespace {

// One value typed into the pane and the text the preview then shows for it.
struct TFilled {
    const char16_t* Code;
    const char16_t* Value;
    const char16_t* Shown;
};

// What the walk does with one kind of document and what it expects back.
struct TKindWalk {
    const char* Picture; // file-name stem of its screenshots and files
    TValueFileKind Kind;
    const char* Menu; // the document menu that holds its exports
    const char* PdfAction;
    const char* PackageAction;
    const char16_t* PackageName; // after the project code
    std::vector<TFilled> Items; // a text item and a number
    const char16_t* Table;
    std::vector<std::pair<QString, QString>> Record;
    const char16_t* RecordShown;
    QStringList PdfTexts; // fixed texts of its report template, besides the values
    QStringList Entries; // the package's entries in order, the project code written as %1
};

QString u16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// The project code every document of the chain takes from the prequalification.
const QString kCode = QStringLiteral("ZJ2026-017");
const QString kProject = QStringLiteral("滨江大桥改建工程");

const TKindWalk kPrequal {"prequalification", vfkZgYs, "mnuZgYs", "actExportAsZgYsPDF", "actExportZgYsFile",
    u"ZY.CZY", {{u"CY01020005", u"滨江大桥改建工程", u"滨江大桥改建工程"}, {u"CY02000002", u"37", u"37"}},
    u"SCXZ",
    {{QStringLiteral("XM"), QStringLiteral("王建国")}, {QStringLiteral("ZW"), QStringLiteral("组长")}},
    u"王建国", {QStringLiteral("资格预审文件"), QStringLiteral("资格预审公告")},
    {QStringLiteral("施工电子资格预审正文\\%1ZY.XML"), QStringLiteral("施工电子资格预审正文\\%1YSGS.XML"),
        QStringLiteral("施工电子资格预审正文\\%1ZY.PDF")}};

const TKindWalk kApplication {"application", vfkZgYsSq, "mnuZgYs", "actExportAsZySqPDF",
    "actExportZgYsSqFile", u"YS.CYS",
    {{u"CS01000005", u"江南路桥建设有限公司", u"江南路桥建设有限公司"}, {u"CS02000003", u"268", u"268"}},
    u"YJ", {{QStringLiteral("XMMC"), QStringLiteral("城北互通立交工程")}}, u"城北互通立交工程",
    {QStringLiteral("资格预审申请文件")},
    {QStringLiteral("施工电子资格预审申请正文\\%1YS.XML"),
        QStringLiteral("施工电子资格预审申请正文\\%1YS.PDF")}};

const TKindWalk kTender {"tender_after_prequalification", vfkZbWithZgYs, "mnuZb", "actExportAsZbPDF",
    "actExportZbFile", u"ZB.CZB",
    {{u"CZ01000102", u"滨江市交通运输局", u"滨江市交通运输局"}, {u"CZ01000100", u"23", u"23"}}, u"SYDW",
    {{QStringLiteral("DWMC"), QStringLiteral("江南路桥建设有限公司")},
        {QStringLiteral("LXR"), QStringLiteral("李明")}},
    u"江南路桥建设有限公司", {QStringLiteral("招标文件")},
    {QStringLiteral("施工电子招标正文\\%1ZB.XML"), QStringLiteral("施工电子招标正文\\%1TBGS.XML"),
        QStringLiteral("施工电子招标正文\\%1ZB.PDF"), QStringLiteral("工程量清单\\%1ZBQD.XML"),
        QStringLiteral("最高投标限价文件\\%1ZGXJ.PDF")}};

class AcceptancePrequal : public AcceptanceSession {
protected:
    QString Picture(const TKindWalk& walk, const char* step) const
    {
        return QStringLiteral("prequal/%1_%2").arg(QLatin1String(walk.Picture), QLatin1String(step));
    }

    // The window with one of its menus open, the menu painted where it pops up.
    void ShotMenu(const char* menuName, const QString& picture)
    {
        Window->UpdateActions();
        const QString path = testsupport::ArtifactFolder() + QStringLiteral("/acceptance/") + picture
            + QStringLiteral(".png");
        EXPECT_TRUE(shelltest::SaveWindowWithMenu(Window.get(), Menu(menuName), path)) << path.toStdString();
    }

    // A small PDF made as a costing program would print it, for the tender's ceiling price.
    QString CeilingPricePdf()
    {
        const QString path = HomeFile(QStringLiteral("docs/最高投标限价.pdf"));
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.drawText(QRect(200, 200, 6000, 400), QStringLiteral("最高投标限价：12,580,000.00元"));
        painter.end();
        return path;
    }

    // Items 3 and 4 of the walk for the active document: fill, preview, save, close, reopen,
    // PDF and package. Answers the package's path.
    QString WalkDocument(const TKindWalk& walk, const std::function<void(QDialog&)>& fillPackageWizard = {})
    {
        SCOPED_TRACE(walk.Picture);
        TFrmJsbChild* child = ActiveChild();
        EXPECT_NE(child, nullptr);
        if (!child)
            return {};
        EXPECT_EQ(child->FileKind(), walk.Kind);
        ShotMenu(walk.Menu, Picture(walk, "new_menu"));

        // A text item, a number and a table row, each seen in the preview.
        for (const TFilled& item : walk.Items) {
            EXPECT_FALSE(PreviewShows(u16(item.Shown))) << "shown before it was typed";
            FillItem(u16(item.Code), u16(item.Value));
            EXPECT_EQ(StoredValue(u16(item.Code)), u16(item.Value));
            EXPECT_TRUE(PreviewShows(u16(item.Shown))) << QString::fromUtf16(item.Code).toStdString();
        }
        EXPECT_FALSE(PreviewShows(u16(walk.RecordShown)));
        AddTableRow(u16(walk.Table), walk.Record);
        Settle();
        EXPECT_TRUE(PreviewShows(u16(walk.RecordShown))) << "the new table row";
        const QString selected = child->DataPane()->CurrCode();
        EXPECT_EQ(selected, u16(walk.Table)) << "the table stays selected after its dialog";
        Shot(Picture(walk, "filled"));

        // Ctrl+S to a project file; close; back from the recent menu as it was left.
        const QString project = HomeFile(QStringLiteral("docs/%1.kjsb").arg(QLatin1String(walk.Picture)));
        SaveWithCtrlS(project);
        EXPECT_TRUE(QFileInfo(project).isFile());
        child = ActiveChild();
        EXPECT_NE(child, nullptr);
        if (!child)
            return {};
        EXPECT_FALSE(child->Edited()) << "saved";
        EXPECT_EQ(child->FileName(), project);
        Shot(Picture(walk, "saved"));
        CloseActive();
        EXPECT_EQ(DocumentCount(), 0);
        EXPECT_TRUE(RecentCaptions().join(u'\n').contains(QFileInfo(project).fileName()));
        ReopenFromRecent(project);
        Settle();
        child = ActiveChild();
        EXPECT_NE(child, nullptr);
        if (!child)
            return {};
        EXPECT_EQ(child->FileName(), project);
        EXPECT_FALSE(child->Edited()) << "a document just opened is not edited";
        for (const TFilled& item : walk.Items)
            EXPECT_EQ(StoredValue(u16(item.Code)), u16(item.Value));
        EXPECT_EQ(child->DataPane()->CurrCode(), selected) << "the selected item is back";
        EXPECT_TRUE(PreviewShows(u16(walk.RecordShown)));
        ShotMenu(walk.Menu, Picture(walk, "reopened_menu"));

        // The PDF through the kind's command: sound, all pages, the Chinese text extracts.
        const QString pdf = HomeFile(QStringLiteral("out/%1.pdf").arg(QLatin1String(walk.Picture)));
        ExportPdf(walk.PdfAction, pdf);
        EXPECT_TRUE(QFileInfo(pdf).isFile());
        EXPECT_EQ(QpdfCheck(pdf), QString());
        EXPECT_EQ(PdfPageCount(pdf), PreviewPageCount());
        EXPECT_GT(PdfPageCount(pdf), 1);
        const QString text = PdfText(pdf);
        QStringList expected = walk.PdfTexts;
        for (const TFilled& item : walk.Items)
            expected << u16(item.Shown);
        expected << u16(walk.RecordShown);
        for (const QString& each : expected)
            EXPECT_TRUE(text.contains(each)) << each.toStdString();

        // The package through the kind's command, into the document's folder by default.
        const QString package = QFileInfo(project).absolutePath() + u'/' + kCode + u16(walk.PackageName);
        ExportPackage(walk.PackageAction, [&](QDialog& dialog) {
            Settle();
            QLineEdit* edit = nullptr;
            if (auto* zgYs = dynamic_cast<TFraExportZgYsFile*>(
                    dialog.findChild<QWidget*>(QStringLiteral("FraExportZgYsFile"))))
                edit = zgYs->edtFileName;
            else if (auto* zgYsSq = dynamic_cast<TFraExportZgYsSqFile*>(
                         dialog.findChild<QWidget*>(QStringLiteral("FraExportZgYsSqFile"))))
                edit = zgYsSq->edtFileName;
            else if (auto* zb = dynamic_cast<TFraExportZbFile*>(
                         dialog.findChild<QWidget*>(QStringLiteral("FraExportZbFile"))))
                edit = zb->edtFileName;
            EXPECT_NE(edit, nullptr);
            if (edit) {
                EXPECT_EQ(QDir::cleanPath(edit->text()), package) << "the default beside the document";
            }
            if (fillPackageWizard)
                fillPackageWizard(dialog);
            ShotDialog(dialog, Picture(walk, "package_wizard"));
            PressOk(dialog);
        });
        EXPECT_TRUE(QFileInfo(package).isFile()) << package.toStdString();
        bool broken = false;
        const std::vector<TPackageEntry> entries = PackageEntries(package, &broken);
        EXPECT_FALSE(broken);
        QStringList names;
        for (const TPackageEntry& entry : entries) {
            names << entry.Name;
            EXPECT_NE(entry.Flags & 0x800, 0) << "UTF-8 name flag: " << entry.Name.toStdString();
            EXPECT_GT(entry.Size, 0) << entry.Name.toStdString();
        }
        QStringList wanted;
        for (const QString& entry : walk.Entries)
            wanted << entry.arg(kCode);
        EXPECT_EQ(names, wanted);
        EXPECT_FALSE(child->Edited()) << "an export changes nothing in the document";
        return package;
    }
};

} // namespace

TEST_F(AcceptancePrequal, PrequalificationFeedsTheApplicationAndTheTender)
{
    // 1. The prequalification document, through its menu command.
    Trigger("actNewZgYs");
    Settle();
    ASSERT_EQ(DocumentCount(), 1);
    ASSERT_NE(ActiveChild(), nullptr);
    EXPECT_EQ(Window->mdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("新建资格预审"));
    EXPECT_EQ(Window->StatusPanel(0)->text(), QStringLiteral("资格预审"));
    // The project code, split over two items as the notice shows it.
    FillItem(QStringLiteral("CY01000024"), kCode.left(6));
    FillItem(QStringLiteral("CY01000025"), kCode.mid(6));
    FillItem(QStringLiteral("CY01000027"), QStringLiteral("滨江市交通建设投资公司"));
    const QString czy = WalkDocument(kPrequal);
    ASSERT_FALSE(czy.isEmpty());
    CloseActive();

    // 2. The application, from the prequalification package through its wizard.
    Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = dynamic_cast<TFraNewZgYsSqFile*>(
            dialog.findChild<QWidget*>(QStringLiteral("FraNewZgYsSqFile")));
        ASSERT_NE(frame, nullptr);
        frame->cmbZbFileName->setEditText(czy);
        Settle();
        ShotDialog(dialog, QStringLiteral("prequal/application_wizard"));
        PressOk(dialog);
    });
    Trigger("actNewZgYsSq");
    Settle();
    ASSERT_NE(ActiveChild(), nullptr);
    EXPECT_EQ(Window->mdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("新建资格预审申请"));
    {
        TFrmJsbChild* child = ActiveChild();
        EXPECT_EQ(child->OrigFileName(), czy);
        // The prequalification's values came along through the codes mapped to them.
        EXPECT_EQ(StoredValue(QStringLiteral("CS01000003")), kProject);
        EXPECT_EQ(StoredValue(QStringLiteral("CS01000001")), kCode.left(6));
        EXPECT_EQ(StoredValue(QStringLiteral("CS01000002")), kCode.mid(6));
        EXPECT_EQ(StoredValue(QStringLiteral("CS01000004")), kCode);
        for (const char* entry : {"ZYXml", "ZYPdf", "YSGSXml"})
            EXPECT_TRUE(child->ValueFile()->HasFileData(QLatin1String(entry))) << entry;
        EXPECT_TRUE(PreviewShows(kProject));
        Shot(QStringLiteral("prequal/application_new"));
    }
    WalkDocument(kApplication);
    CloseActive();

    // 3. The tender after prequalification: the tender wizard with "投标资格预审项目".
    Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame
            = dynamic_cast<TFraNewZbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraNewZbFile")));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->rbWithZgYs->text(), QStringLiteral("投标资格预审项目"));
        frame->rbWithZgYs->setChecked(true);
        frame->cmbFileName->setEditText(czy);
        Settle();
        ShotDialog(dialog, QStringLiteral("prequal/tender_wizard"));
        PressOk(dialog);
    });
    Trigger("actNewZb");
    Settle();
    ASSERT_NE(ActiveChild(), nullptr);
    EXPECT_EQ(Window->mdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("新建招标(资格预审)"));
    EXPECT_EQ(Window->StatusPanel(0)->text(), QStringLiteral("招标(资格预审)"));
    {
        TFrmJsbChild* child = ActiveChild();
        EXPECT_EQ(StoredValue(QStringLiteral("CZ01000087")), kProject);
        EXPECT_EQ(StoredValue(QStringLiteral("CZ01000102")), QStringLiteral("滨江市交通建设投资公司"));
        EXPECT_EQ(StoredValue(QStringLiteral("CZ01010073")), kCode.left(6));
        EXPECT_EQ(StoredValue(QStringLiteral("CZ01000088")), kCode);
        for (const char* entry : {"ZYXml", "ZYPdf"})
            EXPECT_TRUE(child->ValueFile()->HasFileData(QLatin1String(entry))) << entry;
        Shot(QStringLiteral("prequal/tender_new"));
    }
    const QString bill = WriteHomeFile(QStringLiteral("docs/工程量清单.xml"),
        QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><工程量清单 项目编号="%1"/>)")
            .arg(kCode)
            .toUtf8());
    const QString ceiling = CeilingPricePdf();
    WalkDocument(kTender, [&](QDialog& dialog) {
        auto* frame
            = dynamic_cast<TFraExportZbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraExportZbFile")));
        ASSERT_NE(frame, nullptr);
        frame->edtZbQdFileName->setText(bill);
        frame->edtZbZgXjPDFFileName->setText(ceiling);
    });

    // 4. The usage log took every step in order.
    const QStringList expected {QStringLiteral("OpenApp"), QStringLiteral("NewZgYsFile"),
        QStringLiteral("SaveFile"), QStringLiteral("OpenFile"), QStringLiteral("ExportZgYsFile"),
        QStringLiteral("NewZgYsSqFile"), QStringLiteral("SaveFile"), QStringLiteral("OpenFile"),
        QStringLiteral("ExportZgYsSqFile"), QStringLiteral("NewZbFileWithZgYs"), QStringLiteral("SaveFile"),
        QStringLiteral("OpenFile"), QStringLiteral("ExportZbFile")};
    EXPECT_EQ(LoggedActionNames(size_t(expected.size()), 10000), expected);
}
