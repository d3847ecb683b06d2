// Gives the spin edit's declaration a source of its own, so its meta-object
// is generated and linked into the library.
#include "ui/spin_edit.h"
