#include "app/Browsers.h"

Browsers CreateBrowsers(QWidget*) {
    // The trees join here once they are built.
    return {};
}
