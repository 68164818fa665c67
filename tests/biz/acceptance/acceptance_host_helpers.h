// The fixture host of the pricing layer's acceptance walk: the program's own system service over
// the source tree's program data (data/Config), serving a 2013 bill library and a 2016 norm
// library built at test time, with the layer's business objects, calculators and exchange
// objects installed once for the process; and "the small project" the walk starts from, built
// through the file-level operations and the business objects' interfaces.
//
//   auto host = std::make_shared<acceptance::TAcceptanceHost>(dir.path());
//   acceptance::TSmallProject p = acceptance::BuildSmallProject(host, dir.filePath("small.kys"));
//   acceptance::RecalcAll(*p.File);
//   const QString before = acceptance::DumpFigures(*p.File);
#pragma once

#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSysServiceHost.h"
#include "uTestPathService.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace acceptance {

// Installs the business objects, the calculation engine and the exchange objects in the
// process-wide registry, those already there left as they are. Every project the host makes
// uses them.
void InstallPricingLayer();

// The program data folder of the source tree ("<source>/data/Config").
QString ProgramConfigFolder();

// Posts values on a row as an edit of the user does; throws when the row refuses.
void Edit(TFileDataHandler& fd, TSFRowItem* row, TPricingRowValues values);
// A division of the unit's division items with its code and name.
TSFRowItem* InsertDivision(TFileDataHandler& fd, TSFRowItem* dwGc, const QString& fbBh, const QString& mc);
// A bill of the host's bill library under the division with its quantity and the contents of
// its features, in library order.
TSFRowItem* InsertBill(TFileDataHandler& fd, TSFRowItem* fb, const QString& libBh, double sl,
    std::initializer_list<const char*> tzNr);
// A norm of the host's norm library under the bill with its quantity expression. Both insertions
// take the library of the project's standard: 2013 bills and 2016 norms, or the road works'.
TSFRowItem* InsertNorm(
    TFileDataHandler& fd, TSFRowItem* qd, int kind, const QString& bh, const QString& slExpr);
// Every analysed resource at or below `row` gets its summary rows up to the group.
void AnalyseResources(TFileDataHandler& fd, TSFRowItem* row);

// The library codes of the small project.
namespace lib {
// Bills of the 2013 bill library (9-digit library codes).
inline const QString kQdPzcd = QStringLiteral("010101001"); // 平整场地 m2
inline const QString kQdWtf = QStringLiteral("010101002"); // 挖一般土方 m3
inline const QString kQdZjc = QStringLiteral("010401001"); // 砖基础 m3
inline const QString kQdPg = QStringLiteral("030411001"); // 配管 m
inline const QString kQdSzWtf = QStringLiteral("040101001"); // 挖一般土方 (municipal) m3
// Norms of the 2016 norm library (keys are the kind's name and the code).
inline const QString kDePzcd = QStringLiteral("01-1-1-1"); // 平整场地 m2
inline const QString kDeWtf = QStringLiteral("01-1-1-9"); // 挖土方 m3
inline const QString kDeZjc = QStringLiteral("04-1-1-1"); // 砖基础 m3
inline const QString kDeZh = QStringLiteral("01-Z-1"); // 挖土并平整 (composite) m3
inline const QString kDePg = QStringLiteral("03-11-1"); // 配管 m
inline const QString kDeSzWtf = QStringLiteral("S1-1-1"); // 挖土方 (municipal) m3
// A norm and a resource of the library that the small project does not use.
inline const QString kDeHt = QStringLiteral("01-1-2-1"); // 原土打夯 m2
// Resources: labour, materials, machines.
inline const QString kRg = QStringLiteral("00010101"); // 综合人工 工日 150
inline const QString kZhuan = QStringLiteral("04130101"); // 标准砖 千块 500
inline const QString kSj = QStringLiteral("80010101"); // 水泥砂浆 m3 300
inline const QString kGg = QStringLiteral("17010101"); // 钢管 m 20
inline const QString kJxWj = QStringLiteral("99010101"); // 挖掘机 台班 800
inline const QString kJxJb = QStringLiteral("99050101"); // 灰浆搅拌机 台班 200
inline const QString kShui = QStringLiteral("34110101"); // 水 m3 5

// The road works' libraries: the 2018 bills, the fee bills of chapter 100 among them (the
// all-risk and third-party insurances, the work-safety fee and other fees), and the 2018 norms.
namespace road {
inline const QString kQdYqx = QStringLiteral("101-1-a"); // 建筑工程一切险 总额
inline const QString kQdSzx = QStringLiteral("101-1-b"); // 第三者责任险 总额
inline const QString kQdJgWj = QStringLiteral("102-1"); // 竣工文件 总额
inline const QString kQdHb = QStringLiteral("102-2"); // 施工环保费 总额
inline const QString kQdAqScf = QStringLiteral("102-3"); // 安全生产费 总额
inline const QString kQdLsDl = QStringLiteral("103-1"); // 临时道路 总额
inline const QString kQdLsYd = QStringLiteral("103-2"); // 临时占地 总额
inline const QString kQdZd = QStringLiteral("104-1"); // 承包人驻地建设 总额
inline const QString kQdWtf = QStringLiteral("203-1-a"); // 挖土方 m3
inline const QString kQdJc = QStringLiteral("304-3-a"); // 水泥稳定碎石基层 m2
inline const QString kDeWtf = QStringLiteral("1-1-1-1"); // 挖土方 m3: labour 0.1, excavator 0.005
inline const QString kDeJc
    = QStringLiteral("2-1-1-1"); // 水泥稳定碎石基层 m2: labour 0.02, cement 0.03, paver 0.001
inline const QString kRg = QStringLiteral("1001001"); // 人工 工日 100
inline const QString kSn = QStringLiteral("5509001"); // 水泥 t 400
inline const QString kJxWj = QStringLiteral("8001001"); // 挖掘机 台班 1000
inline const QString kJxTp = QStringLiteral("8003001"); // 摊铺机 台班 500
} // namespace road
} // namespace lib

// The program's system service with the libraries of the walk and the road works' two. The
// libraries are written below `workFolder` ("libs"), the path service's folders too ("paths").
class TAcceptanceHost final : public TSysServiceHost {
public:
    explicit TAcceptanceHost(const QString& workFolder);
    ~TAcceptanceHost() override;

    const QString& WorkFolder() const { return FWorkFolder; }
    std::shared_ptr<TTestPathService> Paths() const { return FPaths; }

    // The library served for a standard; null when none (or removed).
    std::shared_ptr<TSysDataHandler> Library(TJjGfKind jjGf) const;
    // Serves no library for the standard any more (a library missing from the program data).
    void RemoveLibrary(TJjGfKind jjGf);
    // Serves `library` for the standard.
    void SetLibrary(TJjGfKind jjGf, std::shared_ptr<TSysDataHandler> library);
    // The owner-supplied resource codes the host lists (GetJgGljList).
    QSet<QString> JgGljCodes;

    // ---- libraries
    std::shared_ptr<TSysDataHandler> GetQd13Data() override { return Library(jgk13Qd); }
    std::shared_ptr<TSysDataHandler> GetDe16Data() override { return Library(jgk16De); }
    std::shared_ptr<TSysDataHandler> GetQd18GlData() override { return Library(jgk18GlQd); }
    std::shared_ptr<TSysDataHandler> GetDe18GlData() override { return Library(jgk18GlDe); }
    std::shared_ptr<TSysDataHandler> GetDeData(TJjGfKind deGf, int prjKind) override;
    TSFRowItem* FindSysDeRowOf(TJjGfKind deGf, const QString& deBh) override;
    std::shared_ptr<IJgGljList> GetJgGljList() override;

private:
    QString FWorkFolder;
    std::shared_ptr<TTestPathService> FPaths;
    std::map<TJjGfKind, std::shared_ptr<TSysDataHandler>> FLibraries;
};

// The small project of the walk:
//   group "验收工程" (tender file, 2013 bill standard, 2016 norms, totals to whole yuan)
//     single 1 "1号楼": unit 0 建筑工程 (土建), unit 1 安装工程 (安装)
//     single 2 "室外工程": unit 2 市政工程 (市政)
// Each unit has one division with a few bills from the library (codes and features), norms
// from the library under them; unit 0 holds the norm with a conversion coefficient and the
// composite norm. Resource summaries analysed; bricks owner-supplied whole (AllJg 1), mortar in
// part (AllJg 2 with Jgl); the labour's market price differs from its norm price (the price
// difference); a lump-sum measure, a day-work item, statutory fees and taxes in each unit's fee
// template; a bill fee template applied to every bill.
struct TSmallProject {
    std::unique_ptr<TFileDataHandler> File;
    TSFRowItem* QtGc = nullptr;
    std::array<TSFRowItem*, 2> DxGc {};
    std::array<TSFRowItem*, 3> DwGc {};
    std::array<TSFRowItem*, 3> Fb {}; // the first division of each unit
    std::vector<std::vector<TSFRowItem*>> Divisions; // by unit, in order
    std::vector<std::vector<TSFRowItem*>> Qd; // by unit, in order
    std::vector<std::vector<TSFRowItem*>> De; // by unit, every norm in bill order
    TSFRowItem* CoefficientDe = nullptr; // the norm with a labour and machine coefficient
    TSFRowItem* CompositeDe = nullptr; // the composite norm
    TSFRowItem* EditedDe = nullptr; // the norm whose quantity step 3 edits
    // The over-long overview value (20 characters) and its item.
    TSFRowItem* LongGcGkItem = nullptr;
    QString LongValue;
};

// A new tender project at `path` made as the file-level creation makes one: the group named `mc`
// on the 2013 bill standard and the 2016 norms with precision control, its values posted by
// `setGroup`, stamped, with the file's options. Edits on it queue their calculations as the
// user's edits do.
std::unique_ptr<TFileDataHandler> NewTenderProject(std::shared_ptr<TAcceptanceHost> host, const QString& path,
    const QString& mc, const std::function<void(TFileDataHandler&)>& setGroup);
// The same on the road works' standards (2018 bills and norms).
std::unique_ptr<TFileDataHandler> NewRoadTenderProject(std::shared_ptr<TAcceptanceHost> host,
    const QString& path, const QString& mc, const std::function<void(TFileDataHandler&)>& setGroup);

// Builds the small project at `path` (not saved); the calculations its edits queued have run,
// as after each edit of the user; RecalcAll settles every figure.
TSmallProject BuildSmallProject(std::shared_ptr<TAcceptanceHost> host, const QString& path);

// The small project built with a host of its own in a new temporary folder and saved there as
// "small.kys", for a suite's tests to open copies of; the folder goes with the answer. A save
// that fails is a test failure.
std::unique_ptr<QTemporaryDir> SavedSmallProject();

// The small project saved at `path`, opened as the program opens it, its rows located as the
// build named them.
TSmallProject OpenSmallProject(std::shared_ptr<TAcceptanceHost> host, const QString& path);

// A full recalculation: every row below the project group queued (resource summaries through
// their referrers) and the units by the file-level operation, the task runner run to
// quiescence. False when tasks were left over.
bool RecalcAll(TFileDataHandler& fd);

// Every stored number and text of every row below the project's data root, one line per row
// ("<path> <class> <field>=<value> ..."), rows in tree order with their aggregates: the whole
// state of the project for before/after comparisons.
// With `blankMarks` a blank row's line also says "<blank>" (the mark an undo must bring back).
QString DumpFigures(TFileDataHandler& fd, bool blankMarks = false);

// DumpFigures with each row's fields in name order (a project opened from its file lists its
// tables' fields in the stored order, not the declared one) and without the fee tables' lists of
// their rows' ids: fee rows are not logged for undo, and the calculation that makes them again
// after an undo gives them new ids.
QString FiguresOf(TFileDataHandler& fd, bool blankMarks = false);

// Compares the project, whose calculations ran, with a copy written to `copyPath` and opened as
// the program opens a file, and with that copy after a full recalculation. None when all agree;
// otherwise what differs.
std::optional<QString> DiffersFromItsFullRecalculation(
    TFileDataHandler& fd, std::shared_ptr<TAcceptanceHost> host, const QString& copyPath);

// The lines of a dump by row path ("r/0/1 ...": the path up to the first blank).
QHash<QString, QString> LinesByPath(const QString& dump);

// Success when two dumps are the same; otherwise the fields that differ, row by row.
::testing::AssertionResult SameFigures(const QString& expected, const QString& actual);

// The value text of an overview item ("#TbZj"); empty when there is none.
QString OverviewText(TFileDataHandler& fd, const QString& id);

// The fee template in force for a bill or division: its own fee table's, else the nearest
// ancestor's that names one; null when none does.
TSFRowItem* FeeTemplateOf(TFileDataHandler& fd, TSFRowItem* row);

// The summary row of a resource code in the resource summary of a unit, single project or group;
// null when none.
TSFRowItem* SummaryRow(TFileDataHandler& fd, TSFRowItem* gcRow, const QString& bh);

// The small project as a kind of project a test opens copies of (see TCopiedProjectTest).
struct TSmallProjectKind {
    using TProject = TSmallProject;
    static QString FileName() { return QStringLiteral("small.kys"); }
    static std::unique_ptr<QTemporaryDir> Saved() { return SavedSmallProject(); }
    static TSmallProject Open(std::shared_ptr<TAcceptanceHost> host, const QString& path)
    {
        return OpenSmallProject(std::move(host), path);
    }
};

// A test on a copy of a project built once for its suite and saved, opened as the program opens
// a file. `TKind` names the project: its TProject, its FileName, Saved (built and saved in a new
// folder) and Open.
template <class TKind> struct TCopiedProjectTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TAcceptanceHost> host = std::make_shared<TAcceptanceHost>(dir.path());
    typename TKind::TProject p;

    static inline std::unique_ptr<QTemporaryDir> built;
    static QString BuiltPath() { return built->filePath(TKind::FileName()); }
    static void SetUpTestSuite() { built = TKind::Saved(); }
    static void TearDownTestSuite() { built.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(TKind::FileName());
        ASSERT_TRUE(QFile::copy(BuiltPath(), path));
        p = TKind::Open(host, path);
    }
    TFileDataHandler& Fd() const { return *p.File; }
    TSFDataSet& Ds() const { return Fd().sdFile(); }
    const file_schema::TFields& F() const { return Fd().Fields(); }

    // Every figure equals a full recalculation of a copy saved and reopened.
    void ExpectAsRecalculated() const
    {
        const std::optional<QString> differs
            = DiffersFromItsFullRecalculation(Fd(), host, dir.filePath(QStringLiteral("copy.kys")));
        EXPECT_FALSE(differs) << differs.value_or(QString()).toStdString();
    }
    // The project saved by the file operation and opened again as the program opens a file.
    void SaveAndReopen()
    {
        ASSERT_TRUE(Fd().SaveFile());
        const QString path = Fd().FileName();
        p = {};
        p = TKind::Open(host, path);
    }
};

// Each edit of `cases` ({name, edit, undoCaption, hand}; an edit without a caption is its own
// step of the undo log) made on the project of `t`, whose figures are `base` by hand, with its
// calculations run as after the user's edit: its figures by hand and as a full recalculation;
// undone, the figures before it; redone, its own again; undone again for the next. Then the last
// edit redone, saved and reopened: its figures still.
template <class TFixture, class TCase, size_t N, class THand>
void EachEditUndoneRedoneAndReopened(TFixture& t, const TCase (&cases)[N], const THand& base)
{
    t.ExpectHand(base);
    const QString baseFigures = FiguresOf(t.Fd());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.undoCaption)
            ASSERT_TRUE(
                t.Ds().CmdMgr()->StartTransaction(QString::fromUtf8(c.undoCaption), nullptr, nullptr));
        c.edit(t);
        ASSERT_TRUE(t.Ds().Tasks().ProcessTasks());
        t.ExpectHand(c.hand);
        t.ExpectAsRecalculated();
        const QString edited = FiguresOf(t.Fd());

        ASSERT_TRUE(t.Ds().CmdMgr()->Undo());
        ASSERT_TRUE(t.Ds().Tasks().ProcessTasks());
        t.ExpectHand(base);
        EXPECT_TRUE(SameFigures(baseFigures, FiguresOf(t.Fd())));
        ASSERT_TRUE(t.Ds().CmdMgr()->Redo());
        ASSERT_TRUE(t.Ds().Tasks().ProcessTasks());
        t.ExpectHand(c.hand);
        EXPECT_TRUE(SameFigures(edited, FiguresOf(t.Fd())));

        ASSERT_TRUE(t.Ds().CmdMgr()->Undo());
        ASSERT_TRUE(t.Ds().Tasks().ProcessTasks());
    }
    ASSERT_TRUE(t.Ds().CmdMgr()->Redo());
    ASSERT_TRUE(t.Ds().Tasks().ProcessTasks());
    const QString edited = FiguresOf(t.Fd());
    t.SaveAndReopen();
    t.ExpectHand(std::end(cases)[-1].hand);
    EXPECT_TRUE(SameFigures(edited, FiguresOf(t.Fd())));
}

} // namespace acceptance
