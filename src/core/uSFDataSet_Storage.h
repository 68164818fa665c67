// What opening read from a stored database file and hands on to the tables and the row tree
// until the database is fully open: the checked main file, the tables' upgrade plans and their
// stored streams, and the OrgData row tree.
#pragma once

#include "uSFDataSet.h"
#include "uSFDataSet_FormatClassDefs.h"

struct TSFDataSet::TStoredImage {
    std::unique_ptr<TSDSRecordFile> MainFile;
    TMainFileInfo Info;
    // By class index: the stored table number (0: not stored) and stream (null: a new one).
    std::vector<uint16_t> ClassIds;
    std::vector<std::unique_ptr<TSDSRecordFile>> ClassStreams;
    // The stored file must be written again (its definitions or streams were upgraded).
    bool Upgraded = false;
    std::unique_ptr<TSDSRecordFile> OrgData;
    // By class index: the stored cell-format blob of the table in "RowFormat" (-1 none).
    std::vector<int32_t> ClassFormatRecNo;
    // The stored auxiliary streams other than OrgData (null: not stored).
    std::array<std::unique_ptr<TSDSRecordFile>, sfdb_format::kOthersStreamCount> Others;
};

namespace sfdb_storage {
// "File in use: " + file name: another program holds the database file open for writing.
QString FileInUseMessage(const QString& fileName);
// The stored layout of a declared table, as the checks of opening compare it.
TCurrentClassDef DescribeSFClass(const TSFClass& cls);
} // namespace sfdb_storage
