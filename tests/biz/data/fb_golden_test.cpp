// The division part of the round trip: a unit project with nested divisions, a road-works
// chapter and quantity details is saved and reopened, then copied into a second project. Every
// stored and calculated value of the divisions and their quantity details reads back the same
// in both, and as the committed dump says.
#include "fb_test_fixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Turns a division tree into plain text, one line per row, so that whole projects can be compared
// as strings. FbFxOf finds the root row; the two-argument Dump refreshes the quantity-detail
// columns and starts the recursive Dump, which passes divisions and their details to DumpRow. The
// test takes this text before saving, after reopening and from a copy in a second project, and
// compares the reopened text with the committed file too.
struct FbGoldenTest : FbTest {
    // Fields whose values belong to one project only (row ids, identity and order numbers).
    static bool Skipped(const QString& name)
    {
        static const QStringList names {QStringLiteral("Guid"), QStringLiteral("Xh"), QStringLiteral("StoreAddr")};
        return names.contains(name);
    }

    static void DumpRow(TSFRowItem* row, QStringList& out, const QString& indent)
    {
        TSFClass* cls = row->SFClassDef();
        QStringList values;
        for (int i = 0; i < cls->Count(); ++i) {
            auto* field = static_cast<TSFRowField*>(cls->Fields(i));
            // Aggregates hold rows, not text; Dump follows the one it needs, GclMx. Blob fields
            // stay out too, so the text says nothing about them.
            if (field->FieldType() == sftAggField || field->FieldType() == sftBlob || Skipped(field->FieldName()))
                continue;
            const QString text = row->GetPropAsString(field);
            // Empty and "0" print nothing, so an unset field and a zero one give the same line.
            if (!text.isEmpty() && text != QStringLiteral("0"))
                values << field->FieldName() + u'=' + text;
        }
        // Sorted so that the line does not depend on the order in which the class lists its
        // fields.
        values.sort();
        out << indent + cls->DefName() + u' ' + values.join(u' ');
    }

    // Divisions with their quantity details, depth first.
    static void Dump(TFileDataHandler& fd, TSFRowItem* parent, QStringList& out, const QString& indent = {})
    {
        const auto& fs = fd.Fields();
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            // Bills and other children are passed over before the recursion, so a division below
            // such a row would not be listed.
            if (row->SFClassDef() != fd.Class(file_schema::ClassId::Fb))
                continue;
            DumpRow(row, out, indent);
            if (TSFRowItem* details = row->QueryAggObj(fs.Fb.GclMx))
                for (int j = 0; j < details->Count(); ++j)
                    DumpRow(details->GetChildren(j), out, indent + QStringLiteral("  | "));
            Dump(fd, row, out, indent + QStringLiteral("  "));
        }
    }
    static QString Dump(TFileDataHandler& fd, TSFRowItem* fbFx)
    {
        // Must come before the walk: the detail columns follow the project's own detail names, and
        // each handler dumped here is another project.
        fd.FbImp()->UpdateGclMxFields();
        QStringList out;
        Dump(fd, fbFx, out);
        return out.join(u'\n') + u'\n';
    }
    static TSFRowItem* FirstOf(TFileDataHandler& fd, TSFRowItem* parent, file_schema::ClassId id)
    {
        // A null parent gives nullptr, so FbFxOf can nest the calls and a missing level comes out
        // as nullptr.
        for (int i = 0; parent && i < parent->Count(); ++i)
            if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
                return parent->GetChildren(i);
        return nullptr;
    }
    // The FbFx of the first unit project of the first single project.
    static TSFRowItem* FbFxOf(TFileDataHandler& fd)
    {
        TSFRowItem* dx = FirstOf(fd, fd.QtGc(), file_schema::ClassId::DxGc);
        return FirstOf(fd, FirstOf(fd, dx, file_schema::ClassId::DwGc), file_schema::ClassId::FbFx);
    }
};

TEST_F(FbGoldenTest, SavedReopenedAndCopiedDivisionsReadBackTheSame)
{
    auto fd = Project(QStringLiteral("golden.kys"));
    const auto& fs = fd->Fields();
    const auto& f = fs.Fb;
    {
        TPricingProjectBuilder b(*fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("道路"), {.QdKind = 1, .ZtbKind = 2, .JfMs = 2});
        IFbDataImp& imp = *fd->FbImp();
        TSFRowItem* outer = imp.InsertAt(b.FbFx(dw), nullptr, false, -1, false, false);
        // A quantity of 3 forces rounding in the per-unit columns, such as 100 / 3 = 33.33, so the
        // round trip covers rounded values as well.
        b.Set(outer, {{f.FbBh, QStringLiteral("01")}, {f.Mc, QStringLiteral("路基")}, {f.Dw, QStringLiteral("m3")},
                         {f.Sl, 3.0}, {f.Rgf, 100.0}, {f.Clf, 50.0}, {f.Zcf, 20.0}, {f.Jxf, 10.0}, {f.GfFy, 7.0},
                         {f.SjFy, 9.0}, {f.DefFyMb, QStringLiteral("T")}});
        TSFRowItem* inner = imp.InsertAt(outer, nullptr, false, -1, false, false);
        b.Set(inner, {{f.FbBh, QStringLiteral("0101")}, {f.Mc, QStringLiteral("挖方")}, {f.Sl, 12.0}, {f.Rgf, 40.0}});
        // Coefficient 3 on a quantity of 12 gives the detail rows the values 4, 3 and 12.
        imp.FillGclMxRows(inner->GetAggObj(f.GclMx), QStringLiteral("系数"), QString(), QStringLiteral("3"),
            QStringLiteral("m3"), 12);
        TSFRowItem* qd = b.Qd(inner, QStringLiteral("203-1-a"), {.Mc = QStringLiteral("挖土方"), .Dw = QStringLiteral("m3"), .Sl = 12});
        TSFRowItem* chapter = imp.GetGlZjRootFbRow(qd, QStringLiteral("203-1-a"));
        b.Set(chapter, {{f.Mc, QStringLiteral("路基工程")}, {f.Sl, 0.0}, {f.Clf, 30.0}});
    }
    const QString before = Dump(*fd, FbFxOf(*fd));
    const QString path = SaveAndClose(fd);
    auto reopened = Open(path, &registry);
    const QString afterReopen = Dump(*reopened, FbFxOf(*reopened));
    EXPECT_EQ(afterReopen.toStdString(), before.toStdString());

    auto copy = Project(QStringLiteral("copy.kys"));
    TSFRowItem* target = nullptr;
    {
        TPricingProjectBuilder b(*copy);
        // The same kinds as the source unit, so a difference in the text points to the copying.
        target = b.FbFx(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("道路"), {.QdKind = 1, .ZtbKind = 2, .JfMs = 2}));
    }
    copy->FbImp()->CopyAllFb(target, FbFxOf(*reopened));
    EXPECT_EQ(Dump(*copy, target).toStdString(), afterReopen.toStdString());

    QFile golden(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/fb_round_trip_golden.txt"));
    // Opened without the text flag, so line ends count: the file needs plain line feeds, with one
    // after the last row, as Dump writes them.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(afterReopen.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

} // namespace
