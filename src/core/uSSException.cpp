// The object database's exception (header-only class; this unit anchors the core library).
#include "uSSException.h"
