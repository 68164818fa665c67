// The fee-table business object: fee templates kept in a project row's "FyMb" settings. Here
// its template files: a template (FyMbb) with its tree of fee items (FyXm) saved to and loaded
// from a small XML file, so that users carry fee tables between projects.
#pragma once

#include "ubizClasses.h"

#include <QString>
#include <cstdint>

class TbizFyb : public TBizBase {
public:
    // Results of LoadTemplateFromFile.
    static constexpr int LoadOk = 0;
    static constexpr int LoadFileMissing = 2;
    static constexpr int LoadNotTemplateFile = 1006;

    explicit TbizFyb(TFileDataHandler* fileData) : TBizBase(fileData, nullptr) { }

    // Writes the template row to the file, replacing it as a whole: the text is made in memory
    // and stored atomically, so a failed write answers false and leaves the previous file as it
    // was. A row that is not a fee template raises.
    static bool SaveToFile(TSFRowItem* fyMbRow, const QString& fileName);
    // Replaces the items of the template with those of the file: 0 loaded, 2 no such file, 1006
    // not a template file. The whole file is read and checked first; malformed XML, a file cut
    // short or one beyond the size limit raise and change nothing. The items are replaced in
    // one undo step. With `overTitle` a non-empty title of the file becomes the template's name.
    static int LoadTemplateFromFile(TSFRowItem* fybMb, const QString& fileName, bool overTitle);

    // The largest template file LoadTemplateFromFile reads, in bytes.
    static int64_t MaxTemplateFileSize();
    static void SetMaxTemplateFileSize(int64_t bytes);
};
