// Stand-ins for the bill object's calculated fields, quantity and code operations until their
// own files define them; each answers neutrally (nothing hooked, no change).
#include "uQdDataImp.h"
