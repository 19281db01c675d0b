// Process entry of Duoglint.exe.
#include "app/duoglint_app.h"

namespace {
duoglint::Duoglint theApp;
}

PLINTH_DIALOG_APP_ENTRY(theApp)
