// A system library of the pricing layer: one dataset of library rows and the pricing standard
// it serves. The host opens the libraries and hands them to projects through the system
// service; projects find library rows by key.
#pragma once

#include "uAllMark.h"
#include "uSFDataSet.h"

#include <memory>

class TSysDataHandler {
public:
    // Takes the library's open dataset.
    TSysDataHandler(std::unique_ptr<TSFDataSet> dataSet, TJjGfKind jjGf);
    virtual ~TSysDataHandler();
    TSysDataHandler(const TSysDataHandler&) = delete;
    TSysDataHandler& operator=(const TSysDataHandler&) = delete;

    TSFDataSet& sdData() { return *FDataSet; }
    TJjGfKind JjGf() const { return FJjGf; }
    // The library row bearing `key` (loaded on demand); null for an empty key, a closed
    // dataset or no such row.
    TSFRowItem* FindRow(const QString& key);
    // Whether `row` is a row of this library.
    bool Owns(const TSFRowItem* row) const;

private:
    std::unique_ptr<TSFDataSet> FDataSet;
    TJjGfKind FJjGf;
};
