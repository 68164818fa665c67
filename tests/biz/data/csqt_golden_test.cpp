// The round trip of measures and other items: a unit project with both measure parts, nested
// lump-sum items and every other-item category is saved and reopened, then copied into a bid
// file. The rows, names and amounts read back the same and as the committed dump says.
#include "csqt_test_fixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Takes one tender through save, reopen and copy into a bid, and compares the text of the results
// with a committed file. Fill builds the tender and DumpUnit turns the measures and other items of
// the first unit into text, once before the save and once after reopening. The reopened file is
// then edited and used as the source of the copy, so the copy works on rows that were loaded. The
// fixture's merger only records, so the measures copy appears in the dump as a list of calls, not
// as changed rows.
struct CsQtGoldenTest : CsQtTest {
    // Assumes the wanted unit is the first one of the first group. If the group is missing,
    // ChildOf passes the null on and the result is null too.
    static TSFRowItem* FirstDwGc(TFileDataHandler& fd)
    {
        TSFRowItem* dx = ChildOf(fd, fd.QtGc(), ClassId::DxGc);
        return ChildOf(fd, dx, ClassId::DwGc);
    }
    // The unit must have both a measures row and an other-items row, since Dump reads the row it
    // gets without a null check. The closing line break lets dumps be joined under their headings.
    static QString DumpUnit(TFileDataHandler& fd)
    {
        TSFRowItem* dw = FirstDwGc(fd);
        QStringList out;
        out << QStringLiteral("Cs");
        Dump(ChildOf(fd, dw, ClassId::Cs), out, QStringLiteral("  "));
        out << QStringLiteral("QtXm");
        Dump(ChildOf(fd, dw, ClassId::QtXm), out, QStringLiteral("  "));
        return out.join(u'\n') + u'\n';
    }

    // A tender file's unit project with its measures and other items.
    static void Fill(TFileDataHandler& fd)
    {
        const auto& fs = fd.Fields();
        TPricingProjectBuilder b(fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
        fd.ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
        TSFRowItem* zjCs = b.ZjCs(dw);
        TSFRowItem* safety = ChildOf(fd, zjCs, ClassId::ZjCsFl, 0);
        TSFRowItem* item = b.Add(safety, ClassId::ZjCsXm,
            {{fs.ZjCsXm.Bh, QStringLiteral("1")}, {fs.ZjCsXm.Mc, QStringLiteral("安全文明施工")}, {fs.ZjCsXm.Dw, QStringLiteral("项")}});
        b.Add(item, ClassId::ZjCsXm,
            {{fs.ZjCsXm.Mc, QStringLiteral("环境保护")}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E1")}, {fs.ZjCsXm.Fl, 1.2}, {fs.ZjCsXm.Hj, 360.0}});
        b.Add(item, ClassId::ZjCsXm,
            {{fs.ZjCsXm.Mc, QStringLiteral("临时设施")}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E10")}, {fs.ZjCsXm.Fl, 2.0}, {fs.ZjCsXm.Hj, 840.0}});
        // Written after the children, whose amounts add up to it: 360 + 840 = 1200. As the item
        // now has children, the base given here is replaced by the total and reads 1200.
        b.Set(item, {{fs.ZjCsXm.Hj, 1200.0}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E1")}});
        // The amounts are typed in but fit one another: with the rates read as percentages, 840 at
        // 2 and 210 at 0.5 both point to a base of 42000.
        b.Add(ChildOf(fd, zjCs, ClassId::ZjCsFl, 1), ClassId::ZjCsXm,
            {{fs.ZjCsXm.Mc, QStringLiteral("夜间施工")}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E10")}, {fs.ZjCsXm.Fl, 0.5}, {fs.ZjCsXm.Hj, 210.0}});
        TSFRowItem* fb = b.Fb(b.DjCs(dw), QStringLiteral("0117"), QStringLiteral("脚手架工程"));
        b.Set(b.Qd(fb, QStringLiteral("011701001001"), {.Mc = QStringLiteral("综合脚手架"), .Dw = QStringLiteral("m2"), .Sl = 120}),
            {{fs.Qd.GlfLr, 56.0}});

        TSFRowItem* qtXm = b.Add(dw, ClassId::QtXm);
        IQtXmDataImp& imp = *fd.QtXmImp();
        // Adds the categories together with a first row in each. The FindFl(...)->GetChildren(0)
        // calls below depend on both.
        imp.InitDefData(qtXm);
        // The identities are fixed texts because the bid built later gives its own rows {Z1} and
        // {J1} again, to stand for the same rows.
        b.Set(imp.FindFl(qtXm, qxlZlJe)->GetChildren(0),
            {{fs.ZlJe.Mc, QStringLiteral("暂列金额")}, {fs.ZlJe.Dw, QStringLiteral("项")}, {fs.ZlJe.Je, 5000.0}, {fs.ZlJe.Guid, QStringLiteral("{Z1}")}});
        b.Set(imp.FindFl(qtXm, zxlZyGcZgj)->GetChildren(0),
            {{fs.ZyGcZgj.Mc, QStringLiteral("幕墙工程")}, {fs.ZyGcZgj.GcNr, QStringLiteral("玻璃幕墙")}, {fs.ZyGcZgj.Hj, 80000.0},
                {fs.ZyGcZgj.GcSx, 1}, {fs.ZyGcZgj.Guid, QStringLiteral("{P1}")}});
        TSFRowItem* jrgFl = imp.FindFl(qtXm, qxlJrg);
        b.Set(jrgFl->GetChildren(0),
            {{fs.Jrg.Lx, 1}, {fs.Jrg.Mc, QStringLiteral("钢筋工")}, {fs.Jrg.Dw, QStringLiteral("工日")}, {fs.Jrg.Sl, 10.0},
                {fs.Jrg.Guid, QStringLiteral("{J1}")}});
        TSFRowItem* jrg2 = imp.AddMx(jrgFl, qxlJrg, QStringLiteral("吊车"));
        b.Set(jrg2, {{fs.Jrg.Lx, 3}, {fs.Jrg.Dw, QStringLiteral("台班")}, {fs.Jrg.Sl, 2.0}, {fs.Jrg.Guid, QStringLiteral("{J2}")}});
        b.Set(imp.FindFl(qtXm, qxlZcbFwf)->GetChildren(0),
            {{fs.ZcbFwf.Mc, QStringLiteral("发包人发包专业工程")}, {fs.ZcbFwf.XmJz, 80000.0}, {fs.ZcbFwf.Fl, 1.5},
                {fs.ZcbFwf.Guid, QStringLiteral("{F1}")}});
        b.Set(imp.FindFl(qtXm, qxlDlBj)->GetChildren(0),
            {{fs.DlBj.Mc, QStringLiteral("检测费")}, {fs.DlBj.Dw, QStringLiteral("项")}, {fs.DlBj.Sl, 1.0}, {fs.DlBj.Dj, 3000.0}});
        // Set on the category itself, since its rows have no price yet. The figure equals the 10
        // days of the first row at the 180 it gets later.
        b.Set(imp.FindFl(qtXm, qxlJrg), {{fs.QtXmFl.Fy, 1800.0}});
    }
};

TEST_F(CsQtGoldenTest, SavedReopenedAndCopiedIntoABidReadBackAsCommitted)
{
    auto fd = Project(QStringLiteral("golden.kys"));
    Fill(*fd);
    // Has to be taken before SaveAndClose, which closes the file these rows belong to.
    const QString before = DumpUnit(*fd);
    const QString path = SaveAndClose(fd);
    // The same registry gives the reopened file the same business objects, the recording merger
    // included.
    auto reopened = Open(path, &registry);
    const QString afterReopen = DumpUnit(*reopened);
    // Does not depend on the committed file, so a value lost in saving fails here even when that
    // file is being rewritten.
    EXPECT_EQ(afterReopen.toStdString(), before.toStdString());

    // The bid was made from the tender: its rows carry the tender's identities; the bidder
    // prices day work and adds rows of its own in the source.
    auto bid = Project(QStringLiteral("bid.kys"), {.WorkKind = fwkTb});
    {
        const auto& fs = bid->Fields();
        TPricingProjectBuilder b(*bid);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
        bid->ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
        TSFRowItem* qtXm = b.Add(dw, ClassId::QtXm);
        bid->QtXmImp()->InitDefData(qtXm);
        IQtXmDataImp& imp = *bid->QtXmImp();
        // AddMx takes the other-items row as well as a category. These rows come on top of the
        // first rows that InitDefData made.
        b.Set(imp.AddMx(qtXm, qxlZlJe, QStringLiteral("暂列金额")), {{fs.ZlJe.Je, 5000.0}, {fs.ZlJe.Guid, QStringLiteral("{Z1}")}});
        b.Set(imp.AddMx(qtXm, qxlJrg, QStringLiteral("钢筋工")),
            {{fs.Jrg.Lx, 1}, {fs.Jrg.Dw, QStringLiteral("工日")}, {fs.Jrg.Sl, 10.0}, {fs.Jrg.Guid, QStringLiteral("{J1}")}});
    }
    {
        const auto& fs = reopened->Fields();
        TPricingProjectBuilder b(*reopened);
        TSFRowItem* qtXm = ChildOf(*reopened, FirstDwGc(*reopened), ClassId::QtXm);
        TSFRowItem* jrgFl = reopened->QtXmImp()->FindFl(qtXm, qxlJrg);
        b.Set(jrgFl->GetChildren(0), {{fs.Jrg.Dj, 180.0}});
        // Gets no identity from the tender, unlike the row priced above, so it stands for a row
        // the bidder added.
        b.Set(reopened->QtXmImp()->AddMx(jrgFl, qxlJrg, QStringLiteral("木工")),
            {{fs.Jrg.Lx, 1}, {fs.Jrg.Dw, QStringLiteral("工日")}, {fs.Jrg.Sl, 4.0}, {fs.Jrg.Dj, 160.0}});
        b.Set(reopened->QtXmImp()->AddMx(qtXm, qxlZlJe, QStringLiteral("投标人暂列")), {{fs.ZlJe.Je, 800.0}});
    }
    TSFRowItem* dw = FirstDwGc(*bid);
    bid->CsImp()->CopyData(ChildOf(*bid, dw, ClassId::Cs), ChildOf(*reopened, FirstDwGc(*reopened), ClassId::Cs));
    bid->QtXmImp()->CopyAllData(ChildOf(*bid, dw, ClassId::QtXm), ChildOf(*reopened, FirstDwGc(*reopened), ClassId::QtXm));
    QString merges;
    // Reads the class of both rows, so each recorded call needs a target. That holds for Merge and
    // MergeQdZj; a MergeAll entry has none.
    for (const TMergeCall& call : mergeCalls)
        merges += call.Op + u' ' + call.Dest->ClassDef()->DefName() + QStringLiteral(" <- ")
            + call.Source->ClassDef()->DefName() + u'\n';
    const QString dump = QStringLiteral("# tender, saved and reopened\n") + afterReopen
        + QStringLiteral("# bid after the copy\n") + merges + DumpUnit(*bid);

    const QString goldenPath = QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/csqt_round_trip_golden.txt");
    // With the variable set, the dump replaces the committed file and is then read back, so the
    // last check passes whatever the dump holds. Compare the file's changes by eye before keeping
    // them.
    if (qEnvironmentVariableIsSet("TENVORA_WRITE_GOLDEN")) {
        QFile out(goldenPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(dump.toUtf8());
    }
    // The writer above has gone out of scope by now, which closed it and flushed its text.
    QFile golden(goldenPath);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(dump.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

} // namespace
