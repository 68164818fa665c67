// The shell tests' path service: every folder is a sub-folder of one test folder.
#pragma once

#include "uTestPathService.h"

using TShellTestPaths = TTestPathService;
