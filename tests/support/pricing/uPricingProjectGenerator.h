// Generated pricing projects for tests and benchmarks: the file's resources, and single
// projects with unit projects, divisions, bills, norms and analysed resources naming those
// resources, filled with plausible values.
#pragma once

#include "uFileDatahandle.h"

struct TPricingProjectShape {
    int DxGcCount = 1;
    int DwGcPerDxGc = 1;
    int FbPerDwGc = 2;
    int QdPerFb = 3;
    int DePerQd = 2;
    int FxGljPerDe = 3;
    int ResourceCount = 20; // resources of the file, named by the analysed resources in turn
    // With n > 0, the bills fall under n nine-digit code stems in turn (OrigBh "0101" and 5
    // digits, stepping by 100), each stem's bills numbered from 000; 0 keeps one stem a bill.
    int QdStemCount = 0;
    // The copy count of every single project (Fys); 0 leaves it unset.
    int DxGcFys = 0;
};

// The shape of the benchmark project: 10,000 bills, 50,000 norms, 250,000 analysed resources.
TPricingProjectShape LargePricingProjectShape();

struct TPricingProjectCounts {
    int DxGc = 0, DwGc = 0, Fb = 0, Qd = 0, De = 0, FxGlj = 0, Glj = 0;
};

// Fills the open project below its project group (calculation tasks are not queued while it
// runs). Answers the rows made.
TPricingProjectCounts GeneratePricingProject(TFileDataHandler& fileData, const TPricingProjectShape& shape);
