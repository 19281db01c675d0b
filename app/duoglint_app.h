#pragma once
// Duoglint: the dialog program's application object.
#include "framework/app.h"

namespace duoglint {

// The application object: shows the main dialog inside one GDI+ session.
class Duoglint : public plinth::DialogApp {
public:
    bool Run(plinth::CommandLine* commandLine, int showCommand) override;
};

}  // namespace duoglint
