#include "ui/spin_edit.h"

// The home of TSpinEdit's meta-object, so every program that uses it links.
