// A dataset base for benchmarks: every hook the benchmarks do not exercise does nothing.
#pragma once

#include "uSSDataSet.h"

#include <QBuffer>

// Stubs out the hooks of TCustomSDataSet so that a benchmark's dataset adds only its classes and
// rows. Lookups by Id64 find nothing, and the blob hooks leave their streams untouched.
class TBenchDataSetBase : public TCustomSDataSet {
public:
    using TCustomSDataSet::TCustomSDataSet;
    void CheckDeleteItem(TSBaseRowItem*, int) override { }
    void DoRemovingItem(TSBaseRowItem*, int, bool) override { }
    bool IsUndoRedoing() const override { return false; }
    void DoRowFormatChanged(TSBaseRowItem*) override { }
    TSBaseRowItem* GetObjectById64(int64_t) override { return nullptr; }
    // The buffer is in memory and not yet open, so the caller opens it.
    std::unique_ptr<QIODevice> CreateTempFileStream() override { return std::make_unique<QBuffer>(); }
    void DoReadBlob(QIODevice&, TSBaseRowItem*, TSRowField*) override { }
    void DoSaveBlob(QIODevice&, TSBaseRowItem*, TSRowField*) override { }
};
