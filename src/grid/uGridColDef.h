// One entry of a static column table, as grids bind their columns from code: caption, bound
// fields, width, colours and group. Shared by the grid helpers and the dialog kit.
#pragma once

#include <QString>

// One entry of a static column table; a table ends with the first entry whose Width is negative.
struct TGridColDef {
    QString Caption; // or the key into a caption dictionary
    QString Fields;
    int Width = -1;
    int Color = 0; // font colour when above 0
    int BkColor = 0; // background when above 0
    QString GroupCaption;
    int GroupColor = 0;
    bool Grouped = false;
    bool Hided = false;
    bool YsHided = false;
};
