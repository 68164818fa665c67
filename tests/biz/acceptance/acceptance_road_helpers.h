// The small road-works project of the acceptance tests: a tender file on the road works' 2018
// bills and norms, built through the file-level operations and library insertion as the small
// project is, whose units hold the fee bills of chapter 100 on the bases the fee bills offer
// ("#QTGC.E1", "#DXGC.E1", "#GC.E1", "#QTGC.E110" to "#QTGC.E114").
//
//   group "公路验收工程" (tender file, whole-yuan totals)
//     single 0 "主线": unit 0 路基工程 (chapters 100 and 200), unit 1 路面工程 (chapter 300)
//     single 1 "连接线": unit 2 连接线工程 (chapters 100, 200 and 300)
#pragma once

#include "acceptance_host_helpers.h"

namespace acceptance {

// A fee bill of chapter 100: the library code, its base and its rate (in percent).
struct TRoadFeeBill {
    const QString& Bh;
    const char* FyJs;
    double FyFl;
};

// The fee bills of unit 0 and of unit 2, in their order in the chapter.
extern const TRoadFeeBill kRoadFeeBills0[8];
extern const TRoadFeeBill kRoadFeeBills2[4];

struct TRoadProject {
    std::unique_ptr<TFileDataHandler> File;
    std::array<TSFRowItem*, 2> DxGc {};
    std::array<TSFRowItem*, 3> DwGc {};
    // By unit: the fee bills of chapter 100 (as listed above; none in unit 1), the ordinary bills
    // (chapters 200 and 300, in that order) and their norms, one per bill.
    std::vector<std::vector<TSFRowItem*>> FeeBills;
    std::vector<std::vector<TSFRowItem*>> Qd;
    std::vector<std::vector<TSFRowItem*>> De;
};

// Builds the road-works project at `path` (not saved); its calculations ran as after each edit.
TRoadProject BuildRoadProject(std::shared_ptr<TAcceptanceHost> host, const QString& path);

// The road-works project saved at `path`, opened as the program opens a file, its rows located
// as the build named them.
TRoadProject OpenRoadProject(std::shared_ptr<TAcceptanceHost> host, const QString& path);

// The road-works project built with a host of its own in a new temporary folder and saved there
// as "road.kys"; the folder goes with the answer. A save that fails is a test failure.
std::unique_ptr<QTemporaryDir> SavedRoadProject();

// The road-works project as a kind of project a test opens copies of (see TCopiedProjectTest).
struct TRoadProjectKind {
    using TProject = TRoadProject;
    static QString FileName() { return QStringLiteral("road.kys"); }
    static std::unique_ptr<QTemporaryDir> Saved() { return SavedRoadProject(); }
    static TRoadProject Open(std::shared_ptr<TAcceptanceHost> host, const QString& path)
    {
        return OpenRoadProject(std::move(host), path);
    }
};

} // namespace acceptance
