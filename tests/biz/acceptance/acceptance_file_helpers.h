// What the walk's save, upgrade and check steps share: a folder of their own, the priced project
// of the walk, the project opened from a file, a full recalculation, whole-project dumps and the
// marks an older program version leaves in a project.
#pragma once

#include "acceptance_host_helpers.h"
#include "biz/file_datahandle_test_helpers.h"
#include "uFileDatahandle.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace acceptance_file {

struct TAcceptanceFileTest : ::testing::Test {
    TAcceptanceFileTest();
    ~TAcceptanceFileTest() override;

    QString PathOf(const QString& name) const { return FDir.filePath(name); }
    // The walk's small project at `name`, priced and fully recalculated; not saved (no file
    // when the recalculation left tasks over).
    acceptance::TSmallProject BuildSmall(const QString& name);
    std::unique_ptr<TFileDataHandler> BuildPriced(const QString& name);
    acceptance::TAcceptanceHost& Host() const { return *FHost; }
    // The project of a file, opened as the program opens it.
    std::unique_ptr<TFileDataHandler> OpenProject(const QString& path);

private:
    QTemporaryDir FDir;
    std::shared_ptr<acceptance::TAcceptanceHost> FHost;
};

// A full recalculation of every unit project and the levels above; false when tasks were left.
bool RecalcProject(TFileDataHandler& fd);

// Every row of the project from its root, with every stored, looked-up and calculated field
// (numbers to the last bit, blobs by their digest) and every aggregate that has rows: the project
// as its file holds it, read in tree order, so that a reopened project answers each row's
// calculated fields from the rows it has loaded so far and from what the file says of the others.
QString DumpWhole(TFileDataHandler& fd);
// The same for the rows below the data root: the project's figures without the file's stamps.
QString DumpFigures(TFileDataHandler& fd);
using ::SameDump;

// Turns the project into one that program version `version` left: its version stamps and
// history, the data version 300 and the safety measure on the base that version wrote
// ("#GC.E10"). Written to the file as it stands, without the save's stamping.
void MakeOld(TFileDataHandler& fd, const QString& version);

// Sets the base of the safety measure (the first total-price measure) of the `unit`-th unit.
void SetSafetyBase(TFileDataHandler& fd, const QString& base, int unit = 0);

// What the upgrades of a project look at.
struct TOldMarks {
    QString GcMb;
    QList<int> CategoryLbs;
    int TenderItems = 0;
    int PriceLimitItems = 0;
    QString SafetyBase; // the base of the first safety measure ("#GC.E1" when current)
    int VersionSubId = 0;
};
TOldMarks ReadOldMarks(TFileDataHandler& fd);

} // namespace acceptance_file
