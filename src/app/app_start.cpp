#include "app_start.h"

#include "about_form.h"
#include "additional_options.h"
#include "main_window.h"

namespace vidmorph {

std::unique_ptr<MainWindow> createWindows(const AppServices& services) {
    auto mainWindow = std::make_unique<MainWindow>(services);
    if (!mainWindow->initialize()) return nullptr;
    mainWindow->attachAbout(new AboutDialog(mainWindow.get(), services.desktop, services.dialogs));  // owned by the main window
    new AdditionalOptionsDialog(*mainWindow);                                      // attaches itself; owned likewise
    return mainWindow;
}

}  // namespace vidmorph
