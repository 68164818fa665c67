// Row comparison between two open pricing projects: does a row of this project (with
// everything below it) equal a row of another project? Floats compare at 5 decimals, other
// fields by their text; each table class has its own field list and children rule. The
// comparison never changes either project.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <utility>

class TFileDataHandler;
class TSFRowItem;

// The project's comparer; each call runs one short-lived TDataCompare.
class TDataComparer final : public TFileDataImpBase, public IDataComparer {
public:
    using TFileDataImpBase::TFileDataImpBase;
    bool SameAllField(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress) override;
    bool SameChildren(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress) override;
    bool SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress) override;
    int IndexOfDiffRow(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows, bool forEdit,
        const TProgressEvent& progress) override;
};

// Progress of a walk over lists: each step closes a share of the remaining distance to 100.
// A cancel asked for by the callback is sticky: every later step reports it again.
class TDataWalkProgress {
public:
    explicit TDataWalkProgress(TDataProgressEvent event)
        : FEvent(std::move(event))
    {
    }
    // After item `index` (0-based) of a list of `count`: grows the value and calls back; true
    // when the walk is to stop.
    bool Step(const QString& stepPath, int index, int count);
    // Calls back with the current value; true when the walk is to stop.
    bool Check(const QString& stepPath);
    bool Cancelled() const { return FCancelled; }
    uint16_t Percent() const { return FPercent; }
    // "a" + "\" + "b", without the "\" while the path is empty.
    static QString AddStep(const QString& stepPath, const QString& segment);

private:
    TDataProgressEvent FEvent;
    uint16_t FPercent = 0;
    bool FCancelled = false;
};

// The worker of one comparison: the destination project, the source project (the owner of the
// source rows), the edit flag and the progress.
class TDataCompare : public TFileDataImpBase {
public:
    TDataCompare(TFileDataHandler& fileData, TFileDataHandler* srcFileData, bool forEdit, TDataProgressEvent progress);

    bool SameAllField(TSFRowItem* row, TSFRowItem* sourceRow);
    bool SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    int IndexOfDiffRow(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows);
    bool Cancelled() const { return FProgress.Cancelled(); }
    uint16_t Percent() const { return FProgress.Percent(); }

    // One field looked up by name on both rows: floats rounded to 5 decimals (half away from
    // zero) and compared with a relative tolerance, anything else by its text, exactly.
    static bool SameField(TSFRowItem* row, TSFRowItem* sourceRow, const QString& fieldName);
    static bool SameFloat(double a, double b);
    // The same rule on fields already looked up (null for a field the table lacks).
    static bool SameFieldOf(TSFRowItem* row, TSFRowItem* sourceRow, TSFRowField* f, TSFRowField* sf);

private:
    bool SameFields(TSFRowItem* row, TSFRowItem* sourceRow, std::initializer_list<const char16_t*> names) const;
    bool IsClass(TSFRowItem* row, int classId) const;
    bool SameClass(TSFRowItem* row, TSFRowItem* sourceRow) const;
    TSFRowItem* ChildOfClass(TSFRowItem* row, int classId) const;
    // Pairwise by position over the destination's children: the index of the first difference
    // (or of a cancel), -1 when all are equal. Children counts are not compared here.
    template <class F> int DiffIndex(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath, F&& same,
        bool withProgress = true);
    // Same child count and every pair equal.
    template <class F> bool SameList(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath, F&& same,
        bool withProgress = true);

    bool SameFyMbb(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameFyXm(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameFlList(TSFRowItem* row, TSFRowItem* sourceRow) const;
    bool SameFxGlj(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameJxFxKind(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameJxFx(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameDe(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameQd(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameFb(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameFbFx(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameZjCs(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameZjCsFl(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameZjCsXm(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameCs(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameQtXm(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameQtXmFl(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameDwGc(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameDxGc(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameAsDeSqSh(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameOther(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    // The children rules of norms and resources, of divisions in bill mode and in norm mode.
    bool SameNormChild(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameQdModeChild(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    bool SameDeModeChild(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath);
    // Two aggregate sub-rows by a rule: both missing is equal, one missing differs.
    template <class F> bool SameAgg(TSFRowItem* row, TSFRowItem* sourceRow, const QString& fieldName, F&& same);

    // The fields of a name on the two rows' tables, looked up once per pair of tables and name
    // (the names are the literals of the rules, so their addresses stand for them).
    struct TFieldPairKey {
        const TSFClass* Class;
        const TSFClass* SourceClass;
        const char16_t* Name;
        bool operator==(const TFieldPairKey&) const = default;
    };
    struct TFieldPairKeyHash {
        size_t operator()(const TFieldPairKey& key) const noexcept
        {
            const auto mix = [](size_t h, const void* p) {
                return (h ^ reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
            };
            return mix(mix(mix(0, key.Class), key.SourceClass), key.Name);
        }
    };
    mutable std::unordered_map<TFieldPairKey, std::pair<TSFRowField*, TSFRowField*>, TFieldPairKeyHash> FFieldPairs;
    const std::pair<TSFRowField*, TSFRowField*>& FieldPair(
        TSFRowItem* row, TSFRowItem* sourceRow, const char16_t* name) const;

    // The machine analysis of a resource line, by the line's code: every line of one resource
    // shares it, and a comparison changes nothing. One map for each side.
    TSFRowItem* JxFxOfLine(TFileDataHandler& fd, TSFRowItem* line, QHash<QString, TSFRowItem*>& byBh);
    QHash<QString, TSFRowItem*> FJxFxByBh;
    QHash<QString, TSFRowItem*> FSrcJxFxByBh;

    TFileDataHandler* FSrcFD;
    TDataWalkProgress FProgress;
    bool FForEdit;
    bool FQdMode;
    bool FTbFile;
};
