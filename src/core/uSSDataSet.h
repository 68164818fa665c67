// The in-memory dataset model: field and class definitions, the reference-counted row
// tree, the dataset base with its hooks, and the interfaces the grids see it through.
#pragma once

#include "uSSDataSet_Class.h"
#include "uSSDataSet_DataSet.h"
#include "uSSDataSet_Field.h"
#include "uSSDataSet_Row.h"
#include "uSSDataSet_Types.h"
