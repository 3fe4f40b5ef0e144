#include <QTimer>

#include "app/Form1.h"

namespace tarrabel {

// Until the general options dialog exists the settings-only start has nothing to
// show, so it ends as closing that dialog would: by closing the main window.
void ShowGeneralOptionsForSettingMode(Form1& form) {
    QTimer::singleShot(0, &form, [&form] { form.close(); });
}

}  // namespace tarrabel
