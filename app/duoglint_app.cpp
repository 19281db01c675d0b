// Running the dialog program: its main dialog inside one GDI+ session.
#include "app/duoglint_app.h"

#include "app/main_dialog.h"
#include "framework/gdiplus_session.h"
#include "resources/resource.h"

namespace duoglint {

bool Duoglint::Run(plinth::CommandLine* commandLine, int) {
    MainDialog dialog(IDD_MAIN, GetModuleHandleW(nullptr), commandLine);
    {
        // Ends before the dialog object, which owns nothing of GDI+.
        plinth::misc::InitGDIPlus imageSession;
        dialog.DoModal(nullptr);
    }
    return true;
}

}  // namespace duoglint
