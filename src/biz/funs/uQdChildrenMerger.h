// Bill-item matching for carrying pricing from another open project: the source project's bill
// items indexed by successively longer keys (code base, item features, work content, name,
// unit, division path), and the merger that finds, for each destination bill item, the source
// item that is the same item and copies its norms and resources.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>

class TFileDataHandler;
class TSFRowItem;

// Dictionaries over the source bill items below one row, by six key levels. The source project
// is only read; rows are held for the life of one merge.
class TQdKeyDict {
public:
    static constexpr int kLevels = 6;

    TQdKeyDict(TFileDataHandler& fd, TSFRowItem* parentRow, const QStringList& qdBhList);
    // Indexes every bill item below the parent row whose code base is among the wanted ones.
    void FillDicts();
    // The source bill item that is the destination's item: the one row of the longest key that
    // still identifies one, narrowed by the texts and ranked when several remain; none when the
    // code base is unknown or the full key is missing.
    TSFRowItem* FindRow(const QString& origBh, const QString& xmTz, const QString& gzNr, const QString& mc,
        const QString& dw, const QString& fbPath, const QString& bh) const;
    // The six keys of a bill item of `fd`, level 1 first.
    static std::array<QString, kLevels> KeysOf(TFileDataHandler& fd, TSFRowItem* qdRow);
    // The item-feature and work-content texts as the keys use them (items joined by ";").
    static QString XmTzText(TFileDataHandler& fd, TSFRowItem* qdRow, bool ignoreBlank);
    static QString GzNrText(TFileDataHandler& fd, TSFRowItem* qdRow, bool ignoreBlank);
    int Count() const { return FCount; }

private:
    using TRows = QList<TSFRowItem*>;
    TFileDataHandler& FFD;
    TSFRowItem* FParentRow;
    QStringList FQdBhList;
    std::array<QHash<QString, TRows>, kLevels> FDicts;
    int FCount = 0;
};

// Copies pricing into every destination bill item below a row from the matching source item.
class TQDChildrenMerger {
public:
    TQDChildrenMerger(TFileDataHandler& fd, TFileDataHandler& srcFd);
    // The number of destination bill items that received pricing. No progress is reported.
    int Execute(TSFRowItem* destRow, TSFRowItem* srcParentRow);
    // Takes both projects from the rows' owners; 0 when either row belongs to no open project.
    static int Merge(TSFRowItem* destRow, TSFRowItem* srcParentRow);

private:
    TFileDataHandler& FFD;
    TFileDataHandler& FSrcFD;
};
