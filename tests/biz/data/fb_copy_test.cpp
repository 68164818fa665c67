// Copying divisions between two open projects: whole division lists, the contents of one
// division, the name matching of bid files, progress captions and refused sources.
#include "fb_test_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct FbCopyTest : FbTest {
    std::shared_ptr<TFbTestProgress> progress = std::make_shared<TFbTestProgress>();

    // A unit project with "土方" (two bills with a norm each, a nested division with one bill)
    // and "砌筑" (one bill).
    TSFRowItem* Fill(TPricingProjectBuilder& b)
    {
        const auto& fs = b.F();
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
        TSFRowItem* earth = b.Fb(dw, QStringLiteral("0101"), QStringLiteral("土方"));
        for (const char* bh : {"010101001001", "010101002001"}) {
            TSFRowItem* qd = b.Qd(earth, QString::fromLatin1(bh), {.Mc = QStringLiteral("挖土") + QString::fromLatin1(bh)});
            b.De(qd, QStringLiteral("1-1"), {.Kind = 1, .Sl = 2});
        }
        TSFRowItem* nested = b.Fb(earth, QStringLiteral("010101"), QStringLiteral("回填"));
        b.Qd(nested, QStringLiteral("010103001001"), {.Mc = QStringLiteral("回填方")});
        TSFRowItem* wall = b.Fb(dw, QStringLiteral("0104"), QStringLiteral("砌筑"));
        b.Qd(wall, QStringLiteral("010401001001"), {.Mc = QStringLiteral("砖基础")});
        (void)fs;
        return dw;
    }

    // The tree below a row as "class:Mc" lines, indented by depth.
    static void Dump(TSFRowItem* row, QStringList& out, int depth = 0)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            TSFRowField* mc = c->GetFieldByName(QStringLiteral("Mc"));
            out << QString(depth * 2, u' ') + c->ClassDef()->DefName() + u':' + (mc ? c->GetPropAsString(mc) : QString());
            Dump(c, out, depth + 1);
        }
    }
    static QStringList Dump(TSFRowItem* row)
    {
        QStringList out;
        Dump(row, out);
        return out;
    }
};

TEST_F(FbCopyTest, AllDivisionsAreCopiedIntoAnotherProjectWithOneProgress)
{
    host->Progress = progress;
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    TSFRowItem* from = sb.FbFx(Fill(sb));
    TSFRowItem* to = db.FbFx(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2}));

    dst->FbImp()->CopyAllFb(to, from);

    EXPECT_EQ(Dump(to), Dump(from));
    EXPECT_EQ(progress->Captions, QStringList {QStringLiteral("复制分部")});
    EXPECT_FALSE(progress->Running);
    EXPECT_GE(progress->Steps, 2);
    // The copies are the target's own rows and leave the business state balanced.
    EXPECT_EQ(TFileDataHandler::FileDataOfRow(to->GetChildren(0)), dst.get());
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
    EXPECT_TRUE(to->GetChildren(0)->GetPropAsString(dst->Fields().Fb.Guid).isEmpty());

    // One division's contents, with its own caption when nothing runs.
    TSFRowItem* empty = dst->FbImp()->InsertAt(to, nullptr, false, -1, false, false);
    dst->FbImp()->CopyChildren(empty, from->GetChildren(1), false);
    EXPECT_EQ(Dump(empty), Dump(from->GetChildren(1)));
    EXPECT_EQ(progress->Captions.last(), QStringLiteral("复制清单"));
}

// The bills of a copied division are made by the bill object: they lose the exchange identity
// of the source (its own and that of its item features) and keep their norms.
TEST_F(FbCopyTest, BillsOfACopiedDivisionLoseTheirExchangeIdentity)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    const auto& sf = src->Fields();
    TSFRowItem* from = sb.FbFx(Fill(sb));
    TSFRowItem* qd = from->GetChildren(0)->GetChildren(0);
    sb.Set(qd, {{sf.Qd.Guid, QStringLiteral("{bill}")}});
    TSFRowItem* feature = sb.XmTz(qd, QStringLiteral("土质"), QStringLiteral("三类土"));
    sb.Set(feature, {{feature->GetFieldByName(QStringLiteral("Guid")), QStringLiteral("{feature}")}});
    TSFRowItem* to = db.FbFx(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2}));

    dst->FbImp()->CopyAllFb(to, from);

    ASSERT_GE(to->Count(), 1);
    ASSERT_GE(to->GetChildren(0)->Count(), 1);
    TSFRowItem* copy = to->GetChildren(0)->GetChildren(0);
    EXPECT_EQ(copy->GetPropAsString(dst->Fields().Qd.Mc), qd->GetPropAsString(sf.Qd.Mc));
    EXPECT_TRUE(copy->GetPropAsString(dst->Fields().Qd.Guid).isEmpty());
    EXPECT_EQ(copy->Count(), 1); // its norm
    TSFRowItem* features = copy->QueryAggObj(dst->Fields().Qd.XmTz);
    ASSERT_NE(features, nullptr);
    ASSERT_EQ(features->Count(), 1);
    EXPECT_TRUE(features->GetChildren(0)->GetPropAsString(features->GetChildren(0)->GetFieldByName(QStringLiteral("Guid"))).isEmpty());
    // The source is untouched.
    EXPECT_EQ(qd->GetPropAsString(sf.Qd.Guid), QStringLiteral("{bill}"));
}

TEST_F(FbCopyTest, SourcesThatAreNoDivisionGiveNothing)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    TSFRowItem* from = sb.FbFx(Fill(sb));
    TSFRowItem* to = db.FbFx(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建")));
    TSFRowItem* qd = from->GetChildren(0)->GetChildren(0);
    EXPECT_EQ(dst->FbImp()->InsertAt(to, qd, false, -1, false, false), nullptr);
    EXPECT_EQ(dst->FbImp()->InsertAt(nullptr, from->GetChildren(0), false, -1, false, false), nullptr);
    EXPECT_EQ(to->Count(), 0);
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
}

TEST_F(FbCopyTest, ABidFileMatchesTenderRowsByNameAndInsertsNothing)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto bid = Project(QStringLiteral("bid.kys"), fwkTb);
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder bb {*bid};
    TSFRowItem* from = sb.FbFx(Fill(sb))->GetChildren(0); // 土方
    const auto& fs = bid->Fields();
    TSFRowItem* dw = bb.DwGc(bb.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1});
    TSFRowItem* tender = bb.Fb(dw, QStringLiteral("0101"), QStringLiteral("土方"));
    bb.Set(tender, {{fs.Fb.Guid, QStringLiteral("{tender}")}});
    // In a different order, and one the source does not have.
    TSFRowItem* second = bb.Qd(tender, QStringLiteral("010101002001"), {.Mc = QStringLiteral("挖土010101002001")});
    TSFRowItem* first = bb.Qd(tender, QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土010101001001")});
    TSFRowItem* own = bb.Qd(tender, QStringLiteral("010199001001"), {.Mc = QStringLiteral("自有")});
    bb.De(own, QStringLiteral("9-9"), {.Kind = 1});
    TSFRowItem* nested = bb.Fb(tender, QStringLiteral("010101"), QStringLiteral("回填"));
    bb.Set(nested, {{fs.Fb.Guid, QStringLiteral("{nested}")}});
    TSFRowItem* refill = bb.Qd(nested, QStringLiteral("010103001001"), {.Mc = QStringLiteral("回填方")});

    bid->FbImp()->CopyChildren(tender, from, false);

    EXPECT_EQ(tender->Count(), 4);
    EXPECT_EQ(second->Count(), 1);
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(refill->Count(), 0); // no norm below the source bill
    ASSERT_EQ(own->Count(), 1);
    EXPECT_EQ(own->GetChildren(0)->GetPropAsString(fs.De.Bh), QStringLiteral("9-9"));
    EXPECT_EQ(nested->Count(), 1);

    // A division the tender did not give (no Guid) takes the source's rows as new ones.
    bb.Set(nested, {{fs.Fb.Guid, QString()}});
    bid->FbImp()->CopyChildren(nested, from->GetChildren(2), false);
    EXPECT_EQ(nested->Count(), 2);
}

// The lists held by a division (fee coefficients; in norm mode also its measures and the price
// differences before and after tax) travel with a division copied from another project.
TEST_F(FbCopyTest, CopyingDivisionDataCarriesItsListsAcross)
{
    const TPricingGroupValues normMode {.JjGf = jgk16De, .WorkKind = fwkYs, .DeGf = int(jgk16De)};
    auto src = NewProject(QStringLiteral("src.kys"), normMode, &registry);
    auto dst = NewProject(QStringLiteral("dst.kys"), normMode, &registry);
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    const auto& sf = src->Fields();
    const auto& df = dst->Fields();
    TSFRowItem* from = sb.Fb(sb.DwGc(sb.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("1"));
    TSFRowItem* to = db.Fb(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("1"));
    sb.AddTo(from, sf.Fb.Cs, ClassId::DeCsXm, {{sf.DeCsXm.CsMc, QStringLiteral("脚手架")}});
    sb.AddTo(from, sf.Fb.Sq, ClassId::SqShBcXm, {{sf.SqShBcXm.XmMc, QStringLiteral("税前")}});
    sb.AddTo(from, sf.Fb.Sh, ClassId::SqShBcXm, {{sf.SqShBcXm.XmMc, QStringLiteral("税后")}});
    sb.AddTo(from, sf.Fb.FyXs, ClassId::DeFyXsMx, {{sf.DeFyXsMx.Mc, QStringLiteral("系数")}});
    // The destination's own list is replaced, not appended to.
    db.AddTo(to, df.Fb.Sq, ClassId::SqShBcXm, {{df.SqShBcXm.XmMc, QStringLiteral("旧")}});

    dst->FbImp()->CopyFbData(to, from);

    const struct {
        TSFRowField* Agg;
        const char* Field;
        QString Text;
    } cases[] = {
        {df.Fb.Cs, "CsMc", QStringLiteral("脚手架")},
        {df.Fb.Sq, "XmMc", QStringLiteral("税前")},
        {df.Fb.Sh, "XmMc", QStringLiteral("税后")},
        {df.Fb.FyXs, "Mc", QStringLiteral("系数")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Agg->FieldName().toStdString());
        TSFRowItem* list = to->QueryAggObj(c.Agg);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Count(), 1);
        TSFRowField* text = list->GetChildren(0)->GetFieldByName(QString::fromLatin1(c.Field));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(list->GetChildren(0)->GetPropAsString(text), c.Text);
        EXPECT_EQ(TFileDataHandler::FileDataOfRow(list->GetChildren(0)), dst.get());
    }
}

TEST_F(FbCopyTest, ADivisionOfAClosedProjectCopiesNothing)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder db {*dst};
    TSFRowItem* to = db.FbFx(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2}));
    TSFRowItem* target = dst->FbImp()->InsertAt(to, nullptr, false, -1, false, false);
    TSFRowItems held; // the rows outlive their closed project
    {
        TPricingProjectBuilder sb {*src};
        TSFRowItem* from = sb.FbFx(Fill(sb));
        held.Add(from);
        held.Add(from->GetChildren(0));
    }
    src->sdFile().Close();
    auto* from = static_cast<TSFRowItem*>(held[0]);
    auto* earth = static_cast<TSFRowItem*>(held[1]);

    EXPECT_EQ(dst->FbImp()->InsertAt(to, earth, true, -1, false, false), nullptr);
    dst->FbImp()->CopyAllFb(to, from);
    dst->FbImp()->CopyChildren(target, earth, false);

    EXPECT_EQ(to->Count(), 1);
    EXPECT_EQ(target->Count(), 0);
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
}

} // namespace

namespace fb_copy_summaries {

struct FbCopySummaryTest : FbTest {
    // A source division whose summary holds a row no resource below it refers to.
    TSFRowItem* Source(TPricingProjectBuilder& b)
    {
        const auto& fs = b.F();
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("0101"), QStringLiteral("土方"));
        b.Qd(fb, QStringLiteral("010101001001"), {.Mc = QStringLiteral("平整场地")});
        TSFRowItem* category = b.AddTo(fb, fs.Fb.GljHz, file_schema::ClassId::GljLb, {{fs.GljLb.Kind, 2}});
        b.Add(category, file_schema::ClassId::GljHz, {{fs.GljHz.Bh, QStringLiteral("C0001")}});
        return fb;
    }
    // The summary rows below a division's summary, categories walked.
    static int SummaryRows(TFileDataHandler& fd, TSFRowItem* fb)
    {
        std::function<int(TSFRowItem*)> count = [&](TSFRowItem* row) {
            int n = 0;
            for (int i = 0; row && i < row->Count(); ++i)
                n += row->GetChildren(i)->SFClassDef() == fd.Class(file_schema::ClassId::GljHz) ? 1 : count(row->GetChildren(i));
            return n;
        };
        return count(fb->QueryAggObj(fd.Fields().Fb.GljHz));
    }
};

// Outside the new tender-material scheme a copied division keeps only the summary rows
// something refers to; the source keeps its own.
TEST_F(FbCopySummaryTest, ACopiedDivisionDropsTheSummaryRowsNothingRefersTo)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    TSFRowItem* from = Source(sb);
    ASSERT_EQ(SummaryRows(*src, from), 1);
    TSFRowItem* to = db.FbFx(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2}));

    TSFRowItem* copy = dst->FbImp()->InsertAt(to, from, true, -1, false, false);

    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Count(), 1); // the bill came along
    EXPECT_EQ(SummaryRows(*dst, copy), 0);
    EXPECT_EQ(SummaryRows(*src, from), 1);
}

} // namespace fb_copy_summaries

// ---- a copy that fails half way, and the after-copy rules of a whole copy

#include "uDeDataImp.h"

#include <stdexcept>

namespace fb_copy_failures {

// The norm object, failing the copy of one norm on request and recording where the after-copy
// rules run.
class TFailingDeImp final : public TDeDataImp {
public:
    using TDeDataImp::TDeDataImp;
    int FailAt = -1; // the copy (counted from 0) that fails
    int Copies = 0;
    QList<TSFRowItem*> RulesRunOn;
    TSFRowItem* InsertAt(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool flag) override
    {
        if (source && Copies++ == FailAt)
            throw std::runtime_error("the norm cannot be copied");
        return TDeDataImp::InsertAt(parent, source, noChildren, index, flag);
    }
    void ApplyCopyRules(TSFRowItem* row) override
    {
        RulesRunOn << row;
        TDeDataImp::ApplyCopyRules(row);
    }
};

struct FbCopyFailureTest : FbTest {
    std::shared_ptr<TFailingDeImp> norms; // the destination's (made second)
    FbCopyFailureTest()
    {
        registry.Register<TFileDataSlot::De>([this](TFileDataHandler& fd) {
            auto imp = std::make_shared<TFailingDeImp>(fd);
            norms = imp;
            return imp;
        });
    }
    // A division with three bills of one norm each, the last in a nested division.
    static TSFRowItem* Source(TPricingProjectBuilder& b)
    {
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("0101"), QStringLiteral("土方"));
        for (const char* bh : {"010101001001", "010101002001"})
            b.De(b.Qd(fb, QString::fromLatin1(bh)), QStringLiteral("1-1"), {.Kind = 1, .Sl = 2});
        TSFRowItem* nested = b.Fb(fb, QStringLiteral("010103"), QStringLiteral("回填"));
        b.De(b.Qd(nested, QStringLiteral("010103001001")), QStringLiteral("1-2"), {.Kind = 1, .Sl = 1});
        return fb;
    }
};

// The copy of a division is whole or absent: a failure in its last norm takes the division out
// again and leaves the business state balanced; a copy that succeeds runs the after-copy rules
// once, on the new division (they reach every norm below it), not again for its bills.
TEST_F(FbCopyFailureTest, ADivisionIsCopiedWholeOrNotAtAll)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    TSFRowItem* from = Source(sb);
    TSFRowItem* to = db.FbFx(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2}));
    ASSERT_NE(norms, nullptr);

    norms->FailAt = 2;
    EXPECT_THROW(dst->FbImp()->InsertAt(to, from, true, -1, false, false), std::runtime_error);
    EXPECT_EQ(to->Count(), 0);
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
    EXPECT_TRUE(norms->RulesRunOn.isEmpty());

    norms->FailAt = -1;
    TSFRowItem* copy = dst->FbImp()->InsertAt(to, from, true, -1, false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(to->Count(), 1);
    EXPECT_EQ(copy->Count(), 3);
    EXPECT_EQ(norms->RulesRunOn, QList<TSFRowItem*> {copy});
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
}

} // namespace fb_copy_failures

// ---- a project saved before divisions had a change mark

#include "uSFDataSet_Schema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace fb_old_files {

// The project schema as an older program had it: divisions without "QzBh".
std::unique_ptr<TSFSchema> SchemaWithoutQzBh()
{
    QFile file(QStringLiteral(TENVORA_SOURCE_DIR "/src/biz/schema/FileData.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray classes = root.value(QStringLiteral("classes")).toArray();
    for (int i = 0; i < classes.size(); ++i) {
        QJsonObject cls = classes[i].toObject();
        if (cls.value(QStringLiteral("name")).toString() != QStringLiteral("Fb"))
            continue;
        QJsonArray fields = cls.value(QStringLiteral("fields")).toArray();
        for (int j = 0; j < fields.size(); ++j)
            if (fields[j].toObject().value(QStringLiteral("name")).toString() == QStringLiteral("QzBh")) {
                fields.removeAt(j);
                break;
            }
        cls.insert(QStringLiteral("fields"), fields);
        classes[i] = cls;
    }
    root.insert(QStringLiteral("classes"), classes);
    return TSFSchema::Parse(QString::fromUtf8(QJsonDocument(root).toJson()));
}

// The contract-change import marks its divisions by "QzBh"; a project written before the field
// existed reads it as 0 on every division.
TEST_F(FbTest, AProjectSavedBeforeTheChangeMarkReadsItAsZero)
{
    // The project as a program whose divisions had no change mark wrote it: the new-file
    // skeleton, a single and a unit project, a division with a nested one.
    const std::unique_ptr<TSFSchema> older = SchemaWithoutQzBh();
    ASSERT_NE(older, nullptr);
    const QString oldPath = PathOf(QStringLiteral("older.kys"));
    {
        TSFDataSet ds;
        older->Declare(ds);
        ds.DatabaseName = oldPath;
        ASSERT_TRUE(ds.Open());
        auto cls = [&ds](const char* name) { return static_cast<TSFClass*>(ds.GetSClassByName(QString::fromLatin1(name))); };
        auto post = [&ds](TSFRowItem* row, std::initializer_list<std::pair<const char*, TSVariant>> values) {
            ds.Edit(row);
            for (const auto& [name, value] : values)
                row->SetPropValue(row->GetFieldByName(QString::fromLatin1(name)), value);
            ds.Post();
            return row;
        };
        TSFRowItem* root = post(ds.CreateRoot(cls("Root")), {{"VersionId", TSVariant(21)}, {"VersionSubId", TSVariant(700)}});
        ds.AddUtilityRow(cls("Utility"));
        ds.AddUtilityRow(cls("Utility"));
        TSFRowItem* dataRoot = root->Add(cls("DataRoot"));
        TSFRowItem* qtGc = post(dataRoot->Add(cls("QtGc")), {{"Mc", TSVariant(QStringLiteral("旧工程"))}, {"JjGf", TSVariant(2)}});
        dataRoot->Add(cls("GljLb"));
        TSFRowItem* dx = post(qtGc->Add(cls("DxGc")), {{"Mc", TSVariant(QStringLiteral("单项"))}});
        TSFRowItem* dw = post(dx->Add(cls("DwGc")), {{"Mc", TSVariant(QStringLiteral("土建"))}});
        TSFRowItem* fbFx = post(dw->Add(cls("FbFx")), {{"Mc", TSVariant(QStringLiteral("分部分项"))}});
        TSFRowItem* fb = post(fbFx->Add(cls("Fb")), {{"FbBh", TSVariant(QStringLiteral("0101"))}});
        post(fb->Add(cls("Fb")), {{"FbBh", TSVariant(QStringLiteral("010101"))}});
        ASSERT_TRUE(ds.Save());
        ds.Close();
    }

    auto opened = Open(oldPath, &registry);
    ASSERT_NE(opened, nullptr);
    // The divisions of a project, depth first.
    auto divisionsOf = [](TFileDataHandler& fd) {
        std::vector<TSFRowItem*> divisions;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                if (row->GetChildren(i)->SFClassDef() == fd.Class(file_schema::ClassId::Fb))
                    divisions.push_back(row->GetChildren(i));
                walk(row->GetChildren(i));
            }
        };
        walk(fd.QtGc());
        return divisions;
    };
    std::vector<TSFRowItem*> divisions = divisionsOf(*opened);
    ASSERT_EQ(divisions.size(), 2u);
    for (TSFRowItem* row : divisions)
        EXPECT_EQ(row->GetPropAsInteger(opened->Fields().Fb.QzBh), 0);
    // The mark is the program's field from now on: set, saved and read back.
    TPricingProjectBuilder(*opened).Set(divisions[0], {{opened->Fields().Fb.QzBh, -1}});
    ASSERT_TRUE(opened->SaveFile());
    opened.reset();
    auto again = Open(oldPath, &registry);
    divisions = divisionsOf(*again);
    ASSERT_EQ(divisions.size(), 2u);
    EXPECT_EQ(divisions[0]->GetPropAsInteger(again->Fields().Fb.QzBh), -1);
}

} // namespace fb_old_files
