// Shared fixture of the project query vocabulary tests: a new project with the group's values
// and a builder over it.
#pragma once

#include "file_datahandle_test_helpers.h"
#include "uFileDataHelper.h"
#include "uPricingProjectBuilder.h"

struct FileDataHelperTest : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> fd;
    std::unique_ptr<TPricingProjectBuilder> b; // after fd: released first

    // A new project with the group's values, replacing the previous one.
    TFileDataHandler& Make(const TPricingGroupValues& values = {})
    {
        b.reset();
        fd = NewProject(QStringLiteral("p%1.kys").arg(++FMade), values);
        b = std::make_unique<TPricingProjectBuilder>(*fd);
        return *fd;
    }
    const file_schema::TFields& F() const { return fd->Fields(); }

private:
    int FMade = 0;
};
