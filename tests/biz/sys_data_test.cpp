// System libraries built at test time: the schema's keyed rows, the catalogue and configuration
// lookups, the calculated fields of analysis rows with their base and new libraries, opening
// damaged, missing and existing files, and the project's library lookups by standard.
#include "file_datahandle_test_helpers.h"
#include "uPricingLibraryBuilder.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using LibId = sys_schema::ClassId;
constexpr int kTj = int(dgkTj);
constexpr int kAz = int(dgkAz);

// A 2016-style library: two books with chapters and sections, a dozen norms (one with
// increment conversions and one nested new norm), resources in two categories.
std::shared_ptr<TSysDataHandler> Build2016(const QString& path)
{
    TPricingLibraryBuilder b(path, jgk16De);
    TSFRowItem* tj = b.Specialty(sdskDeRoot, kTj);
    TSFRowItem* book1 = b.Ml(tj, QStringLiteral("01"), QStringLiteral("第一册 建筑工程"), QStringLiteral("ML01"));
    TSFRowItem* ch0101 = b.Ml(book1, QStringLiteral("0101"), QStringLiteral("第一章 土方工程"));
    TSFRowItem* ch0102 = b.Ml(book1, QStringLiteral("0102"), QStringLiteral("第二章 桩基工程"));
    TSFRowItem* s010101 = b.Ml(ch0101, QStringLiteral("010101"), QStringLiteral("第一节 人工土方"));
    TSFRowItem* s010203 = b.Ml(ch0102, QStringLiteral("J010203"), QStringLiteral("第三节 灌注桩"));
    TSFRowItem* book2 = b.Ml(tj, QStringLiteral("02"), QStringLiteral("第二册 装饰工程"));
    // A chapter of the second book named like a section of the first.
    TSFRowItem* ch0201 = b.Ml(book2, QStringLiteral("0201"), QStringLiteral("第一节 人工土方"));
    TSFRowItem* az = b.Specialty(sdskDeRoot, kAz);
    TSFRowItem* azBook = b.Ml(az, QStringLiteral("03"), QStringLiteral("第三册 电气"));

    TSFRowItem* rg = b.GljLb(QStringLiteral("R"), QStringLiteral("人工"));
    TSFRowItem* cl = b.GljLb(QStringLiteral("C"), QStringLiteral("材料"));
    b.GljLb(QStringLiteral("C01"), QStringLiteral("钢材"), cl);
    b.Glj({QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 120, 1}, rg);
    for (int i = 1; i <= 20; ++i)
        b.Glj({QStringLiteral("C%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("材料%1").arg(i),
                  QStringLiteral("规格%1").arg(i), QStringLiteral("kg"), 2.5 * i, 2},
            cl);
    b.Glj({QStringLiteral("J001"), QStringLiteral("挖掘机"), QStringLiteral(" 1m3 "), QStringLiteral("台班"), 900, 3});

    TSFRowItem* d1 = b.De(s010101, kTj, QStringLiteral("01-1-1"), QStringLiteral("人工挖土方"), QStringLiteral("10m3"), 300, 0, 0);
    b.Fx(d1, {QStringLiteral("R001"), 2.5});
    b.Fx(d1, {QStringLiteral("C001"), 4, 2, {}, 7.5}); // a price of its own
    b.Fx(d1, {QStringLiteral("C900"), 1, 2}); // only in the base library
    b.Fx(d1, {QStringLiteral("01-1-2"), 20, kTj, QStringLiteral("土建")}); // nested norm
    b.Fx(d1, {QStringLiteral("N001"), 1, 2, {}, 0, true}); // a resource of the new library
    b.De(s010101, kTj, QStringLiteral("01-1-2"), QStringLiteral("人工挖沟槽"), QStringLiteral("m3"), 40);
    for (int i = 3; i <= 9; ++i)
        b.De(ch0101, kTj, QStringLiteral("01-1-%1").arg(i), QStringLiteral("土方%1").arg(i), QStringLiteral("m3"), i);
    b.De(s010203, kTj, QStringLiteral("01-2-3"), QStringLiteral("灌注桩"), QStringLiteral("m3"), 50);
    b.De(ch0201, kTj, QStringLiteral("02-1-1"), QStringLiteral("抹灰"), QStringLiteral("m2"), 12);
    b.De(azBook, kAz, QStringLiteral("03-1-1"), QStringLiteral("配管"), QStringLiteral("m"), 5);
    b.ZjHs(kTj, QStringLiteral("01-1-1"), QStringLiteral("01-1-2"), 1, 0.5);
    b.ZjHs(kTj, QStringLiteral("01-1-1"), QStringLiteral("01-1-3"), 2, 1);
    b.ZjHs(kAz, QStringLiteral("01-1-1"), QStringLiteral("01-1-2"), 3, 1);
    return b.Finish();
}

// The base library of older norms: a resource the 2016 library lacks and a norm of its own.
std::shared_ptr<TSysDataHandler> Build2000(const QString& path)
{
    TPricingLibraryBuilder b(path, jgk2kDe);
    b.Glj({QStringLiteral("C900"), QStringLiteral("旧材料"), QStringLiteral("旧规格"), QStringLiteral("t"), 99, 2});
    b.Glj({QStringLiteral("C001"), QStringLiteral("材料1旧"), {}, QStringLiteral("kg"), 1, 2});
    TSFRowItem* tj = b.Specialty(sdskDeRoot, kTj);
    TSFRowItem* ml = b.Ml(tj, QStringLiteral("01"), QStringLiteral("第一册 土建"));
    TSFRowItem* old = b.De(ml, kTj, QStringLiteral("1-1"), QStringLiteral("旧定额"), QStringLiteral("100m2"), 10);
    b.Fx(old, {QStringLiteral("C900"), 3, 2});
    return b.Finish();
}

std::shared_ptr<TSysDataHandler> BuildNew(const QString& path)
{
    TPricingLibraryBuilder b(path, jgk16De);
    b.Glj({QStringLiteral("N001"), QStringLiteral("新材料"), {}, QStringLiteral("m"), 42, 2});
    return b.Finish();
}

struct SysLibrary : ::testing::Test {
    QTemporaryDir dir;
    QString PathOf(const QString& name) const { return dir.filePath(name); }
};

QString MlBh(TSysDataHandler& lib, TSFRowItem* row)
{
    return row ? row->GetPropAsString(lib.Fields().DeMl.Bh) : QStringLiteral("<none>");
}

} // namespace

TEST_F(SysLibrary, KeyedRowsSurviveSavingAndReadOnlyReopening)
{
    Build2016(PathOf("de16.lib")).reset();
    auto lib = TSysDataHandler::Create(PathOf("de16.lib"), true, jgk16De);
    ASSERT_TRUE(lib->sdSys().ReadOnly());
    const sys_schema::TFields& fs = lib->Fields();
    TSFRowItem* root = lib->sdSys().SFRoot();
    ASSERT_TRUE(lib->IsClass(root, LibId::SysRoot));
    // The identifier field holds 16 characters: the fixed identifier's first 16 are stored.
    EXPECT_EQ(root->GetPropAsString(fs.SysRoot.FileDataId), TdmlSysData::SysFileDataId().left(16));
    EXPECT_GT(root->GetPropAsFloat(fs.SysRoot.CreateTime), 40000.0);
    ASSERT_TRUE(lib->IsClass(lib->DataRoot(), LibId::DataRoot));

    // Norms by kind name and code, resources by code, sub-roots by kind and prefix.
    TSFRowItem* de = lib->FindRow(TPricingLibraryBuilder::DeKey(kTj, "01-1-1"));
    ASSERT_TRUE(lib->IsClass(de, LibId::De));
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("人工挖土方"));
    EXPECT_EQ(de->Count(), 5);
    EXPECT_TRUE(lib->IsClass(lib->FindRow("C020"), LibId::Glj));
    EXPECT_TRUE(lib->IsClass(lib->FindRow("28#ZjHs"), LibId::SubRoot));
    EXPECT_TRUE(lib->IsClass(lib->FindRow("2#GLJ"), LibId::SubRoot));
    EXPECT_TRUE(lib->IsClass(lib->FindRow("ML01"), LibId::DeMl));
    // A sub-root without prefix and a catalogue row without catalogue key bear no key.
    EXPECT_EQ(lib->FindRow(QString::number(int(sdskDeRoot))), nullptr);
    EXPECT_EQ(lib->FindRow("8"), nullptr);
    EXPECT_EQ(lib->FindRow("01-1-1"), nullptr); // a norm needs its kind's name
    EXPECT_EQ(lib->FindRow("土建99-9"), nullptr);
    EXPECT_EQ(lib->FindRow({}), nullptr);
    EXPECT_NE(lib->DeRoot(), nullptr);
    EXPECT_NE(lib->GljRoot(), nullptr);
    EXPECT_EQ(lib->QdRoot(), nullptr);
}

TEST_F(SysLibrary, OpeningMissingDamagedAndExistingFiles)
{
    // A file that is not a database.
    {
        QFile junk(PathOf("junk.lib"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }
    for (bool readOnly : {true, false}) {
        try {
            TSysDataHandler::Create(PathOf("junk.lib"), readOnly, jgk16De);
            ADD_FAILURE() << "a damaged library opened, read-only " << readOnly;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("文件打开失败！"));
        }
    }
    QFile junk(PathOf("junk.lib"));
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), QByteArray(4096, 'x')) << "the damaged file was changed";

    // A read-only missing library opens empty, without a file and without writing one.
    auto empty = TSysDataHandler::Create(PathOf("none.lib"), true, jgk2kDe);
    EXPECT_EQ(empty->sdSys().SFRoot(), nullptr);
    EXPECT_EQ(empty->FindRow("C001"), nullptr);
    EXPECT_EQ(empty->DeRoot(), nullptr);
    EXPECT_EQ(empty->GetDeMl(kTj, "x"), nullptr);
    EXPECT_TRUE(empty->FindZjHsCfgRows(kTj, "01-1-1").isEmpty());
    EXPECT_FALSE(QFile::exists(PathOf("none.lib")));

    // A writable open of a missing file makes the skeleton and keeps the name for the save.
    auto fresh = TSysDataHandler::Create(PathOf("fresh.lib"), false, jgk16De);
    ASSERT_NE(fresh->DataRoot(), nullptr);
    EXPECT_EQ(fresh->sdSys().SFRoot()->Count(), 3);
    EXPECT_EQ(fresh->sdSys().DatabaseName, PathOf("fresh.lib"));
    EXPECT_TRUE(fresh->sdSys().Save());
    fresh.reset();
    EXPECT_TRUE(QFile::exists(PathOf("fresh.lib")));

    // Creating a library over an existing file needs the explicit overwrite.
    const QByteArray before = [&] {
        QFile f(PathOf("fresh.lib"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_THROW(TSysDataHandler::_InnCreate(PathOf("fresh.lib"), jgk16De), Exception);
    QFile kept(PathOf("fresh.lib"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
    kept.close();
    auto replaced = TSysDataHandler::_InnCreate(PathOf("fresh.lib"), jgk16De, true, true);
    EXPECT_EQ(replaced->DataRoot()->Count(), 0);
}

TEST_F(SysLibrary, CatalogueLookups)
{
    auto lib = Build2016(PathOf("de16.lib"));
    // Numbered ids: each part as two digits, up to the first part that is not a number; a
    // catalogue code matches from its first digit on.
    const struct {
        const char* id;
        const char* bh;
    } ids[] = {{"1-2-3", "J010203"}, {"1-x-3", "01"}, {"1-1", "0101"}, {"0102", "0102"}, {"2-1", "0201"},
        {"9-9", "<none>"}, {"x-1", "<none>"}};
    for (const auto& c : ids)
        EXPECT_EQ(MlBh(*lib, lib->MatchDeMlOfID(kTj, c.id)), QString::fromUtf8(c.bh)) << c.id;
    EXPECT_EQ(TSysDataHandler::NormaliseMlId("1-2-3"), QStringLiteral("010203"));
    EXPECT_EQ(lib->MatchDeMlOfID(0, "1-1"), nullptr);
    EXPECT_EQ(MlBh(*lib, lib->MatchDeMlOfID(kAz, "03")), QStringLiteral("03"));
    EXPECT_EQ(lib->MatchDeMlOfID(kAz, "3"), nullptr); // an id without "-" is taken as written

    // From a catalogue row: itself when it matches, else the search from its specialty.
    TSFRowItem* ch0101 = lib->MatchDeMlOfID(kTj, "1-1");
    EXPECT_EQ(lib->MatchDeMlOfID(ch0101, "1-1"), ch0101);
    EXPECT_EQ(MlBh(*lib, lib->MatchDeMlOfID(ch0101, "1-2-3")), QStringLiteral("J010203"));
    EXPECT_EQ(lib->MatchDeMlOfID(ch0101, "03"), nullptr); // another specialty's book

    // Level by level: the first book's whole subtree before the second book's chapters.
    TSFRowItem* byName = lib->GetDeMl(kTj, QStringLiteral("第一节 人工土方"));
    EXPECT_EQ(MlBh(*lib, byName), QStringLiteral("010101"));
    EXPECT_EQ(MlBh(*lib, lib->GetDeMl(kTj, QStringLiteral("第二册 装饰工程"))), QStringLiteral("02"));
    EXPECT_EQ(MlBh(*lib, lib->GetDeMl(kTj, QStringLiteral("第三节 灌注桩"))), QStringLiteral("J010203"));
    EXPECT_EQ(lib->GetDeMl(kTj, QStringLiteral("第三册 电气")), nullptr);
    EXPECT_EQ(lib->GetDeMl(0, QStringLiteral("第一章 土方工程")), nullptr);
    EXPECT_EQ(lib->GetDeMl(kTj, {}), nullptr);
    // A norm is no catalogue row even when its name matches.
    EXPECT_EQ(lib->GetDeMl(kTj, QStringLiteral("人工挖土方")), nullptr);

    EXPECT_EQ(lib->LoadProMl(0, sdskDeRoot), lib->LoadProMl(kTj, sdskDeRoot));
    EXPECT_EQ(lib->LoadProMl(kTj, sdskQdRoot), nullptr);

    // Resource categories at every level.
    ASSERT_NE(lib->GljMlByBh("C01"), nullptr);
    EXPECT_EQ(lib->GljMlByBh("C01")->GetPropAsString(lib->Fields().GljLb.Mc), QStringLiteral("钢材"));
    EXPECT_NE(lib->GljMlByBh("R"), nullptr);
    EXPECT_EQ(lib->GljMlByBh("X"), nullptr);
}

TEST(SysLibraryNames, CatalogueNameWithoutNumbering)
{
    const struct {
        const char* name;
        const char* net;
    } cases[] = {{"第一章 土方工程", "土方工程"}, {"第三节 灌注桩", "灌注桩"}, {"第二册 装饰工程", "装饰工程"},
        {"土方工程", "土方工程"}, {"第一部分", "第一部分"}, {"A 第一节 B", "A  B"},
        // "节" is tried before "章": the cut reaches the section mark.
        {"第一章 土方 第二节 挖土", "挖土"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TdmlSysData::NetMcOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.net)) << c.name;
}

TEST_F(SysLibrary, CatalogueNetNameAndResourceNameSpecAreCalculated)
{
    auto lib = Build2016(PathOf("de16.lib"));
    const sys_schema::TFields& fs = lib->Fields();
    TSFRowItem* ch = lib->GetDeMl(kTj, QStringLiteral("第一章 土方工程"));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->GetPropAsString(fs.DeMl.NetMc), QStringLiteral("土方工程"));
    EXPECT_EQ(lib->FindRow("J001")->GetPropAsString(fs.Glj.McGg), QStringLiteral("挖掘机  1m3"));
    EXPECT_EQ(lib->FindRow("R001")->GetPropAsString(fs.Glj.McGg), QStringLiteral("综合工日"));
}

TEST_F(SysLibrary, AnalysisRowsFallBackToTheBaseAndNewLibraries)
{
    auto lib = Build2016(PathOf("de16.lib"));
    auto base = Build2000(PathOf("de2k.lib"));
    auto fresh = BuildNew(PathOf("new.lib"));
    const sys_schema::TDeFxFields& fx = lib->Fields().DeFx;
    TSFRowItem* de = lib->FindRow(TPricingLibraryBuilder::DeKey(kTj, "01-1-1"));
    ASSERT_NE(de, nullptr);
    ASSERT_EQ(de->Count(), 5);
    TSFRowItem* rg = de->GetChildren(0);
    TSFRowItem* own = de->GetChildren(1);
    TSFRowItem* old = de->GetChildren(2);
    TSFRowItem* nested = de->GetChildren(3);
    TSFRowItem* newer = de->GetChildren(4);

    // Without attached libraries.
    EXPECT_EQ(rg->GetPropAsString(fx.Mc), QStringLiteral("综合工日"));
    EXPECT_EQ(rg->GetPropAsString(fx.Dw), QStringLiteral("工日"));
    EXPECT_DOUBLE_EQ(rg->GetPropAsFloat(fx.Dj), 120);
    EXPECT_TRUE(rg->GetPropAsBoolean(fx.IsGlj));
    EXPECT_EQ(rg->GetPropAsInteger(fx.Dwl), 1);
    EXPECT_DOUBLE_EQ(rg->GetPropAsFloat(fx.ShowHl), 2.5);
    EXPECT_DOUBLE_EQ(own->GetPropAsFloat(fx.Dj), 7.5); // its own price first
    EXPECT_EQ(own->GetPropAsString(fx.McGg), QStringLiteral("材料1 规格1"));
    EXPECT_EQ(old->GetPropAsString(fx.Mc), QString());
    EXPECT_DOUBLE_EQ(old->GetPropAsFloat(fx.Dj), 0);
    EXPECT_FALSE(old->GetPropAsBoolean(fx.IsGlj));
    // A nested norm: named after the norm of its kind and code; its unit's leading number
    // divides the content shown.
    EXPECT_EQ(nested->GetPropAsString(fx.Mc), QStringLiteral("人工挖沟槽"));
    EXPECT_EQ(nested->GetPropAsString(fx.Dw), QStringLiteral("m3"));
    EXPECT_EQ(nested->GetPropAsInteger(fx.Dwl), 1);
    EXPECT_DOUBLE_EQ(newer->GetPropAsFloat(fx.Dj), 0);

    lib->FBaseData = base.get();
    lib->FNewData = fresh.get();
    EXPECT_EQ(old->GetPropAsString(fx.Mc), QStringLiteral("旧材料"));
    EXPECT_EQ(old->GetPropAsString(fx.Gg), QStringLiteral("旧规格"));
    EXPECT_EQ(old->GetPropAsString(fx.Dw), QStringLiteral("t"));
    EXPECT_EQ(old->GetPropAsString(fx.McGg), QStringLiteral("旧材料 旧规格"));
    EXPECT_DOUBLE_EQ(old->GetPropAsFloat(fx.Dj), 99);
    EXPECT_FALSE(old->GetPropAsBoolean(fx.IsGlj)); // "a resource of this library"
    // This library's resource wins over the base library's.
    EXPECT_EQ(own->GetPropAsString(fx.Mc), QStringLiteral("材料1"));
    // Marked as new: priced from the new library.
    EXPECT_DOUBLE_EQ(newer->GetPropAsFloat(fx.Dj), 42);

    // The base library's norm with a unit of 100.
    TSFRowItem* baseDe = base->FindRow(TPricingLibraryBuilder::DeKey(kTj, "1-1"));
    ASSERT_NE(baseDe, nullptr);
    EXPECT_EQ(TdmlSysData::DeFxLookupKey(QStringLiteral("土建"), QStringLiteral("1-1"), kTj), QStringLiteral("土建1-1"));
    EXPECT_EQ(TdmlSysData::DeFxLookupKey(QStringLiteral("土建"), QStringLiteral("C001"), 2), QStringLiteral("C001"));
    lib->FBaseData = nullptr;
    lib->FNewData = nullptr;
}

TEST_F(SysLibrary, NestedNormUnitDividesTheShownContent)
{
    TPricingLibraryBuilder b(PathOf("u.lib"), jgk16De);
    TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kTj), "01", "第一册");
    b.De(ml, kTj, "A-2", "子定额", "100m2");
    TSFRowItem* de = b.De(ml, kTj, "A-1", "母定额", "m2");
    TSFRowItem* nested = b.Fx(de, {"A-2", 50, kTj, "土建"});
    const sys_schema::TDeFxFields& fx = b.Fields().DeFx;
    EXPECT_EQ(nested->GetPropAsInteger(fx.Dwl), 100);
    EXPECT_DOUBLE_EQ(nested->GetPropAsFloat(fx.ShowHl), 0.5);
}

TEST_F(SysLibrary, IncrementConversionConfiguration)
{
    auto lib = Build2016(PathOf("de16.lib"));
    const sys_schema::TZjHsFields& f = lib->Fields().ZjHs;
    EXPECT_NE(lib->FindZjHsCfgRootRow(kTj), nullptr);
    EXPECT_EQ(lib->FindZjHsCfgRootRow(int(dgkSz)), nullptr);
    TSFRowItem* row = lib->FindZjHsCfgRow(kTj, "01-1-1", "01-1-3");
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(row->GetPropAsFloat(f.JcL), 2);
    EXPECT_EQ(lib->FindZjHsCfgRow(kTj, "01-1-1", "01-1-9"), nullptr);
    EXPECT_EQ(lib->FindZjHsCfgRows(kTj, "01-1-1").size(), 2);
    // The other kind's rows stay apart.
    ASSERT_EQ(lib->FindZjHsCfgRows(kAz, "01-1-1").size(), 1);
    EXPECT_DOUBLE_EQ(lib->FindZjHsCfgRows(kAz, "01-1-1").first()->GetPropAsFloat(f.JcL), 3);
    EXPECT_TRUE(lib->FindZjHsCfgRows(kTj, "01-1-2").isEmpty());
}

// ---- the project's library lookups

struct ProjectLibraries : PricingProjectTest { };

TEST_F(ProjectLibraries, EveryStandardReachesItsLibraryThroughOneLookup)
{
    const TJjGfKind standards[] = {jgk2kDe, jgk13Qd, jgk16De, jgkCustomYsDe, jgkCustomGsDe, jgk18GlQd, jgk18GlDe,
        jgkGsZbDe, jgk22GlDe};
    for (TJjGfKind jjGf : standards)
        host->AddLibrary(jjGf, {QStringLiteral("K%1").arg(int(jjGf))});
    auto fd = NewProject();
    for (TJjGfKind jjGf : standards) {
        EXPECT_EQ(host->GetLibraryOf(jjGf), host->GetDeData(jjGf, 0)) << int(jjGf);
        EXPECT_EQ(fd->GetSysDB(jjGf), host->GetDeData(jjGf, 0)) << int(jjGf);
    }
    EXPECT_EQ(host->GetLibraryOf(jgkUnknown), nullptr);

    // A project resource of the 2022 road standard is found in that library, whatever the
    // project's own norm library.
    const file_schema::TFields& fs = fd->Fields();
    host->AddLibrary(jgk22GlDe, {QStringLiteral("G22")});
    TSFRowItem* glj = fd->GljRoot()->Add(fd->Class(ClassId::Glj));
    fd->sdFile().Edit(glj);
    glj->SetPropAsString(fs.Glj.Bh, QStringLiteral("G22"));
    glj->SetPropAsInteger(fs.Glj.JjGf, int(jgk22GlDe));
    fd->sdFile().Post();
    EXPECT_EQ(fd->FindSysGljRowOfBh(QStringLiteral("G22")), host->LibraryRow(jgk22GlDe, "G22"));
}

TEST_F(ProjectLibraries, GeneratedLibrariesServeTheProject)
{
    auto de16 = Build2016(PathOf("de16.lib"));
    auto de2k = Build2000(PathOf("de2k.lib"));
    host->SetLibrary(jgk16De, de16);
    host->SetLibrary(jgk2kDe, de2k);
    auto fd = NewProject();
    SetPricingGroup(*fd, {.JjGf = jgk16De, .DeGf = int(jgk16De)});
    EXPECT_EQ(fd->GetSysDB(jgk16De), de16);
    // A resource code the 2016 library lacks is tried in the 2000 library.
    TSFRowItem* c900 = fd->FindSysGljRowOfBh(QStringLiteral("C900"));
    ASSERT_NE(c900, nullptr);
    EXPECT_TRUE(de2k->Owns(c900));
    EXPECT_TRUE(de16->Owns(fd->FindSysGljRowOfBh(QStringLiteral("C001"))));
    EXPECT_EQ(fd->FindSysGljRowOfBh(QStringLiteral("ZZZ")), nullptr);
}
