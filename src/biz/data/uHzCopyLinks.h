// Summary rows of copied resource lines. A copy of norms and resource lines (a bill, a division
// of norms) clones the lines, but never the summary rows they refer to: the lines of the copy
// are linked here, with the rows and levels the summary object makes for a line.
#pragma once

#include <vector>

class TFileDataHandler;
class TSFRowItem;

// Links the resource lines at or below each of `rows` (norms and resource lines, walked through
// their children; bills and divisions below are left to their own copies) to their summary
// rows. The number of lines linked.
int LinkCopiedLinesToHz(TFileDataHandler& fd, const std::vector<TSFRowItem*>& rows);
